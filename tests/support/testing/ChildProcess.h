/*
 * Spawns a program with its three standard streams on pipes and lets a test talk to it while it
 * runs or collect everything at the end. The spawning call hands back an owning pointer, or null
 * on failure; after that a test may write input, close it and read output line by line, then wait
 * for the exit. Line reads and the final wait share one output buffer, so bytes read past a line
 * are kept for later. The destructor kills and reaps a child that was never waited for.
 */
#pragma once

// Runs the built programs (and tmux, shells) for tests: argument vector, an environment
// of the test's own (nothing inherited), pipes on all three standard streams.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvane::testing {

using Environment = std::map<std::string, std::string>;

// Deadlines and elapsed times use the steady clock, so a change of the wall clock can't stretch or
// cut a timeout.
inline long long monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class ChildProcess {
public:
    struct Exit {
        int status = -1; // exit status, or 128 + signal
        std::string out;
        std::string err;
        long long elapsedMs = 0;
        bool timedOut = false;
    };

    static std::unique_ptr<ChildProcess> start(const std::string& program,
                                               const std::vector<std::string>& args, const Environment& env) {
        // Process-wide: writing to a child that has closed its input then fails with EPIPE instead
        // of killing the test process.
        std::signal(SIGPIPE, SIG_IGN);
        auto child = std::unique_ptr<ChildProcess>(new ChildProcess());
        int in[2], out[2], err[2];
        // Close-on-exec keeps the raw pipe ends out of the child; the dup2 copies below lose that
        // flag. A child holding the write end of its own input would never see end of file.
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return nullptr;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> envText;
        for (const auto& [k, v] : env)
            envText.push_back(k + "=" + v);
        // The pointers refer into the strings of envText, so that vector must be complete first: a
        // later push_back could move the strings.
        std::vector<char*> envp;
        for (auto& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argText = {program};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argText)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        child->startedMs_ = monotonicMs();
        int rc = ::posix_spawnp(&child->pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        // The parent drops the child's ends, since an open write end here would keep the output
        // pipes from ever reaching end of file.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        child->in_ = in[1];
        child->out_ = out[0];
        child->err_ = err[0];
        // Checked only after the descriptors are stored, so the destructor closes them on failure.
        if (rc != 0) return nullptr;
        return child;
    }

    ~ChildProcess() {
        // After reaping, the pid may belong to another process and must not be signalled.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_, err_})
            if (fd >= 0) ::close(fd);
    }

    pid_t pid() const { return pid_; }

    void write(const std::string& data) {
        const char* p = data.data();
        std::size_t left = data.size();
        // A pipe may accept only part of the data, so the rest is retried.
        while (left > 0 && in_ >= 0) {
            ssize_t n = ::write(in_, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return; // the program stopped reading
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }

    void closeStdin() {
        if (in_ >= 0) ::close(in_);
        // Turns later writes into no-ops and prevents a second close.
        in_ = -1;
    }

    // The next line of standard output, without its line feed.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
        long long deadline = monotonicMs() + timeout.count();
        for (;;) {
            // The buffer is searched before the deadline, so with "a\nb\nc" buffered, two calls
            // return "a" and "b" even at zero timeout, and "c" stays.
            if (auto nl = outBuffer_.find('\n'); nl != std::string::npos) {
                std::string line = outBuffer_.substr(0, nl);
                outBuffer_.erase(0, nl + 1);
                return line;
            }
            long long left = deadline - monotonicMs();
            if (left <= 0 || out_ < 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) {
                ::close(out_);
                // An unterminated last line stays buffered and shows up in the output that wait
                // returns.
                out_ = -1;
                return std::nullopt;
            }
            outBuffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Waits for the exit, collecting what is left of its output; kills it past the timeout.
    Exit wait(std::chrono::milliseconds timeout) {
        Exit e;
        long long deadline = monotonicMs() + timeout.count();
        std::string errText;
        // Both pipes are drained together, so a child filling one can't block while the other is
        // being read.
        while (out_ >= 0 || err_ >= 0) {
            long long left = deadline - monotonicMs();
            if (left <= 0) {
                e.timedOut = true;
                ::kill(pid_, SIGKILL);
                break;
            }
            // poll ignores negative descriptors, so a closed stream needs no special case.
            pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(left)) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                int& fd = i == 0 ? out_ : err_;
                // A hangup can arrive without POLLIN; the read then returns 0 and closes the
                // stream.
                if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[4096];
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0)
                    (i == 0 ? outBuffer_ : errText).append(buf, static_cast<std::size_t>(n));
                else {
                    ::close(fd);
                    fd = -1;
                }
            }
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        // Counted from the spawn, not from this call.
        e.elapsedMs = monotonicMs() - startedMs_;
        // An exit code of 3 gives 3; death by SIGKILL, signal 9, gives 137.
        e.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Lines already taken by readLine are not included.
        e.out = outBuffer_;
        e.err = errText;
        return e;
    }

private:
    ChildProcess() = default;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool reaped_ = false;
    long long startedMs_ = 0;
    std::string outBuffer_;
};

// One run to the end: input written, standard input closed, output collected.
inline ChildProcess::Exit runProgram(const std::string& program, const std::vector<std::string>& args,
                                     const Environment& env, const std::string& input = "",
                                     std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto child = ChildProcess::start(program, args, env);
    // A failed start gives the default result, with status -1 and empty output.
    if (!child) return {};
    child->write(input);
    child->closeStdin();
    return child->wait(timeout);
}

} // namespace orvane::testing
