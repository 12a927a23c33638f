#include "AgentConnection.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::agent {

AgentConnection::~AgentConnection() {
    close();
}

bool AgentConnection::writeLine(std::string_view line) {
    std::lock_guard lock(writeMutex_);
    if (closed_) return false;
    return sendAll(line);
}

bool AgentConnection::LineWriter::write(std::string_view piece) {
    if (ok_) ok_ = connection_.sendAll(piece);
    return ok_;
}

bool AgentConnection::sendAll(std::string_view line) {
    while (!line.empty()) {
        ssize_t n = ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        line.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void AgentConnection::close() {
    std::lock_guard lock(writeMutex_);
    if (closed_) return;
    closed_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
}

} // namespace orvane::agent
