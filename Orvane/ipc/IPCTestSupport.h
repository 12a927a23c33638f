/*
 * Gives a test its own home directory and a simple client for the server's Unix socket. The home
 * changes environment variables of the whole process, so it must exist before any code reads them.
 * The client connects on construction, authenticates with a token read from disk, and passes
 * received bytes through a frame decoder. While it waits it turns the GLib main loop, so client
 * and server can share one process.
 */
#pragma once

// Test helpers: a private storage root per test and a raw client that speaks the frame
// format byte by byte, so tests can send what no well-behaved client would.
#include "ipc/IPCFraming.h"
#include "ipc/OrvaneIPCServer.h"

#include "AtomicFileWriter.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <glib.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::testing {

class PrivateHome {
public:
    PrivateHome() {
        static std::atomic<int> counter{0};
        // The process id separates test programs running side by side, and the counter separates
        // homes within one: process 4711 gets names ending in 4711-0, then 4711-1.
        home_ = std::filesystem::temp_directory_path() /
                ("orvane-ipc-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // An earlier process with the same id may have left files here; the test must start empty.
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        ::setenv("HOME", home_.c_str(), 1);
        ::unsetenv("ORVANE_PROFILE");
    }
    ~PrivateHome() {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path root() const { return home_ / ".orvane"; }
    std::filesystem::path socket() const { return root() / "orvane.sock"; }
    std::filesystem::path tokenFile() const { return root() / "auth-token"; }

private:
    std::filesystem::path home_;
};

class RawClient {
public:
    explicit RawClient(const std::filesystem::path& socketPath) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying one byte less than the field holds keeps the terminating zero from the
        // initialisation. A longer path is cut off.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawClient() { close(); }
    // The object owns its descriptor; a copy would close the same number twice.
    RawClient(const RawClient&) = delete;

    bool connected() const { return connected_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Marks the descriptor as gone, so an explicit close followed by the destructor closes it
        // once.
        fd_ = -1;
    }

    void sendBytes(std::string_view bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // The socket may take only part of the bytes, hence the loop. The flag turns a write
            // to a closed peer into an error instead of a signal that ends the test program.
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
    // The payload must be one that can be framed; malformed frames go through sendBytes.
    void sendPayload(std::string_view json) { sendBytes(*IPCFraming::framePayload(json)); }
    void sendJSON(const JSONValue& json) { sendPayload(json.dump()); }
    void request(std::int64_t id, const std::string& method, std::optional<JSONValue> params = std::nullopt) {
        JSONValue j = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
        if (params) j["params"] = *params;
        sendJSON(j);
    }
    bool authenticate() {
        auto token = readWholeFile(tokenPath_.empty() ? defaultTokenPath() : tokenPath_);
        if (!token) return false;
        request(1, "auth", JSONValue{{"token", *token}});
        // Takes the next frame as the answer without comparing ids, so authenticate before sending
        // other requests.
        auto reply = receive();
        return reply && reply->contains("result");
    }
    void setTokenFile(std::filesystem::path path) { tokenPath_ = std::move(path); }

    // The next frame as JSON; none on time-out or end of stream. The main loop keeps turning
    // meanwhile, so handlers that move to the main thread can answer.
    std::optional<JSONValue> receive(double timeoutSeconds = 10.0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        while (true) {
            // One read can bring several frames. Those left over are handed out first, even after
            // the stream has ended.
            if (auto payload = decoder_.next()) return parseJSON(*payload);
            if (eof_ || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            pollfd p{fd_, POLLIN, 0};
            // Waiting at most 5 ms per round lets the main loop turn again soon, since the awaited
            // answer may depend on it.
            if (::poll(&p, 1, 5) <= 0) continue;
            char buffer[65536];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                eof_ = true;
                continue;
            }
            decoder_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // True when the server closed the stream within the time (frames before the end are skipped).
    bool closedByServer(double timeoutSeconds = 10.0) {
        // The time-out applies to each frame, so a server that keeps sending can stretch the total
        // wait.
        while (receive(timeoutSeconds)) {
        }
        // Tells an ended stream from a time-out, which also ends the loop.
        return eof_;
    }

    // True when the server hung up within the time, judged without reading anything.
    bool hungUpWithoutReading(double timeoutSeconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        for (;;) {
            // Asks only for the hang-up, so unread data does not wake the poll or get consumed.
            pollfd p{fd_, POLLRDHUP, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP))) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            ::poll(nullptr, 0, 5);
        }
    }

private:
    static std::filesystem::path defaultTokenPath() { return OrvaneIPCServer::shared().tokenFilePath(); }
    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
    IPCFraming::FrameDecoder decoder_;
    std::filesystem::path tokenPath_;
};

// Gives a null value both when there was no reply and when the reply has no error, so tests need
// not check first.
inline JSONValue errorOf(const std::optional<JSONValue>& reply) {
    return reply && reply->contains("error") ? (*reply)["error"] : JSONValue();
}

} // namespace orvane::testing
