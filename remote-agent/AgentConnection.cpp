/*
 * Writes to one client socket by two routes: straight from the calling thread under writeMutex_,
 * or through a queue under queueMutex_ that a thread started by the first posted line drains into
 * the direct route. close() stops both routes, and the destructor closes before it joins that
 * thread, so the join cannot wait on an idle queue.
 */
#include "AgentConnection.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::agent {

AgentConnection::~AgentConnection() {
    close();
    if (writer_.joinable()) writer_.join();
}

bool AgentConnection::writeLine(std::string_view line) {
    std::lock_guard lock(writeMutex_);
    if (closed_) return false;
    return sendAll(line);
}

bool AgentConnection::postLine(std::string line) {
    {
        std::lock_guard lock(queueMutex_);
        if (stopping_) return false;
        if (queue_.empty() || queuedBytes_ + line.size() <= kMaxQueuedBytes) {
            queuedBytes_ += line.size();
            queue_.push_back(std::move(line));
            if (!writer_.joinable()) writer_ = std::thread([this] { writeQueued(); });
            queueReady_.notify_one();
            return true;
        }
    }
    // Called after the block ends, because close() locks queueMutex_ itself.
    close();
    return false;
}

void AgentConnection::writeQueued() {
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queueReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        std::string line = std::move(queue_.front());
        queue_.pop_front();
        // Sending without the queue lock lets postLine return at once while a slow client holds up
        // this thread.
        lock.unlock();
        bool written = writeLine(line);
        lock.lock();
        // close() has already set queuedBytes_ to 0, and subtracting from that would wrap the
        // unsigned count.
        if (stopping_) return;
        queuedBytes_ -= line.size();
        if (!written) {
            stopping_ = true;
            queue_.clear();
            queuedBytes_ = 0;
            return;
        }
    }
}

bool AgentConnection::LineWriter::write(std::string_view piece) {
    if (ok_) ok_ = connection_.sendAll(piece);
    return ok_;
}

bool AgentConnection::sendAll(std::string_view line) {
    // send may take only part of the bytes, so the rest goes round again.
    while (!line.empty()) {
        ssize_t n = ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        line.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void AgentConnection::close() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
        queue_.clear();
        queuedBytes_ = 0;
        queueReady_.notify_all();
    }
    if (shuttingDown_.exchange(true)) return;
    // Before the lock: a send blocked under it on a client that stopped reading returns.
    ::shutdown(fd_, SHUT_RDWR);
    std::lock_guard lock(writeMutex_);
    closed_ = true;
    ::close(fd_);
}

} // namespace orvane::agent
