/*
 * Talks to the workspace over a Unix socket, exchanging JSON messages that arrive behind a
 * four-byte length. create() hands out a client only after connecting and authenticating; a call
 * then writes one request and takes the next frame as its reply. Ids are not compared, so replies
 * are paired with requests purely by order, and a connection whose order can no longer be relied
 * on is closed. fd_ and buffer_ carry the state between calls.
 */
#include "IPCClient.h"

#include "AtomicFileWriter.h"
#include "GlobalOptions.h"
#include "HookText.h"
#include "OrvaneStoragePaths.h"
#include "OutputFormatter.h"
#include "ReplyPrinter.h"
#include "ipc/IPCFraming.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane {

std::string abbreviatingHome(const std::string& path) {
    std::string home = OrvaneStoragePaths::homeDirectory().string();
    // Trailing slashes would break the comparison below. A home of "/" keeps its one character and
    // is never abbreviated.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    // The character after the prefix must be a slash or the end: with home /home/u, "/home/u/x"
    // becomes "~/x" but "/home/u2/x" stays as it is.
    if (home.size() > 1 && path.starts_with(home) && (path.size() == home.size() || path[home.size()] == '/'))
        return "~" + path.substr(home.size());
    return path;
}

std::string CLIError::description() const {
    switch (kind) {
    case Kind::connectionFailed:
        return "Connection failed: " + detail;
    case Kind::serverError:
        return "Server error (" + std::to_string(code) + "): " + message;
    case Kind::notRunning:
        return "Orvane is not running (socket not found at " + abbreviatingHome(detail) + ")";
    case Kind::noToken:
        return "Cannot read auth token. Is Orvane running?";
    case Kind::authFailed:
        return "Authentication failed";
    case Kind::notConnected:
        return "Not connected";
    case Kind::connectionClosed:
        return "Connection closed";
    case Kind::unreadableReply:
        return "The reply could not be read: " + detail;
    }
    return "Connection failed";
}

std::string IPCClient::defaultSocketPath() {
    // A variable that is set but empty still wins over the profile's path; create() then reports
    // the empty path as not running.
    if (const char* env = std::getenv("ORVANE_SOCKET")) return env;
    return OrvaneStoragePaths::socketPath(OrvaneStoragePaths::profileFromEnvironment()).string();
}

std::string IPCClient::tokenFilePath() {
    if (const char* env = std::getenv("ORVANE_TOKEN_FILE")) return env;
    return OrvaneStoragePaths::tokenFilePath(OrvaneStoragePaths::profileFromEnvironment()).string();
}

std::expected<std::string, CLIError> IPCClient::readToken() {
    auto text = readWholeFile(tokenFilePath(), 4096);
    // Text that is not UTF-8 is turned away here because it could not be written into the JSON
    // request later.
    if (!text || !HookText::isValidUTF8(*text)) return std::unexpected(CLIError::noToken());
    return HookText::trimmed(*text);
}

std::expected<std::unique_ptr<IPCClient>, CLIError>
IPCClient::create(const std::optional<std::string>& socketPath, const std::optional<std::string>& windowID,
                  int cancelFd) {
    std::string path = socketPath ? *socketPath : defaultSocketPath();
    struct stat st {};
    // Separates two failures: no file at the path means not running, while a socket file that
    // nobody answers fails in connect() with its own error.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::unexpected(CLIError::notRunning(path));
    std::unique_ptr<IPCClient> client(new IPCClient(path, windowID));
    client->cancelFd_ = cancelFd;
    // On either failure the client is destroyed on return, and its destructor closes the socket.
    if (auto c = client->connect(); !c) return std::unexpected(c.error());
    if (auto a = client->authenticate(); !a) return std::unexpected(a.error());
    return client;
}

IPCClient::~IPCClient() {
    close();
}

// May be called repeatedly. The -1 makes later sends and reads answer "Not connected" and keeps
// the destructor from closing a descriptor number that has since been reused.
void IPCClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<void, CLIError> IPCClient::connect() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(CLIError::connectionFailed("socket() failed"));
    // The extra byte is the terminating zero, so the longest accepted path has 103 bytes. The
    // zeroed address below supplies that terminator.
    if (socketPath_.size() + 1 > 104) {
        ::close(fd);
        return std::unexpected(CLIError::connectionFailed("Socket path too long"));
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::copy(socketPath_.begin(), socketPath_.end(), addr.sun_path);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first, because close() may overwrite errno.
        int err = errno;
        ::close(fd);
        return std::unexpected(CLIError::connectionFailed("connect() failed: " + std::to_string(err)));
    }
    // A workspace that stops reading must not hold a request's write forever either.
    timeval tv{static_cast<time_t>(kReplyTimeLimit.count() / 1000), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Stored only on success; the failure paths above close the local descriptor themselves.
    fd_ = fd;
    return {};
}

// Has to be the first exchange on the connection. An error reply is passed on as it came, while
// any result other than an object with status "ok" becomes authFailed.
std::expected<void, CLIError> IPCClient::authenticate() {
    auto token = readToken();
    if (!token) return std::unexpected(token.error());
    ++requestID_;
    JSONValue request{
        {"jsonrpc", "2.0"}, {"id", requestID_}, {"method", "auth"}, {"params", {{"token", *token}}}};
    if (auto s = sendFrame(request); !s) return std::unexpected(s.error());
    auto result = receiveResponse(kReplyTimeLimit);
    if (!result) return std::unexpected(result.error());
    if (!result->is_object()) return std::unexpected(CLIError::authFailed());
    auto status = result->find("status");
    if (status == result->end() || !status->is_string() || *status != "ok")
        return std::unexpected(CLIError::authFailed());
    return {};
}

std::expected<JSONValue, CLIError> IPCClient::call(const std::string& method, JSONValue params) {
    return call(method, std::move(params), replyLimit_);
}

std::expected<JSONValue, CLIError> IPCClient::call(const std::string& method, JSONValue params,
                                                   std::optional<std::chrono::milliseconds> replyLimit) {
    if (auto s = sendRequest(method, std::move(params)); !s) return std::unexpected(s.error());
    return receiveResponse(replyLimit);
}

std::expected<void, CLIError> IPCClient::sendRequest(const std::string& method, JSONValue params) {
    if (!params.is_object()) params = JSONValue::object();
    // A "windowID" already in the parameters is kept here, whereas
    // GlobalOptions::injectingWindowID() replaces it.
    if (GlobalOptions::selectsWindow(windowID_) && !params.contains("windowID"))
        params["windowID"] = *windowID_;
    ++requestID_;
    IPCRequest request{.id = requestID_, .method = method, .params = std::nullopt};
    // Empty parameters are left out of the request.
    if (!params.empty()) request.params = std::move(params);
    return sendFrame(toJSON(request));
}

std::expected<void, CLIError> IPCClient::sendFrame(const JSONValue& request) {
    if (fd_ < 0) return std::unexpected(CLIError::notConnected());
    std::string body;
    // dump() throws when a string is not valid UTF-8; the exception becomes an ordinary error and
    // nothing is sent.
    try {
        body = request.dump();
    } catch (const std::exception& e) {
        return std::unexpected(CLIError::unreadableReply(e.what()));
    }
    auto framed = IPCFraming::framePayload(body);
    if (!framed) return std::unexpected(CLIError::connectionFailed(describe(framed.error())));
    const std::string& frame = *framed;
    const char* p = frame.data();
    std::size_t left = frame.size();
    while (left > 0) {
        // send() may take only part of the frame, hence the loop. MSG_NOSIGNAL turns a vanished
        // peer into an error return instead of a SIGPIPE that would end the process.
        ssize_t w = ::send(fd_, p, left, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return std::unexpected(CLIError::connectionClosed());
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    return {};
}

// Reads until the buffer holds `wanted` bytes, never asking for more than is missing,
// so that a frame's bytes are never mixed with the next one's.
std::expected<void, CLIError> IPCClient::fill(std::size_t wanted,
                                              std::optional<std::chrono::steady_clock::time_point> deadline) {
    while (buffer_.size() < wanted) {
        // Without a deadline there is no poll, and recv() below blocks until data comes or the
        // connection ends.
        if (deadline) {
            // Worked out again on every pass from the fixed deadline, so interrupted waits and
            // bytes that trickle in do not extend the limit. Less than a whole millisecond left
            // rounds to 0 and counts as expired.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            pollfd p[2] = {{fd_, POLLIN, 0}, {cancelFd_, POLLIN, 0}};
            int ready = left.count() > 0 ? ::poll(p, cancelFd_ >= 0 ? 2 : 1, static_cast<int>(left.count())) : 0;
            if (ready < 0 && errno == EINTR) continue;
            // Tested before the data, so a cancellation wins when both descriptors are ready.
            // Closing keeps the abandoned reply from being read by a later call.
            if (ready > 0 && cancelFd_ >= 0 && (p[1].revents & POLLIN)) {
                close();
                return std::unexpected(CLIError::unreadableReply("the call was cancelled"));
            }
            if (ready <= 0) {
                close(); // a late reply must not be taken for the next request's
                return std::unexpected(CLIError::unreadableReply(
                    "no answer came within " + std::to_string(activeLimit_.count() / 1000) + " seconds"));
            }
        }
        // At most 1 MiB is asked for at a time, so the buffer grows with the data that arrives and
        // not straight to the announced length. A 3 MiB frame takes at least three passes.
        std::size_t missing = std::min<std::size_t>(wanted - buffer_.size(), 1 << 20);
        std::size_t old = buffer_.size();
        buffer_.resize(old + missing);
        ssize_t n = ::recv(fd_, buffer_.data() + old, missing, 0);
        if (n < 0 && errno == EINTR) {
            // Undoes the growth; otherwise the unfilled bytes would count as received.
            buffer_.resize(old);
            continue;
        }
        // Keeps just the bytes received. The max() stops a -1 from turning into a huge size.
        buffer_.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n <= 0) return std::unexpected(CLIError::connectionClosed());
    }
    return {};
}

std::expected<std::string, CLIError> IPCClient::readFrame(std::optional<std::chrono::milliseconds> limit) {
    if (fd_ < 0) return std::unexpected(CLIError::notConnected());
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (limit) {
        // One deadline covers both the length and the body, so a slow frame does not get the limit
        // twice.
        deadline = std::chrono::steady_clock::now() + *limit;
        activeLimit_ = *limit;
    }
    if (auto f = fill(4, deadline); !f) return std::unexpected(f.error());
    auto b = reinterpret_cast<const unsigned char*>(buffer_.data());
    // The most significant byte comes first: 00 00 01 2C is 256 + 44 = 300. Reading through
    // unsigned char keeps bytes above 7F from becoming negative.
    std::uint32_t length = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) |
                           (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
    buffer_.erase(0, 4);
    if (length > kLargestFrame) {
        close(); // the rest of the stream can no longer be framed
        return std::unexpected(CLIError::unreadableReply("a frame of " + std::to_string(length) +
                                                         " bytes is larger than accepted"));
    }
    // A length of 0 returns at once and yields an empty payload.
    if (auto f = fill(length, deadline); !f) return std::unexpected(f.error());
    std::string payload = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return payload;
}

std::expected<JSONValue, CLIError> IPCClient::receiveResponse(std::optional<std::chrono::milliseconds> limit) {
    auto frame = readFrame(limit);
    if (!frame) return std::unexpected(frame.error());
    return interpretReply(*frame);
}

std::expected<std::string, CLIError> IPCClient::callPrinted(const std::string& method, JSONValue params,
                                                            std::optional<std::chrono::milliseconds> replyLimit) {
    if (auto s = sendRequest(method, std::move(params)); !s) return std::unexpected(s.error());
    auto frame = readFrame(replyLimit);
    if (!frame) return std::unexpected(frame.error());
    // The raw frame is tried first, which avoids building a JSON value. When that gives no text,
    // the frame is parsed as in call(), and an error reply comes back as a CLIError.
    if (auto text = prettyResult(*frame)) return std::move(*text);
    auto value = interpretReply(*frame);
    if (!value) return std::unexpected(value.error());
    return OutputFormatter::json(*value);
}

std::expected<JSONValue, CLIError> IPCClient::interpretReply(const std::string& frame) {
    auto reply = parseJSON(frame);
    if (!reply) {
        // The failed parse does not say why, so the nesting is checked separately to choose the
        // message.
        return std::unexpected(CLIError::unreadableReply(jsonNestingWithinLimit(frame)
                                                             ? "it is not valid JSON"
                                                             : "it nests deeper than " +
                                                                   std::to_string(kMaxJSONDepth) + " levels"));
    }
    if (!reply->is_object()) return std::unexpected(CLIError::unreadableReply("it is not a JSON object"));
    // An "error" of null counts as no error.
    if (auto error = reply->find("error"); error != reply->end() && !error->is_null()) {
        // find() is used only on an object; otherwise both iterators are set to end() and the
        // shape check below rejects the reply.
        auto code = error->is_object() ? error->find("code") : error->end();
        auto message = error->is_object() ? error->find("message") : error->end();
        if (!error->is_object() || code == error->end() || !code->is_number_integer() ||
            message == error->end() || !message->is_string())
            return std::unexpected(
                CLIError::unreadableReply("its error has no integer code and text message"));
        return std::unexpected(CLIError::serverError(code->get<std::int64_t>(), message->get<std::string>()));
    }
    auto result = reply->find("result");
    // A reply with neither error nor result is a success whose value is null.
    if (result == reply->end()) return JSONValue(nullptr);
    // Moved out: a listing can be large, and a copy of it costs as much as reading it.
    return std::move(*result);
}

} // namespace orvane
