/*
 * Starts a program with posix_spawn, collects its output through a pipe and reports how it ended.
 * run() prepares the pipe, signals, arguments and environment, then polls the pipe and the cancel
 * descriptor until the output ends, the reader declines, the caller cancels or time runs out. The
 * child is then reaped, and its status goes into the Result that failureText() puts into words.
 */
#include "ChildProcess.h"

#include "CancelToken.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane::agent {
namespace {

using Clock = std::chrono::steady_clock;

struct SpawnResources {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnResources() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnResources() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// A negative pid addresses the whole group, the plain one the child itself. The child must not
// have been reaped yet, as its number could then belong to another process; run() no longer calls
// this once waitpid has returned the child.
void killGroup(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

} // namespace

// The order matters: a child stopped for time or by a cancel normally ends with SIGKILL as well,
// so those causes are tested before the signal. Otherwise a time-out would read "signal: killed".
std::string ChildProcess::Result::failureText() const {
    if (!started) return startError;
    if (timedOut) return "timed out";
    if (cancelled) return "cancelled";
    if (signal != 0) return std::string("signal: ") + (signal == SIGKILL ? "killed" : ::strsignal(signal));
    return "exit status " + std::to_string(exitCode);
}

ChildProcess::Result ChildProcess::run(const Options& o) {
    Result result;
    if (o.argv.empty()) {
        result.startError = "no program";
        return result;
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        result.startError = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    SpawnResources sp;
    posix_spawn_file_actions_addopen(&sp.actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 leaves close-on-exec off on the copy, so the program keeps its standard output while
    // the pipe's own two descriptors close at exec.
    posix_spawn_file_actions_adddup2(&sp.actions, out[1], 1);
    if (o.errorOutput == ErrorOutput::merged)
        posix_spawn_file_actions_adddup2(&sp.actions, out[1], 2);
    else
        posix_spawn_file_actions_addopen(&sp.actions, 2, "/dev/null", O_WRONLY, 0);
    if (o.workingDirectory) posix_spawn_file_actions_addchdir_np(&sp.actions, o.workingDirectory->c_str());

    // The daemon blocks and ignores some signals for itself; children start clean, in a
    // process group of their own so a time-out kills what they started too.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&sp.attr, &none);
    posix_spawnattr_setsigdefault(&sp.attr, &defaults);
    posix_spawnattr_setpgroup(&sp.attr, 0);
    posix_spawnattr_setflags(&sp.attr,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    for (const auto& a : o.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The array must end in a null pointer. Its other pointers borrow from o.argv, which outlives
    // the spawn.
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (!o.extraEnvironment.empty()) {
        for (char** e = environ; e && *e; ++e) {
            std::string_view entry(*e);
            bool replaced = false;
            for (const auto& extra : o.extraEnvironment) {
                // The "=" is part of the comparison: for "LANG=C" the first five characters must
                // be "LANG=", so an inherited "LANGUAGE=en" stays.
                auto eq = extra.find('=');
                if (entry.substr(0, eq + 1) == std::string_view(extra).substr(0, eq + 1)) replaced = true;
            }
            if (!replaced) envp.push_back(*e);
        }
        for (const auto& extra : o.extraEnvironment)
            envp.push_back(const_cast<char*>(extra.c_str()));
        envp.push_back(nullptr);
    }
    char** env = o.extraEnvironment.empty() ? environ : envp.data();

    pid_t pid = -1;
    bool hasSlash = o.argv[0].find('/') != std::string::npos;
    // Both calls return the error number, which is why rc goes to strerror and errno does not. The
    // parent's write end is closed straight after, or the pipe would never report its end.
    int rc = hasSlash ? ::posix_spawn(&pid, argv[0], &sp.actions, &sp.attr, argv.data(), env)
                      : ::posix_spawnp(&pid, argv[0], &sp.actions, &sp.attr, argv.data(), env);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        result.startError = "exec: \"" + o.argv[0] + "\": " + std::strerror(rc);
        return result;
    }
    result.started = true;

    // One deadline covers both the reading and the wait for the exit after it.
    const auto deadline = Clock::now() + o.timeLimit;
    bool open = true;
    bool exited = false;
    int status = 0;
    char buffer[65536];
    auto stop = [&](bool& flag) {
        flag = true;
        killGroup(pid);
    };
    while (open) {
        if (o.cancel && o.cancel->isCancelled()) {
            stop(result.cancelled);
            break;
        }
        // Whole milliseconds, rounded towards zero: 0.9 ms left counts as none and ends the run as
        // timed out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            stop(result.timedOut);
            break;
        }
        // poll skips a negative descriptor, so a run without a cancel token can use the same two
        // slots.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {o.cancel ? o.cancel->readFD() : -1, POLLIN, 0}};
        // Wake now and then to notice a child that exited while something it started
        // (a daemonising tmux, say) still holds the pipe open.
        int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 100)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) {
            // A child can be reaped only once, so exited keeps the wait after the loop from asking
            // for it again.
            if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
            if (exited) {
                // Take what is already there, then stop waiting for the end of the pipe.
                int flags = ::fcntl(out[0], F_GETFL);
                ::fcntl(out[0], F_SETFL, flags | O_NONBLOCK);
                for (;;) {
                    ssize_t n = ::read(out[0], buffer, sizeof buffer);
                    if (n <= 0) break;
                    if (o.onOutput) {
                        if (!o.onOutput(std::string_view(buffer, n))) break;
                    } else {
                        result.output.append(buffer, n);
                    }
                }
                break;
            }
            continue;
        }
        if (fds[1].revents & POLLIN) continue; // the cancel check at the top ends it
        // A hang-up with no data left also has to reach read(), whose 0 is what ends the loop.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                open = false;
                break;
            }
            if (o.onOutput) {
                if (!o.onOutput(std::string_view(buffer, n))) {
                    stop(result.stoppedByReader);
                    break;
                }
            } else {
                result.output.append(buffer, n);
            }
        }
    }
    ::close(out[0]);
    if (!exited) {
        // The pipe ended; the process ends soon after, unless it hangs with its output
        // closed, which the time limit still covers.
        for (;;) {
            pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid || (w < 0 && errno != EINTR)) break;
            // After a time-out in the loop above this holds at once, so a child not yet reaped is
            // killed again and then waited for without a limit.
            if (Clock::now() >= deadline) {
                result.timedOut = true;
                killGroup(pid);
                ::waitpid(pid, &status, 0);
                break;
            }
            ::usleep(1000);
        }
    }
    // A child ended by a signal keeps exitCode at -1, and one that exited normally keeps signal at
    // 0.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

} // namespace orvane::agent
