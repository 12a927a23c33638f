/*
 * Launches a program as a child process and talks to it in text lines: its output supplies the
 * socket path, commands go to its stdin, and ready() tells whether that path ever arrived.
 */
#pragma once

// The workspace's socket server in its test host, on the test's own HOME.
#include "testing/ChildProcess.h"

#include <filesystem>
#include <string>

namespace orvane::testing {

class IPCTestServer {
public:
    IPCTestServer(const std::string& program, const Environment& env) {
        child_ = ChildProcess::start(program, {}, env);
        if (!child_) return;
        // The 30 seconds apply to each line, not to the whole start. Other output is skipped, and
        // "ready /tmp/a.sock" yields "/tmp/a.sock".
        while (auto line = child_->readLine(std::chrono::seconds(30))) {
            if (line->starts_with("ready ")) {
                socketPath_ = line->substr(6);
                break;
            }
        }
    }
    ~IPCTestServer() { stop(); }

    bool ready() const { return !socketPath_.empty(); }
    const std::string& socketPath() const { return socketPath_; }
    std::string tokenPath() const {
        return (std::filesystem::path(socketPath_).parent_path() / "auth-token").string();
    }

    // Broadcasts a socket event; returns once the host has done it.
    bool emit(const std::string& name, const std::string& paramsJSON = "") {
        child_->write("emit " + name + (paramsJSON.empty() ? "" : " " + paramsJSON) + "\n");
        auto line = child_->readLine(std::chrono::seconds(20));
        return line && line->starts_with("emitted");
    }

    // Resetting child_ makes a second call return at once, so the destructor may follow an
    // explicit stop().
    void stop() {
        if (!child_) return;
        child_->write("quit\n");
        child_->closeStdin();
        child_->wait(std::chrono::seconds(20));
        child_.reset();
    }

private:
    std::unique_ptr<ChildProcess> child_;
    std::string socketPath_;
};

} // namespace orvane::testing
