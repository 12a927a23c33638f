/*
 * Runs one accept thread that hands each connection to its own worker or, in silent mode, parks
 * the descriptor unread. A worker reads a length-prefixed body, then stores the parsed request and
 * picks the answer under one mutex, before waking waiters and sending. The test thread follows
 * progress through the stored requests and the connection count. Both poll loops also watch a stop
 * pipe, which is how the destructor ends the threads before it closes the descriptors.
 */
#pragma once

// A socket peer that speaks the workspace's framing on a real Unix socket and records
// every request, to check exactly what a client sent. In silent mode it accepts and
// then never reads nor answers, like a workspace that hangs.
#include "JSONValue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::testing {

class RecordingPeer {
public:
    enum class Mode { answer, silent };
    // Answers one request; the default answers "auth" by the token and anything else {"status":"ok"}.
    using Responder = std::function<std::vector<std::string>(const JSONValue& request)>;

    RecordingPeer(std::filesystem::path socketPath, std::string token, Mode mode = Mode::answer)
        : path_(std::move(socketPath)), token_(std::move(token)), mode_(mode) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        ::unlink(path_.c_str());
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 16);
        ::pipe(stop_);
        // Started last, because loop() uses the listener and the stop pipe as soon as it runs.
        thread_ = std::thread([this] { loop(); });
    }

    ~RecordingPeer() {
        // Nobody reads this byte, so the pipe stays readable and a single write wakes the accept
        // thread and all the workers.
        char c = 0;
        (void)::write(stop_[1], &c, 1);
        // Joined before the workers: only this thread adds to workers_ and held_, so both are
        // final once it has ended.
        thread_.join();
        for (auto& w : workers_)
            w.join();
        for (int fd : held_)
            ::close(fd);
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
        ::unlink(path_.c_str());
    }

    // Takes effect from the next request handled; an empty function brings the default answers
    // back. The responder runs with mutex_ held, so it must not call requests(), waitForRequests()
    // or setResponder(), which would deadlock.
    void setResponder(Responder r) {
        std::lock_guard lock(mutex_);
        responder_ = std::move(r);
    }

    std::vector<JSONValue> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int connections() const { return connections_; }

    // Counts all requests since construction, not new ones: after two requests, waiting for one
    // more takes a count of 3. Returns false on timeout.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
    }

    // Puts the body size in front as four bytes, highest first: a 300-byte body gets 00 00 01 2C.
    static std::string frame(const JSONValue& message) {
        std::string body = message.dump();
        auto n = static_cast<std::uint32_t>(body.size());
        std::string f;
        for (int shift : {24, 16, 8, 0})
            f += static_cast<char>((n >> shift) & 0xFF);
        return f + body;
    }

private:
    std::vector<std::string> defaultAnswer(const JSONValue& request) {
        auto id = request.value("id", JSONValue(nullptr));
        if (request.value("method", "") == "auth") {
            if (request.contains("params") && request["params"].value("token", "") == token_)
                return {frame({{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"status", "ok"}}}})};
            return {
                frame(
                    {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -1}, {"message", "Unauthorized"}}}}),
                ""}; // an empty chunk closes the connection
        }
        return {frame({{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"status", "ok"}}}})};
    }

    void loop() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) <= 0) continue;
            // Checked before accepting, so a pending client cannot delay the shutdown.
            if (fds[1].revents) return;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections_;
            if (mode_ == Mode::silent) {
                held_.push_back(fd);
                continue;
            }
            // One thread per connection: a client may keep one open while it opens another.
            workers_.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
            });
        }
    }

    // A stream may deliver a 4-byte header as 1 byte and then 3, so this loops until n bytes are
    // in. Returns false on stop, on a closed connection or on an error.
    bool readExact(int fd, std::string& into, std::size_t n) {
        into.resize(n);
        std::size_t got = 0;
        while (got < n) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) <= 0) continue;
            if (fds[1].revents) return false;
            ssize_t r = ::recv(fd, into.data() + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

    void serve(int fd) {
        for (;;) {
            std::string header, body;
            if (!readExact(fd, header, 4)) return;
            auto b = reinterpret_cast<const unsigned char*>(header.data());
            // Reverses frame(): 00 00 01 2C gives 256 + 44 = 300. The first byte is widened to
            // unsigned because shifting it by 24 as an int could reach the sign bit.
            std::uint32_t n = (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
            if (!readExact(fd, body, n)) return;
            JSONValue request = parseJSON(body).value_or(JSONValue(body));
            std::vector<std::string> chunks;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
                chunks = responder_ ? responder_(request) : defaultAnswer(request);
            }
            // The request is recorded before the answer goes out, so waitForRequests() may return
            // before the client has its reply. Sending happens outside the lock, so a slow client
            // does not block the other workers.
            changed_.notify_all();
            for (const auto& chunk : chunks) {
                if (chunk.empty()) return;
                (void)::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            }
        }
    }

    std::filesystem::path path_;
    std::string token_;
    Mode mode_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::vector<int> held_;
    std::thread thread_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<JSONValue> requests_;
    Responder responder_;
    // Atomic because the accept thread increments it while the test reads it without the mutex;
    // silent connections count too.
    std::atomic<int> connections_{0};
};

} // namespace orvane::testing
