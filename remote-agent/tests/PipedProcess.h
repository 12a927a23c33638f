/*
 * Runs a child process behind pipes and exchanges lines of text with it. Requests are encoded and
 * written to its input, and answers are cut out of a buffer that keeps what was read beyond the
 * current line. Calls are meant to go one at a time, since lines that are not the awaited answer
 * are dropped. Two free helpers cover what a test cannot see through the pipes: whether a process
 * is alive and whether a condition comes true in time.
 */
#pragma once

// A real child process with its standard input and output on pipes, for talking the
// wire protocol to "proxy" the way ssh would.
#include "RemoteAgentProtocol.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane::agent::testing {

class PipedProcess {
public:
    // argv is taken by value because the pointer array given to the spawn call leads into its
    // strings.
    explicit PipedProcess(std::vector<std::string> argv, bool keepStderr = false) {
        // Close-on-exec keeps the parent's ends out of the child. If the child held the write end
        // of its own input, it would never see the end of that input. The copies made by dup2 lose
        // the flag and stay open.
        int in[2], out[2], err[2];
        ::pipe2(in, O_CLOEXEC);
        ::pipe2(out, O_CLOEXEC);
        ::pipe2(err, O_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (keepStderr)
            posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        // posix_spawnp searches PATH and returns an error number. The child's ends are closed here
        // afterwards, or reading its output would never reach an end after it exits.
        int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        if (rc != 0) pid_ = -1;
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    ~PipedProcess() {
        closeInput();
        // After a successful wait() the pid is released and may belong to another process, so it
        // must not be signalled.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    // A copy would close the same descriptors and reap the same child twice.
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // A pipe may take only part of the text, so the loop goes on with the rest. It returns without
    // a report when a write fails.
    void send(const std::string& text) {
        std::string_view rest = text;
        while (!rest.empty()) {
            ssize_t n = ::write(in_, rest.data(), rest.size());
            if (n <= 0) return;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // The child sees the end of its input. The -1 makes a second call, such as the destructor's,
    // do nothing.
    void closeInput() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }

    // Gives nothing on timeout, end of output or a read error; an unfinished line then stays in
    // the buffer. The newline is not part of the result. If "ab" arrives and then "c\nd", the
    // first call returns "abc" and "d" waits for the next.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto nl = buffer_.find('\n', scanned_); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                scanned_ = 0;
                return line;
            }
            // The text so far has no newline, so the next search starts behind it and a long line
            // is not scanned again for each chunk.
            scanned_ = buffer_.size();
            // The remaining time is worked out anew each round, so that a slow trickle of data
            // cannot stretch the limit.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[65536];
            ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, n);
        }
    }

    // Sends one request and returns the next line that is not an event.
    std::optional<remote::WireValue> call(const std::string& method,
                                          remote::WireValue params = remote::WireValue::object()) {
        // Each request gets the next number as its id. The answer is known by having an id at all,
        // not by its value, so no earlier request may still be unanswered. The time limit applies
        // to each line, not to the whole call.
        send(remote::encodeRequestLine(remote::WireValue(++nextID_), method, params));
        for (;;) {
            auto line = readLine();
            if (!line) return std::nullopt;
            auto value = remote::WireValue::parse(*line);
            if (value.contains("id")) return value;
        }
    }

    // Sends one request and returns its answer line as text, unparsed.
    std::optional<std::string> callRaw(const std::string& method, remote::WireValue params) {
        send(remote::encodeRequestLine(remote::WireValue(++nextID_), method, params));
        // The comma ends the number: the tag for id 1 is "id":1, and does not match an answer with
        // id 12.
        std::string tag = "\"id\":" + std::to_string(nextID_) + ",";
        for (;;) {
            auto line = readLine();
            if (!line || line->find(tag) != std::string::npos) return line;
        }
    }

    // Blocks until the write end is closed everywhere, so call it when the child is ending.
    // Without keepStderr the child never had that end and the result is empty at once.
    std::string readStderr() {
        std::string text;
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(err_, chunk, sizeof chunk);
            if (n <= 0) break;
            text.append(chunk, n);
        }
        return text;
    }

    // The exit status, or none when it did not end in time.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // A death by signal is reported as shells do it: 128 plus the number, so SIGKILL
                // (9) gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool exited_ = false;
    std::string buffer_;
    // Where the next newline search starts; what lies before it in buffer_ is known to have none.
    std::size_t scanned_ = 0;
    int nextID_ = 0;
};

// True while a process with that id exists (a zombie counts as gone).
inline bool processAlive(pid_t pid) {
    // Signal 0 delivers nothing and only tests whether the process can be signalled.
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    std::string stat;
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
        char buf[512];
        size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        stat.assign(buf, n);
    }
    // The line reads "pid (name) state ...", and the name may itself contain a parenthesis, so the
    // last one is taken. In "7 (a) b) Z 1" the state is two characters after it. When the file
    // could not be read, the answer of kill stands.
    auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

// Polls a condition until it holds or the limit passes.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        ::usleep(20000);
    }
    // One last look, so a condition that came true during the final sleep still counts, and a
    // limit of zero still tests once.
    return condition();
}

} // namespace orvane::agent::testing
