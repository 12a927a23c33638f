/*
 * Spawns a program with its output and error on two pipes, drains both in one poll loop until they
 * close or the limit passes, then reaps the child. A failure before or during the spawn gives a
 * result whose launched is still false, so callers test succeeded() instead of catching errors. No
 * state is kept between calls.
 */
#include "projects/worktrees/GitRunner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane {

ShellCommandResult GitRunner::run(const std::vector<std::string>& arguments,
                                  const std::optional<std::filesystem::path>& currentDirectory,
                                  std::chrono::milliseconds limit) {
    ShellCommandResult result;
    if (arguments.empty()) return result;
    if (currentDirectory) {
        std::error_code ec;
        if (!std::filesystem::is_directory(*currentDirectory, ec)) return result;
    }
    int out[2], err[2];
    // Close-on-exec keeps the pipe ends out of a child spawned by another thread; a stray copy of
    // a write end would delay end of file here. The dup2 copies made for this child lose the flag.
    if (::pipe2(out, O_CLOEXEC) != 0) return result;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "GIT_TERMINAL_PROMPT=", 20) != 0 && std::strncmp(*e, "GIT_ASKPASS=", 12) != 0 &&
            std::strncmp(*e, "SSH_ASKPASS=", 12) != 0)
            env.emplace_back(*e);
    env.emplace_back("GIT_TERMINAL_PROMPT=0");
    std::vector<char*> envp;
    // These pointers lead into env's own strings, so env must be complete before this loop.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (currentDirectory) posix_spawn_file_actions_addchdir_np(&actions, currentDirectory->c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child leads its own process group, so the timeout kill on -pid also reaches helpers git
    // has started. The signal mask and ignored signals would otherwise be inherited.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    result.launched = true;
    auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buffer[16384];
    // Both pipes are drained together: reading one to its end first could hang once the child
    // fills the other.
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        int n = ::poll(fds, 2, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? result.standardOutput : result.standardError).append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips a negative descriptor, and the cleanup below takes it as already
                // closed.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    // The child is reaped after a timeout too, so no zombie is left.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal gives -1, while an exit with 128 gives 128.
    if (!result.timedOut) result.terminationStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace orvane
