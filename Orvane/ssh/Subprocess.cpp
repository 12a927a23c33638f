/*
 * Starts a child process with pipes on its output streams, feeds its standard input, gathers what
 * it prints and reaps it. Setup failures return early with started still false, and each such path
 * closes the descriptors opened so far. After a successful spawn one poll loop reads both streams
 * until they end or the deadline passes.
 */
#include "ssh/Subprocess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane {

SubprocessResult Subprocess::run(const std::vector<std::string>& argv,
                                 std::optional<std::chrono::milliseconds> timeout,
                                 const std::optional<std::string>& standardInputFile,
                                 const std::optional<std::string>& standardInputText,
                                 const std::vector<std::string>* environment) {
    SubprocessResult result;
    if (argv.empty()) return result;
    // A value of -1 marks an end that is not open; the closing code below relies on it.
    int out[2], err[2], in[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends themselves out of the started program; the copies made by
    // dup2 on 0, 1 and 2 stay open there.
    if (::pipe2(out, O_CLOEXEC) != 0) return result;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    int inFile = -1;
    // A file takes precedence when both a file and a text are given.
    if (standardInputFile) {
        inFile = ::open(standardInputFile->c_str(), O_RDONLY | O_CLOEXEC);
        if (inFile < 0) {
            for (int fd : {out[0], out[1], err[0], err[1]})
                ::close(fd);
            return result;
        }
    } else if (standardInputText) {
        if (::pipe2(in, O_CLOEXEC) != 0) in[0] = in[1] = -1;
    } else {
        // With no input given, the child reads end of file at once instead of sharing this
        // process's standard input.
        inFile = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inFile >= 0 ? inFile : in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a time-out ends everything it started.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means the child's own pid becomes the group id, which is why kill takes -pid further
    // down.
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    if (environment) {
        for (auto& e : *environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    pid_t pid = 0;
    // The parent must close its write ends after this call, or the reads below would never see end
    // of file. Without a given environment the child inherits this process's.
    int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    ::close(err[1]);
    if (inFile >= 0) ::close(inFile);
    if (in[0] >= 0) ::close(in[0]);
    // posix_spawnp returns the error number itself. No child exists here, so there is nothing to
    // wait for.
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        if (in[1] >= 0) ::close(in[1]);
        return result;
    }
    result.started = true;
    if (in[1] >= 0) {
        const char* p = standardInputText->data();
        std::size_t n = standardInputText->size();
        // A write may take only part of the text, so the pointer and the count move on by what was
        // accepted.
        while (n > 0) {
            ssize_t w = ::write(in[1], p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        ::close(in[1]);
    }
    auto deadline = timeout ? std::optional(std::chrono::steady_clock::now() + *timeout) : std::nullopt;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buf[8192];
    while (open > 0) {
        // -1 lets poll wait without limit. With a deadline each round gets only the time left: 200
        // ms into a limit of 500 ms, at most 300.
        int wait = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                result.timedOut = true;
                ::kill(-pid, SIGKILL);
                break;
            }
            wait = static_cast<int>(left.count());
        }
        int r = ::poll(fds, 2, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with data still in the pipe, so the stream is read until read
            // returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.standardOutput : result.standardError)
                    .append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // After a time-out or a fatal signal the status stays -1, while the output read so far is
    // kept.
    if (WIFEXITED(status) && !result.timedOut) result.exitStatus = WEXITSTATUS(status);
    return result;
}

} // namespace orvane
