/*
 * Asks an already running instance, over its Unix socket, to open a window, and reports whether
 * that worked. The two-argument attempt drives one exchange: it reads the token, connects without
 * blocking, sends an auth request, waits for an answer, sends window.openNew and waits again. One
 * deadline, fixed before connecting, bounds the whole exchange, and the helpers measure what is
 * left of it. Each failure, refusal or timeout ends in Outcome::proceed, so handedOff means that
 * both requests were answered without an error.
 */
#include "ipc/OrvaneInstanceHandshake.h"

#include "ipc/IPCFraming.h"

#include "AtomicFileWriter.h"
#include "Utf8.h"
#include "foundation/OrvaneStorageIdentity.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::OrvaneInstanceHandshake {
namespace {

using Clock = std::chrono::steady_clock;

std::string trimmed(std::string text) {
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && isSpace(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    return text.substr(start);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Clamped at 0 because poll takes a negative timeout as "wait forever"; a deadline already passed
// must make it return at once.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Writes all bytes before the deadline.
bool writeAll(int fd, const std::string& bytes, Clock::time_point deadline) {
    // A non-blocking send may take only part of the bytes, so sent marks where the next one
    // resumes. A full socket buffer leads to a poll for room, limited by the time left.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, remainingMs(deadline)) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

Outcome attempt() {
    const auto socket = OrvaneStorageIdentity::ipcSocketPath();
    return attempt(socket, OrvaneStorageIdentity::storageRoot() / "auth-token");
}

Outcome attempt(const std::filesystem::path& socketPath, const std::filesystem::path& tokenFile,
                std::chrono::milliseconds limit) {
    std::error_code ec;
    // symlink_status looks at the path itself without following it, so a dangling link still
    // counts as existing and is left for connect to judge.
    if (!std::filesystem::exists(std::filesystem::symlink_status(socketPath, ec))) return Outcome::proceed;
    auto raw = readWholeFile(tokenFile);
    if (!raw || !Utf8::isValid(*raw)) return Outcome::proceed;
    const std::string token = trimmed(*raw);
    if (token.empty()) return Outcome::proceed;

    const auto deadline = Clock::now() + limit;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    // The path must leave room for its terminating NUL, since size() + 1 bytes are copied below; a
    // path exactly as long as sun_path is therefore refused.
    if (path.size() >= sizeof(address.sun_path)) return Outcome::proceed;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return Outcome::proceed;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) return Outcome::proceed; // nobody listens
        pollfd p{fd.get(), POLLOUT, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0) return Outcome::proceed;
        int error = 0;
        socklen_t length = sizeof(error);
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) return Outcome::proceed;
    }

    IPCRequest auth;
    auth.id = 1;
    auth.method = "auth";
    auth.params = JSONValue{{"token", token}};
    auto authFrame = IPCFraming::frame(auth);
    if (!authFrame || !writeAll(fd.get(), *authFrame, deadline)) return Outcome::proceed;

    IPCFraming::FrameDecoder decoder;
    bool sentOpen = false;
    std::array<char, 65536> buffer{};
    while (remainingMs(deadline) > 0) {
        pollfd p{fd.get(), POLLIN, 0};
        int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return Outcome::proceed;
        ssize_t n = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n > 0) decoder.append(buffer.data(), static_cast<std::size_t>(n));
        // One recv can deliver several frames or only part of one, so the decoder is drained fully
        // before more is read.
        while (auto payload = decoder.next()) {
            auto response = decodeIPCResponse(*payload);
            if (!response) continue;
            if (response->error) return Outcome::proceed; // wrong token, or no window opened
            // Answers are told apart by their order: the first one without an error triggers the
            // window request, the second completes the hand-off.
            if (!sentOpen) {
                sentOpen = true;
                IPCRequest open;
                open.id = 2;
                open.method = "window.openNew";
                auto openFrame = IPCFraming::frame(open);
                if (!openFrame || !writeAll(fd.get(), *openFrame, deadline)) return Outcome::proceed;
            } else {
                return Outcome::handedOff;
            }
        }
        // Checked only after the complete frames have been handled. A recv of 0 means the peer
        // closed, and polling again would report the socket ready forever.
        if (decoder.oversized() || n <= 0) return Outcome::proceed;
    }
    return Outcome::proceed;
}

} // namespace orvane::OrvaneInstanceHandshake
