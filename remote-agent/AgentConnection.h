#pragma once

#include "RemoteAgentProtocol.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace orvane::agent {

// One client connection to the daemon. Answers, search results and snapshot events
// are written from different threads; each message goes out whole under one lock.
class AgentConnection {
public:
    // Lines posted and not yet written, at most; one line larger than this still goes out
    // to a client that has read everything before it.
    static constexpr std::size_t kMaxQueuedBytes = 32 * 1024 * 1024;

    explicit AgentConnection(int fd) : fd_(fd) {}
    ~AgentConnection();
    AgentConnection(const AgentConnection&) = delete;
    AgentConnection& operator=(const AgentConnection&) = delete;

    int fd() const { return fd_; }
    bool writeLine(std::string_view line);
    bool writeJSON(const remote::WireValue& value) { return writeLine(remote::encodeLine(value)); }
    bool writeResponse(const remote::RPCResponse& r) { return writeLine(remote::encodeResponseLine(r)); }
    // Queues the line for this connection's own writer and returns at once, so one client
    // that stops reading holds up no one else. False once the connection is closed; a client
    // with more than kMaxQueuedBytes waiting is closed.
    bool postLine(std::string line);
    // After close a write fails instead of reaching whatever reuses the descriptor. A write
    // blocked on a client that stopped reading ends with it.
    void close();

    // Writes one line in pieces under the write lock, so no other message lands inside it.
    class LineWriter {
    public:
        explicit LineWriter(AgentConnection& c) : connection_(c), lock_(c.writeMutex_) { ok_ = !c.closed_; }
        bool write(std::string_view piece);
        bool ok() const { return ok_; }

    private:
        AgentConnection& connection_;
        std::unique_lock<std::mutex> lock_;
        bool ok_ = true;
    };

private:
    bool sendAll(std::string_view bytes);
    void writeQueued();

    std::mutex writeMutex_;
    int fd_;
    bool closed_ = false;
    std::atomic<bool> shuttingDown_{false};

    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<std::string> queue_;
    std::size_t queuedBytes_ = 0;
    bool stopping_ = false;
    std::thread writer_;
};

} // namespace orvane::agent
