/*
 * Gives tests throwaway folders, file and git helpers, a fixture with a private environment, and a
 * client that talks to a server running in the same program. The client makes a socket pair, lets
 * a thread serve one end and writes request lines to the other. Each request gets a new id, and
 * the reader sorts incoming lines until the answer with that id turns up, keeping the rest for
 * later. The destructor has to end the connection before it joins the thread, or it would wait for
 * ever.
 */
#pragma once

// Helpers for the agent's tests: private folders, real programs, and a client that
// speaks the wire protocol to a server over a real socket pair.
#include "AgentConnection.h"
#include "ChildProcess.h"
#include "RemoteAgentProtocol.h"
#include "RemoteAgentServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::agent::testing {

using remote::WireValue;
namespace fs = std::filesystem;

// Owns one new folder and removes it with all its contents when the object ends.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "orvane-agent-test-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X in the string's own buffer, so pattern
        // holds the real path afterwards.
        char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        // Links in the temporary folder's own path would make roots differ from what we typed.
        path_ = fs::canonical(pattern).string();
    }
    ~TempDir() {
        // The error code form is used because a destructor must not throw; a folder that can't be
        // removed is simply left.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    // Joins as plain text and gives a string, so the result can be added to messages. Unlike with
    // fs::path, an absolute right side does not replace the folder.
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// Creates missing parent folders and replaces old content. The stream is a temporary that closes
// at the end of its statement, so the text can be read as soon as this returns.
inline void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened gives an empty string, the same as an empty file; where the
// difference matters, check for existence too.
inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Does not judge the outcome; the caller must look at the result. The time limit keeps a hanging
// program from stalling the whole test run.
inline ChildProcess::Result run(std::vector<std::string> argv, const std::string& cwd = {}) {
    ChildProcess::Options o;
    o.argv = std::move(argv);
    if (!cwd.empty()) o.workingDirectory = cwd;
    o.timeLimit = std::chrono::seconds(60);
    return ChildProcess::run(o);
}

// Runs git in a folder and fails the test when it fails.
inline std::string git(const std::string& repo, std::vector<std::string> args) {
    // With -C git works in the given folder, while the working directory of the test program stays
    // as it is. The list must not be empty, as its first word goes into the failure message.
    std::vector<std::string> argv = {"git", "-C", repo};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = run(argv);
    EXPECT_TRUE(r.succeeded()) << "git " << args.front() << ": " << r.output;
    return r.output;
}

// A repository with one commit of "README.md", on branch "main".
inline void makeRepository(const std::string& repo) {
    fs::create_directories(repo);
    // The branch is named outright, so git's default branch setting has no influence.
    git(repo, {"init", "-q", "-b", "main"});
    // Name and address are stored in the repository, so commits work there without any user
    // configuration.
    git(repo, {"config", "user.email", "test@example.com"});
    git(repo, {"config", "user.name", "Test"});
    // Signing would need a key, which a test machine may lack.
    git(repo, {"config", "commit.gpgsign", "false"});
    writeText(repo + "/README.md", "hello\n");
    git(repo, {"add", "README.md"});
    git(repo, {"commit", "-q", "-m", "first"});
}

// Each test gets its own HOME and tmux server folder.
class AgentEnvironment : public ::testing::Test {
protected:
    // These variables hold for the whole program and are inherited by its children. They are not
    // put back afterwards; the next test sets them again to its own folder. Leaving out the system
    // git settings and naming the author makes commits independent of the machine.
    void SetUp() override {
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("TMUX_TMPDIR", home.path().c_str(), 1);
        ::unsetenv("TMUX");
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        ::setenv("GIT_AUTHOR_NAME", "Test", 1);
        ::setenv("GIT_AUTHOR_EMAIL", "test@example.com", 1);
        ::setenv("GIT_COMMITTER_NAME", "Test", 1);
        ::setenv("GIT_COMMITTER_EMAIL", "test@example.com", 1);
    }
    // Exists before SetUp and is removed only after TearDown, so run files in it can be read until
    // then.
    TempDir home;
};

// A client of an in-process server, over a real Unix socket pair.
class AgentClient {
public:
    explicit AgentClient(RemoteAgentServer::Options options = {})
        : owned_(std::make_unique<RemoteAgentServer>(options)), server_(*owned_) {
        connect();
    }
    // A further connection to another client's server.
    explicit AgentClient(RemoteAgentServer& shared) : server_(shared) { connect(); }

    // Called once, by each constructor. A second call would assign to a thread that has not been
    // joined, which ends the program.
    void connect() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        fd_ = fds[0];
        // The server side holds fds[1] through this object; the test keeps fds[0]. The thread's
        // copy of the pointer keeps the connection alive while it is served.
        auto connection = std::make_shared<AgentConnection>(fds[1]);
        RemoteAgentServer::ConnectionHooks hooks;
        // Can be called from the serving thread while the test reads the flag, which is why the
        // flag is atomic.
        hooks.onShutdown = [this] { shutdownSeen_ = true; };
        serving_ = std::thread([this, connection, hooks] {
            server_.serveConnection(connection, hooks);
            connection->close();
        });
    }
    // Shutting down the socket gives the serving thread the end of its input, which lets it
    // return.
    ~AgentClient() {
        ::shutdown(fd_, SHUT_RDWR);
        // The descriptor is closed only after the join, so its number can't be given to another
        // file while the thread is still at work.
        serving_.join();
        ::close(fd_);
    }

    RemoteAgentServer& server() { return server_; }
    bool shutdownSeen() const { return shutdownSeen_; }

    // One send may take only part of the text, so the loop goes on with the rest. A failure is not
    // reported here and shows up later as a missing answer. MSG_NOSIGNAL keeps a closed peer from
    // killing the test program with SIGPIPE.
    void send(const std::string& line) {
        std::string_view rest = line;
        while (!rest.empty()) {
            ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // The next line, or none at the end of the connection or after the time limit.
    std::optional<WireValue> readLine(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        // One deadline covers all reads for the line, so data that trickles in can't stretch the
        // limit.
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Looks in the buffer before the socket, as one read can bring several lines: with
            // "a\nb" stored, "a" is returned and "b" waits for its end. A complete stored line is
            // returned even when no time is left.
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return WireValue::parse(line);
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[65536];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, n);
        }
    }

    // Sends a request and waits for the answer with its id; events seen meanwhile are kept.
    WireValue call(const std::string& method, WireValue params = WireValue::object()) {
        return callWith(method, std::move(params));
    }
    // Passes no value at all, which differs from the empty object that call() sends by default.
    WireValue callWithoutParams(const std::string& method) { return callWith(method, std::nullopt); }

    WireValue callWith(const std::string& method, std::optional<WireValue> params) {
        // Ids count up from 1 in each client, so an answer can belong to one request only.
        int id = ++nextID_;
        send(remote::encodeRequestLine(WireValue(id), method, params));
        return awaitAnswer(WireValue(id));
    }

    // An answer that came in during an earlier wait is in others, so that list is searched before
    // anything is read.
    WireValue awaitAnswer(const WireValue& id, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        for (auto it = others.begin(); it != others.end(); ++it) {
            if (it->contains("id") && (*it)["id"] == id) {
                WireValue found = *it;
                others.erase(it);
                return found;
            }
        }
        for (;;) {
            // The limit counts anew for each line, so a steady stream of other lines can make the
            // whole wait longer.
            auto line = readLine(limit);
            if (!line) {
                ADD_FAILURE() << "no answer for id " << id.dump();
                // The failure is already recorded; an empty object lets the callers go on and find
                // neither "result" nor "error".
                return WireValue::object();
            }
            if (line->contains("id") && (*line)["id"] == id) return *line;
            // A line without an id whose result names an event was not asked for. All else, such
            // as the answer to another request, goes to others.
            if (!line->contains("id") && line->contains("result") && (*line)["result"].contains("event"))
                events.push_back(*line);
            else
                others.push_back(*line);
        }
    }

    // The result of a call that must succeed.
    WireValue result(const std::string& method, WireValue params = WireValue::object()) {
        return resultWith(method, std::move(params));
    }
    WireValue resultWith(const std::string& method, std::optional<WireValue> params) {
        auto answer = callWith(method, std::move(params));
        EXPECT_TRUE(answer.contains("result")) << method << ": " << answer.dump();
        return answer.contains("result") ? answer["result"] : WireValue::object();
    }

    // The error of a call that must fail, as (code, message).
    std::pair<int, std::string> error(const std::string& method, WireValue params = WireValue::object()) {
        return errorWith(method, std::move(params));
    }
    // A missing error is recorded as a failure and gives code 0, which matches none of the
    // negative codes the tests expect.
    std::pair<int, std::string> errorWith(const std::string& method, std::optional<WireValue> params) {
        auto answer = callWith(method, std::move(params));
        EXPECT_TRUE(answer.contains("error")) << method << ": " << answer.dump();
        if (!answer.contains("error")) return {0, ""};
        return {answer["error"]["code"].get<int>(), answer["error"]["message"].get<std::string>()};
    }

    std::string openWorkspace(const std::string& path) {
        return result("open_workspace", {{"path", path}})["workspace_id"];
    }

    std::vector<WireValue> events;
    std::vector<WireValue> others;

    // The descriptor still belongs to the client, whose destructor closes it.
    int fd() const { return fd_; }

private:
    // Must stay declared before server_, which is bound to *owned_ while the members are set up in
    // this order. It is empty when the server is shared; the client that owns the server must then
    // outlive this one.
    std::unique_ptr<RemoteAgentServer> owned_;
    RemoteAgentServer& server_;
    int fd_ = -1;
    std::thread serving_;
    std::string buffer_;
    int nextID_ = 0;
    std::atomic<bool> shutdownSeen_{false};
};

} // namespace orvane::agent::testing
