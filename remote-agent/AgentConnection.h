#pragma once

#include "RemoteAgentProtocol.h"

#include <mutex>
#include <string_view>

namespace orvane::agent {

// One client connection to the daemon. Answers, search results and snapshot events
// are written from different threads; each message goes out whole under one lock.
class AgentConnection {
public:
    explicit AgentConnection(int fd) : fd_(fd) {}
    ~AgentConnection();
    AgentConnection(const AgentConnection&) = delete;
    AgentConnection& operator=(const AgentConnection&) = delete;

    int fd() const { return fd_; }
    bool writeLine(std::string_view line);
    bool writeJSON(const remote::WireValue& value) { return writeLine(remote::encodeLine(value)); }
    bool writeResponse(const remote::RPCResponse& r) { return writeLine(remote::encodeResponseLine(r)); }
    // After close a write fails instead of reaching whatever reuses the descriptor.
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
    std::mutex writeMutex_;
    int fd_;
    bool closed_ = false;
};

} // namespace orvane::agent
