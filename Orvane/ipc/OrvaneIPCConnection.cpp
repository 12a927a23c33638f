#include "ipc/OrvaneIPCSocket.h"

#include "platform/OrvaneLog.h"

namespace orvane {
namespace {

// Nothing but "auth" may come before authentication, and it needs only a few dozen bytes.
constexpr std::size_t kMaxFrameBeforeAuth = 8 * 1024;
// A client that stops reading is dropped once this much is waiting for it, so a stuck
// client cannot make the application's memory grow without limit. One frame larger than
// this still goes out to a client that has read everything before it.
constexpr std::size_t kMaxQueuedEventBytes = 8 * 1024 * 1024;
// Answers may be large (a screen's text, a capture), so they get more room than events.
constexpr std::size_t kMaxQueuedAnswerBytes = 64 * 1024 * 1024;
// Before authentication a client is owed a few short refusals at most.
constexpr std::size_t kMaxQueuedBytesBeforeAuth = 64 * 1024;
constexpr auto kAuthTimeout = std::chrono::milliseconds(2000);

} // namespace

bool eventPatternMatches(const std::string& pattern, const std::string& eventName) {
    if (pattern == "*") return true;
    if (pattern == eventName) return true;
    if (pattern.size() >= 2 && pattern.ends_with(".*")) {
        std::string_view prefix(pattern.data(), pattern.size() - 1);
        return std::string_view(eventName).starts_with(prefix);
    }
    return false;
}

OrvaneIPCConnection::OrvaneIPCConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OrvaneIPCConnection::~OrvaneIPCConnection() = default;

bool OrvaneIPCConnection::matchesAnySubscription(const std::string& eventName) const {
    for (const auto& pattern : eventSubscriptions_)
        if (eventPatternMatches(pattern, eventName)) return true;
    return false;
}

void OrvaneIPCConnection::send(const IPCResponse& response) {
    auto framed = IPCFraming::frame(response);
    if (!framed) return;
    if (impl_->io.get_executor().running_in_this_thread()) {
        impl_->enqueue(std::move(*framed), false);
        return;
    }
    boost::asio::post(impl_->io, [self = shared_from_this(), frame = std::move(*framed)]() mutable {
        self->impl_->enqueue(std::move(frame), false);
    });
}

void OrvaneIPCConnection::sendEvent(const IPCEvent& event) {
    auto framed = IPCFraming::frame(event);
    if (!framed) return;
    if (impl_->io.get_executor().running_in_this_thread()) {
        impl_->enqueue(std::move(*framed), true);
        return;
    }
    boost::asio::post(impl_->io, [self = shared_from_this(), frame = std::move(*framed)]() mutable {
        self->impl_->enqueue(std::move(frame), true);
    });
}

void OrvaneIPCConnection::close() {
    if (impl_->io.get_executor().running_in_this_thread()) {
        impl_->closeNow();
        return;
    }
    boost::asio::post(impl_->io, [self = shared_from_this()] { self->impl_->closeNow(); });
}

OrvaneIPCConnection::Impl::Impl(UnixSocket s, boost::asio::io_context& ioContext, OrvaneIPCConnectionOwner& o)
    : socket(std::move(s)), io(ioContext), owner(o), authTimer(ioContext), decoder(kMaxFrameBeforeAuth) {
    // Writes are tried straight away (see flush()) and must never block the server's queue.
    boost::system::error_code ignored;
    socket.non_blocking(true, ignored);
}

void OrvaneIPCConnection::Impl::startReading(const std::shared_ptr<OrvaneIPCConnection>& connection) {
    self = connection;
    authTimer.expires_after(kAuthTimeout);
    authTimer.async_wait([weak = self](const boost::system::error_code& ec) {
        if (ec) return;
        auto connection = weak.lock();
        if (!connection || connection->isAuthenticated() || connection->impl_->closed) return;
        auto& impl = *connection->impl_;
        impl.enqueue(*IPCFraming::frame(IPCResponse::failure(
                         std::nullopt, IPCErrorCode::unauthorized, "Unauthorized")),
                     false);
        // The refusal goes out only if the client has room for it now: one that floods
        // without reading must not keep its connection by never letting the flush finish.
        impl.closeNow();
    });
    readSome();
}

void OrvaneIPCConnection::Impl::readSome() {
    socket.async_read_some(boost::asio::buffer(readBuffer),
                           [weak = self](const boost::system::error_code& ec, std::size_t n) {
                               auto connection = weak.lock();
                               if (!connection) return;
                               auto& impl = *connection->impl_;
                               if (impl.closed) return;
                               if (n > 0) {
                                   impl.decoder.append(impl.readBuffer.data(), n);
                                   while (!impl.closed && !impl.closing) {
                                       auto payload = impl.decoder.next();
                                       if (!payload) break;
                                       impl.handleFrame(*payload);
                                   }
                                   if (impl.decoder.oversized()) {
                                       // No answer for an oversized header: the stream cannot be
                                       // resynchronised.
                                       impl.closeNow();
                                       return;
                                   }
                               }
                               if (ec) {
                                   // End of stream or a read error: whatever half frame is left goes with it.
                                   impl.closeAfterFlush();
                                   return;
                               }
                               if (!impl.closing) impl.readSome();
                           });
}

void OrvaneIPCConnection::Impl::handleFrame(const std::string& payload) {
    auto connection = self.lock();
    if (!connection) return;
    owner.noteRequest();
    auto request = decodeIPCRequest(payload);
    if (!request) {
        connection->send(IPCResponse::failure(std::nullopt, IPCErrorCode::parseError, "Parse error"));
        return;
    }
    if (connection->isAuthenticated()) {
        owner.route(*request, connection);
    } else if (request->method == "auth") {
        handleAuth(*request);
    } else {
        connection->send(IPCResponse::failure(request->id, IPCErrorCode::unauthorized, "Unauthorized"));
    }
}

void OrvaneIPCConnection::Impl::handleAuth(const IPCRequest& request) {
    auto connection = self.lock();
    const JSONValue* token = nullptr;
    if (request.params) {
        auto it = request.params->find("token");
        if (it != request.params->end() && it->is_string()) token = &*it;
    }
    if (!token) {
        // The client may try again while the time-out runs.
        connection->send(IPCResponse::failure(request.id, IPCErrorCode::invalidParams, "Missing token"));
        return;
    }
    authTimer.cancel();
    if (owner.tokenMatches(token->get_ref<const std::string&>())) {
        connection->authenticated_.store(true);
        decoder.setMaxLength(maxFrameLength);
        connection->send(IPCResponse::success(request.id, JSONValue{{"status", "ok"}}));
    } else {
        connection->send(IPCResponse::failure(request.id, IPCErrorCode::unauthorized, "Unauthorized"));
        // Written straight away when the client has room; a client without room gets nothing.
        closeNow();
    }
}

void OrvaneIPCConnection::Impl::enqueue(std::string frame, bool isEvent) {
    if (closed || closing) return;
    auto connection = self.lock();
    const std::size_t queued = inFlight.size() + pending.size();
    const std::size_t limit = !connection || !connection->isAuthenticated() ? kMaxQueuedBytesBeforeAuth
                              : isEvent                                      ? kMaxQueuedEventBytes
                                                                             : kMaxQueuedAnswerBytes;
    if (queued > 0 && queued + frame.size() > limit) {
        OrvaneLog::console(isEvent ? "Orvane IPC: dropping a subscriber that stopped reading"
                                   : "Orvane IPC: dropping a client that stopped reading its answers");
        closeNow();
        return;
    }
    if (pending.empty())
        pending = std::move(frame);
    else
        pending.append(frame);
    ++pendingFrames;
    flush();
}

void OrvaneIPCConnection::Impl::flush() {
    if (writing || closed) return;
    if (pending.empty()) {
        if (closing) closeNow();
        return;
    }
    pendingFrames = 0;
    // An answer nearly always fits the socket's buffer: write it now, and go through the
    // reactor only for what the peer has no room for yet.
    boost::system::error_code error;
    std::size_t written = socket.write_some(boost::asio::buffer(pending), error);
    if (error && error != boost::asio::error::would_block && error != boost::asio::error::try_again) {
        // Write failures do not close by themselves; the read side notices the peer going away.
        pending.clear();
        if (closing) closeNow();
        return;
    }
    if (written == pending.size()) {
        pending.clear();
        if (closing) closeNow();
        return;
    }
    inFlight.assign(pending, written);
    pending.clear();
    writing = true;
    boost::asio::async_write(socket, boost::asio::buffer(inFlight),
                             [weak = self](const boost::system::error_code& ec, std::size_t) {
                                 auto connection = weak.lock();
                                 if (!connection) return;
                                 auto& impl = *connection->impl_;
                                 impl.writing = false;
                                 impl.inFlight.clear();
                                 if (ec) {
                                     // Write failures do not close by themselves; the read side
                                     // notices the peer going away.
                                     impl.pending.clear();
                                     if (impl.closing) impl.closeNow();
                                     return;
                                 }
                                 impl.flush();
                             });
}

void OrvaneIPCConnection::Impl::closeAfterFlush() {
    if (closed) return;
    closing = true;
    if (!writing && pending.empty()) closeNow();
}

void OrvaneIPCConnection::Impl::closeNow() {
    if (closed) return;
    closed = true;
    closing = true;
    authTimer.cancel();
    boost::system::error_code ignored;
    socket.shutdown(UnixSocket::shutdown_both, ignored);
    socket.close(ignored);
    pending.clear();
    if (auto connection = self.lock()) owner.forget(connection);
}

} // namespace orvane
