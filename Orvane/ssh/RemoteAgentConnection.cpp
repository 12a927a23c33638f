/*
 * Runs ssh as a child process and exchanges newline-separated JSON-RPC messages with it through
 * pipes. A reading thread collects bytes in inbound_; a job on the serial queue splits them into
 * lines, matches answers to pending_ by id and applies pushed snapshots. Requests are written from
 * that same queue, so pending_, nextID_ and lineBuffer_ need no lock. When the stream ends or a
 * write fails, teardown() fails the pending requests and runs onDisconnected on the main queue.
 * Jobs hold weak pointers, so a shared_ptr must own the object before start().
 */
#include "ssh/RemoteAgentConnection.h"

#include "platform/MainQueue.h"
#include "platform/OrvaneLog.h"
#include "ssh/RemoteAgentJSON.h"
#include "ssh/SSHCommandBuilder.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane {

using RemoteAgentJSON::member;
using RemoteAgentJSON::objectsIn;

RemoteAgentConnection::RemoteAgentConnection()
    : queue_(std::make_unique<SerialQueue>("orvane.remote-agent.conn")) {}

RemoteAgentConnection::~RemoteAgentConnection() {
    onDisconnected = nullptr;
    onSnapshotUpdated = nullptr;
    if (pid_ > 0 && !exited_) ::kill(pid_, SIGTERM);
    if (toAgent_ >= 0) ::close(toAgent_);
    // reader_ comes first because reap(), which runs on it, joins errorReader_; in the other order
    // two threads could join the same one.
    for (auto* t : {&reader_, &errorReader_})
        if (t->joinable()) {
            // The last reference can be the one taken at the end of readLoop(), so this may run on
            // the reading thread, which cannot join itself.
            if (t->get_id() == std::this_thread::get_id()) t->detach();
            else t->join();
        }
    // Released by a job of our own queue: another thread waits for that job to end.
    if (queue_ && queue_->isCurrent()) std::thread([q = std::move(queue_)]() mutable { q.reset(); }).detach();
}

bool RemoteAgentConnection::start(const SSHConnectionInfo& info, const std::string& remoteCommand) {
    auto cmd = SSHCommandBuilder::overControlSocket(info, remoteCommand);
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All six pipe ends are close-on-exec, but the copies made by dup2 are not, so the child keeps
    // just 0, 1 and 2. An inherited in[1] would keep its own stdin from ever reaching end of file.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (auto& a : cmd.argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent must drop its copies of the child's ends: with out[1] still open here, readLoop()
    // would never see end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        for (int fd : {in[1], out[0], err[0]})
            ::close(fd);
        return false;
    }
    pid_ = pid;
    toAgent_ = in[1];
    {
        // Set before the threads start, because readLoop() stops as soon as it finds alive_ false.
        std::lock_guard g(aliveLock_);
        alive_ = true;
    }
    connected_ = true;
    reader_ = std::thread([this, fd = out[0]] { readLoop(fd); });
    errorReader_ = std::thread([this, fd = err[0]] {
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // Reading goes on past the limit so that ssh does not block on a full pipe. The size
            // is tested before the append, so the text can reach 65535 + 4096 = 69631 bytes.
            std::lock_guard g(stateLock_);
            // Only the start of what ssh says is ever shown.
            if (errorOutput_.size() < 65536) errorOutput_.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
    return true;
}

void RemoteAgentConnection::readLoop(int fd) {
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        {
            std::lock_guard g(aliveLock_);
            if (!alive_) break;
        }
        bool schedule = false;
        {
            std::lock_guard g(inboundLock_);
            inbound_.append(chunk, static_cast<std::size_t>(n));
            // At most one drain job is outstanding: the first chunk sets the flag and queues it,
            // and chunks arriving meanwhile just extend inbound_.
            if (!drainScheduled_) schedule = drainScheduled_ = true;
        }
        if (schedule) {
            std::weak_ptr<RemoteAgentConnection> weak = weak_from_this();
            queue_->async([weak] {
                if (auto self = weak.lock()) self->drainInbound();
            });
        }
    }
    ::close(fd);
    // Reaping comes before teardown() so that exited_ is already true there and no signal goes to
    // a process number that may have been reused.
    reap();
    if (auto self = weak_from_this().lock()) self->teardown();
}

void RemoteAgentConnection::reap() {
    if (pid_ > 0) {
        // With the error thread finished before exited_ is set, errorOutput() no longer grows once
        // waitForExit() has returned true.
        if (errorReader_.joinable() && errorReader_.get_id() != std::this_thread::get_id()) errorReader_.join();
        ::waitpid(pid_, nullptr, 0);
    }
    std::lock_guard g(exitLock_);
    exited_ = true;
    exitChanged_.notify_all();
}

bool RemoteAgentConnection::waitForExit(double seconds) {
    std::unique_lock g(exitLock_);
    return exitChanged_.wait_for(g, std::chrono::duration<double>(seconds), [this] { return exited_.load(); });
}

std::string RemoteAgentConnection::errorOutput() const {
    std::lock_guard g(stateLock_);
    return errorOutput_;
}

JSONValue RemoteAgentConnection::capabilities() const {
    std::lock_guard g(stateLock_);
    return capabilities_;
}

bool RemoteAgentConnection::hasCapability(const std::string& key) const {
    std::lock_guard g(stateLock_);
    auto it = capabilities_.find(key);
    return it != capabilities_.end() && it->is_boolean() && it->get<bool>();
}

void RemoteAgentConnection::drainInbound() {
    for (;;) {
        std::string bytes;
        {
            std::lock_guard g(aliveLock_);
            if (!alive_) {
                std::lock_guard h(inboundLock_);
                inbound_.clear();
                drainScheduled_ = false;
                return;
            }
        }
        {
            std::lock_guard g(inboundLock_);
            bytes.swap(inbound_);
            // The flag is cleared under the same lock as the empty test. A chunk added before is
            // picked up by this loop; one added after finds the flag false and queues a new job.
            if (bytes.empty()) {
                drainScheduled_ = false;
                return;
            }
        }
        processIncomingData(bytes);
    }
}

// An unfinished line waits in lineBuffer_ for the next chunk: "ab\ncd" followed by "ef\n" yields
// "ab" and then "cdef". Empty lines are skipped.
void RemoteAgentConnection::processIncomingData(const std::string& chunk) {
    lineBuffer_ += chunk;
    std::optional<JSONValue> snapshotEvent;
    std::size_t start = 0, nl;
    while ((nl = lineBuffer_.find('\n', start)) != std::string::npos) {
        if (nl > start) handleLine(std::string_view(lineBuffer_).substr(start, nl - start), snapshotEvent);
        start = nl + 1;
    }
    lineBuffer_.erase(0, start);
    // A burst of snapshots is applied once, with the last one.
    if (snapshotEvent) handleServerEvent(*snapshotEvent);
}

namespace {
bool isSnapshotUpdate(const JSONValue& m) {
    auto r = m.find("result");
    return r != m.end() && r->is_object() && r->value("event", JSONValue()) == "snapshot_updated";
}
} // namespace

// An integer id marks an answer, anything else an event. Each snapshot replaces the one in
// setAside: versions 5, 6 and 7 in one chunk leave 7, applied after the chunk's other lines.
void RemoteAgentConnection::handleLine(std::string_view line, std::optional<JSONValue>& setAside) {
    auto msg = parseJSON(line);
    if (!msg || !msg->is_object()) return;
    auto id = msg->find("id");
    if (id != msg->end() && id->is_number_integer()) {
        auto it = pending_.find(id->get<std::int64_t>());
        if (it == pending_.end()) return; // timed out, failed or never asked
        // Taken out of the map before it runs, so the timer set in request() finds no entry and
        // cannot complete it again.
        auto done = std::move(it->second);
        pending_.erase(it);
        // An "error" that is not an object, such as null, does not count as a failure. With no
        // "result" either, the completion gets a JSON null as success.
        auto error = msg->find("error");
        if (error != msg->end() && error->is_object()) {
            auto m = error->find("message");
            done(std::unexpected(rpcError(m != error->end() && m->is_string() ? m->get<std::string>() : "unknown error")));
        } else if (auto result = msg->find("result"); result != msg->end()) {
            done(*result);
        } else {
            done(JSONValue());
        }
        return;
    }
    if (isSnapshotUpdate(*msg)) setAside = std::move(*msg);
    else handleServerEvent(*msg);
}

void RemoteAgentConnection::storeSnapshot(const JSONValue& result) {
    snapshot_.populate(workspacePath, member<std::int64_t>(result, "version", 0), objectsIn(result, "entries"));
}

void RemoteAgentConnection::handleServerEvent(const JSONValue& message) {
    if (!isSnapshotUpdate(message)) return;
    auto& result = message["result"];
    auto entries = objectsIn(result, "entries");
    auto version = member<std::int64_t>(result, "version", 0);
    snapshot_.populate(workspacePath, version, entries);
    std::weak_ptr<RemoteAgentConnection> weak = weak_from_this();
    MainQueue::async([weak, entries = std::move(entries), version] {
        if (auto self = weak.lock())
            if (auto cb = self->onSnapshotUpdated) cb(entries, version);
    });
}

void RemoteAgentConnection::teardown() {
    {
        std::lock_guard g(aliveLock_);
        // The first caller flips alive_ and does the work. Later calls, and calls before start()
        // succeeded, return here, so onDisconnected runs at most once per start.
        if (!alive_) return;
        alive_ = false;
    }
    connected_ = false;
    if (pid_ > 0 && !exited_) ::kill(pid_, SIGTERM);
    {
        std::lock_guard g(inboundLock_);
        inbound_.clear();
        drainScheduled_ = false;
    }
    std::weak_ptr<RemoteAgentConnection> weak = weak_from_this();
    queue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Closed where requests write, so no write ever meets a reused descriptor.
        if (self->toAgent_ >= 0) ::close(self->toAgent_);
        // Requests that run after this job see alive_ false and return before they would write to
        // -1.
        self->toAgent_ = -1;
        self->lineBuffer_.clear();
        auto all = std::move(self->pending_);
        self->pending_.clear();
        for (auto& [id, done] : all)
            done(std::unexpected(std::string(kDisconnected)));
    });
    MainQueue::async([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto cb = std::move(self->onDisconnected)) cb();
        self->onDisconnected = nullptr;
        self->onSnapshotUpdated = nullptr;
        OrvaneLog::console("[RemoteAgent] Connection torn down");
    });
}

void RemoteAgentConnection::request(const std::string& method, std::optional<JSONValue> params,
                                    double timeoutSeconds, Completion completion) {
    std::weak_ptr<RemoteAgentConnection> weak = weak_from_this();
    auto send = [weak, method, params = std::move(params), timeoutSeconds, completion = std::move(completion)] {
        auto self = weak.lock();
        bool alive = false;
        if (self) {
            std::lock_guard g(self->aliveLock_);
            alive = self->alive_;
        }
        if (!alive) return completion(std::unexpected(std::string(kDisconnected)));
        auto id = self->nextID_++;
        JSONValue msg = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
        if (params) msg["params"] = *params;
        // JSON escapes line breaks inside strings, so the added one is the only one in the
        // message. Invalid UTF-8 is replaced, since dump() would otherwise throw.
        auto line = msg.dump(-1, ' ', false, JSONValue::error_handler_t::replace) + "\n";
        self->pending_[id] = completion;
        const char* p = line.data();
        std::size_t n = line.size();
        // A pipe may take part of a long line: of 100000 bytes, a first write of 65536 leaves
        // 34464 for the next round.
        while (n > 0) {
            ssize_t w = ::write(self->toAgent_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        if (n > 0) {
            // Removed first, or the job queued by teardown() would complete this request a second
            // time.
            self->pending_.erase(id);
            completion(std::unexpected(std::string(kDisconnected)));
            self->teardown();
            return;
        }
        // The time counts from the finished write, not from the call to request(). An answer does
        // not cancel the timer; it then finds no entry, and as ids are not reused it cannot hit a
        // later request.
        self->queue_->after(timeoutSeconds, [weak, id] {
            auto self = weak.lock();
            if (!self) return;
            auto it = self->pending_.find(id);
            if (it == self->pending_.end()) return;
            auto done = std::move(it->second);
            self->pending_.erase(it);
            done(std::unexpected(std::string(kTimedOut)));
        });
    };
    queue_->async(std::move(send));
}

// timeoutSeconds ends the request, waitSeconds this call: with 10 and 5, the caller gets kTimedOut
// after 5 seconds while the request may stay pending longer. On the connection's own queue, the
// send job would be stuck behind this wait.
RemoteAgentConnection::Result<JSONValue> RemoteAgentConnection::requestSync(const std::string& method,
                                                                           std::optional<JSONValue> params,
                                                                           double timeoutSeconds,
                                                                           double waitSeconds) {
    struct Box {
        std::mutex m;
        std::condition_variable cv;
        std::optional<Result<JSONValue>> result;
    };
    // Shared, because the completion may run after this call has given up and returned.
    auto box = std::make_shared<Box>();
    request(method, std::move(params), timeoutSeconds, [box](auto r) {
        std::lock_guard g(box->m);
        box->result = std::move(r);
        box->cv.notify_all();
    });
    std::unique_lock g(box->m);
    if (!box->cv.wait_for(g, std::chrono::duration<double>(waitSeconds), [&] { return box->result.has_value(); }))
        return std::unexpected(std::string(kTimedOut));
    return *box->result;
}

} // namespace orvane
