/*
 * Finds the pane, project and workspace a process belongs to. resolveContext takes each variable
 * from the given map and turns to tmuxEnvironmentValue only for names the map lacks. That asks
 * tmux for the session's value and then the global one, running the program through runProcess and
 * reading the printed line with acceptedValue. Inside tmux each missing name can therefore cost
 * two child processes, while outside it none is started.
 */
#include "NotificationContext.h"

#include "HookText.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is read by processEnvironment and handed to
// child processes in runProcess.
extern char** environ;

namespace orvane {

namespace {

// A hook runs in the agent's foreground: a tmux server that hangs must not hang us.
constexpr int kProcessTimeLimitMs = 2000;

long long nowMs() {
    // The monotonic clock keeps a change of the system time from stretching or shortening a
    // deadline.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::optional<std::string> acceptedValue(const std::optional<std::string>& output) {
    // tmux prints a variable marked as removed as "-NAME", which is no value.
    if (!output || output->empty() || output->front() == '-') return std::nullopt;
    auto eq = output->find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    // Splits at the first "=", so "NAME=a=b" gives "a=b". "NAME=" gives none, and the caller moves
    // on to the next environment.
    std::string value = output->substr(eq + 1);
    if (value.empty()) return std::nullopt;
    return value;
}

} // namespace

EnvironmentMap NotificationContext::processEnvironment() {
    EnvironmentMap env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        // emplace keeps the first entry if a name occurs twice.
        env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return env;
}

std::optional<std::string> NotificationContext::tmuxPath() {
    // Fixed places are tried in this order; PATH is not consulted.
    for (const char* candidate : {"/opt/homebrew/bin/tmux", "/usr/local/bin/tmux", "/usr/bin/tmux"})
        if (::access(candidate, X_OK) == 0) return std::string(candidate);
    return std::nullopt;
}

std::optional<std::string> NotificationContext::runProcess(const std::string& executable,
                                                           const std::vector<std::string>& arguments) {
    int out[2];
    int err[2];
    // Close-on-exec keeps these descriptors out of programs started elsewhere in the process,
    // where a stray write end would hold back end of file. The copies made by dup2 below do not
    // carry the flag, so the child keeps its output.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The child gets end of file at once instead of reading the caller's input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    // The pointers refer to the caller's strings, which outlive the spawn call; the list must end
    // with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's own write ends must be closed right after the spawn: while they are open the
    // reads never reach end of file, and the loop would run until the deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return std::nullopt;
    }

    std::string output;
    bool timedOut = false;
    long long deadline = nowMs() + kProcessTimeLimitMs;
    // Both pipes are drained together, because a child blocked on a full error pipe would never
    // finish its output. Error text is read and dropped.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        // Worked out afresh on each pass, so partial output or an interrupted poll does not extend
        // the limit.
        long long left = deadline - nowMs();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        int n = ::poll(fds, 2, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            timedOut = n == 0;
            break;
        }
        for (auto& p : fds) {
            // A hang-up also leads to a read, which collects what is left in the pipe and then
            // sees end of file.
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t got = ::read(p.fd, buf, sizeof buf);
            if (got > 0) {
                if (p.fd == out[0]) output.append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll ignores negative descriptors, so a finished pipe no longer wakes it; the
                // loop ends when both are done.
                p.fd = -1;
                --open;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    // Must come before the wait, which would otherwise block on a child that hangs.
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child so that no zombie stays behind; a signal only restarts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Output already collected is discarded after a timeout, a death by signal or a non-zero exit.
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    if (!HookText::isValidUTF8(output)) return std::nullopt;
    return HookText::trimmed(output);
}

std::optional<std::string> NotificationContext::tmuxEnvironmentValue(const std::string& name) {
    if (!std::getenv("TMUX") && !std::getenv("TMUX_PANE")) return std::nullopt;
    auto tmux = tmuxPath();
    if (!tmux) return std::nullopt;
    // The session's own value comes first; -g asks for the global environment only when the
    // session has no usable one.
    if (auto v = acceptedValue(runProcess(*tmux, {"show-environment", name}))) return v;
    if (auto v = acceptedValue(runProcess(*tmux, {"show-environment", "-g", name}))) return v;
    return std::nullopt;
}

NotificationContext NotificationContext::resolveContext(const EnvironmentMap& env) {
    // A name found in the map is final even when empty. One found nowhere becomes an empty string,
    // so callers cannot tell the two apart.
    auto lookup = [&](const char* name) -> std::string {
        if (auto it = env.find(name); it != env.end()) return it->second;
        return tmuxEnvironmentValue(name).value_or("");
    };
    NotificationContext c;
    c.paneID = lookup("ORVANE_PANE_ID");
    c.projectID = lookup("ORVANE_PROJECT_ID");
    c.workspaceID = lookup("ORVANE_WORKSPACE_ID");
    c.workspacePath = lookup("ORVANE_WORKSPACE_PATH");
    c.connectionKey = lookup("ORVANE_CONNECTION_KEY");
    if (!c.connectionKey.empty()) return c; // the project lives on the remote host
    // The order is the map, tmux, PWD, then the working directory. PWD is taken from the map alone
    // and comes after tmux, so a project path set for the session beats the current directory.
    if (auto it = env.find("ORVANE_PROJECT_PATH"); it != env.end()) {
        c.projectPath = it->second;
    } else if (auto v = tmuxEnvironmentValue("ORVANE_PROJECT_PATH")) {
        c.projectPath = *v;
    } else if (auto pwd = env.find("PWD"); pwd != env.end()) {
        c.projectPath = pwd->second;
    } else {
        char buf[4096];
        // If getcwd fails, for instance because the path does not fit the buffer, projectPath
        // stays empty.
        if (::getcwd(buf, sizeof buf)) c.projectPath = buf;
    }
    return c;
}

NotificationContext NotificationContext::resolveContext() {
    return resolveContext(processEnvironment());
}

} // namespace orvane
