#pragma once

// Internal to the socket server: the Asio side of a connection. Kept out of the public
// headers so that only two translation units pay for Asio.
#include <utility> // Boost 1.74's Asio needs it first under GCC 12

#include <boost/asio.hpp>

#include "ipc/IPCFraming.h"
#include "ipc/OrvaneIPCConnection.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace orvane {

using UnixSocket = boost::asio::local::stream_protocol::socket;

// What a connection needs of the server; implemented by the server.
struct OrvaneIPCConnectionOwner {
    virtual ~OrvaneIPCConnectionOwner() = default;
    virtual bool tokenMatches(const std::string& token) const = 0;
    virtual void route(const IPCRequest& request, const std::shared_ptr<OrvaneIPCConnection>& connection) = 0;
    virtual void forget(const std::shared_ptr<OrvaneIPCConnection>& connection) = 0;
    // A frame arrived: its client is likely to send another soon.
    virtual void noteRequest() {}
};

struct OrvaneIPCConnection::Impl {
    Impl(UnixSocket socket, boost::asio::io_context& io, OrvaneIPCConnectionOwner& owner);

    // Server queue only below.
    void startReading(const std::shared_ptr<OrvaneIPCConnection>& self);
    void enqueue(std::string frame, bool isEvent);
    void closeNow();
    void closeAfterFlush();

    UnixSocket socket;
    boost::asio::io_context& io;
    OrvaneIPCConnectionOwner& owner;
    boost::asio::steady_timer authTimer;
    IPCFraming::FrameDecoder decoder;
    std::array<char, 65536> readBuffer{};
    std::weak_ptr<OrvaneIPCConnection> self;

    std::string inFlight; // bytes handed to the socket, not yet confirmed written
    std::string pending;  // frames waiting for the current write to finish
    std::size_t pendingFrames = 0;
    bool writing = false;
    bool closing = false; // close once everything queued is written
    bool closed = false;

private:
    void readSome();
    void handleFrame(const std::string& payload);
    void handleAuth(const IPCRequest& request);
    void flush();
};

} // namespace orvane
