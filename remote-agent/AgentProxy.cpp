/*
 * Joins a client on standard input and output to the project's daemon, starting the daemon first
 * if none answers. The run goes in a fixed order: make the run folder, test the pid file and
 * socket, spawn and wait if needed, then open the connection that carries the traffic. Two threads
 * then copy bytes, one in each direction, and the first to stop wakes the main thread, which shuts
 * the socket down. Progress and errors go to standard error, since standard output carries the
 * daemon's bytes.
 */
#include "AgentProxy.h"

#include "AgentRunPaths.h"

#include "AtomicFileWriter.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane::agent {
namespace {

using Clock = std::chrono::steady_clock;

// Loops because a pipe or socket may accept fewer bytes than offered. False means the other end is
// gone or the write failed, with part of the data possibly already out.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::expected<int, std::string> AgentProxy::connectSocket(const std::string& socketPath,
                                                          std::chrono::milliseconds limit) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for its ending zero byte: with Linux's 108-byte sun_path, 107
    // characters fit and 108 are refused.
    if (socketPath.size() >= sizeof addr.sun_path)
        return std::unexpected(std::string("socket path too long"));
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Opened non-blocking so that connect returns at once and the limit can bound the wait.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) {
            std::string err = std::strerror(errno);
            ::close(fd);
            return std::unexpected("dial unix " + socketPath + ": " + err);
        }
        // A full backlog: wait for the daemon to take the connection.
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (::poll(&p, 1, static_cast<int>(limit.count())) != 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            ::close(fd);
            return std::unexpected("dial unix " + socketPath + ": " +
                                   (err ? std::strerror(err) : "i/o timeout"));
        }
    }
    // Back to blocking mode, because the copy loops in run take a failed read or write, EAGAIN
    // included, as the end of the stream.
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Asks three things in turn: the pid file holds a plain number, that process exists, and the
// socket takes a connection. The last is needed because a pid left by a dead daemon may since
// belong to another process.
bool AgentProxy::isDaemonAlive(const std::string& socketPath, const std::string& projectPath) {
    auto read = readWholeFile(AgentRunPaths::pidPath(projectPath), 64);
    // Eighteen digits fit in a long long, so the sum below cannot overflow.
    if (!read || read->empty() || read->size() > 18) return false;
    const std::string& text = *read;
    long long pid = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        pid = pid * 10 + (c - '0');
    }
    // Signal 0 delivers nothing and only checks that the process can be signalled. Zero is ruled
    // out first, since kill would take it as the caller's own process group.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    auto fd = connectSocket(socketPath, std::chrono::seconds(2));
    if (!fd) return false;
    ::close(*fd);
    return true;
}

std::expected<void, std::string> AgentProxy::startDaemon(const std::string& projectPath) {
    char self[4096];
    // readlink adds no ending zero byte; the size is one short of the buffer to leave room for it.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::unexpected("cannot find own executable: " + std::string(std::strerror(errno)));
    self[n] = '\0';
    std::string logPath = AgentRunPaths::logPath(projectPath);
    int logFD = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (logFD < 0) return std::unexpected("cannot open log file: " + std::string(std::strerror(errno)));

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The daemon's output goes to the log, not to the streams it would inherit, which would hold
    // the ssh session's pipes open. The copies made here stay open across exec, while logFD itself
    // closes.
    posix_spawn_file_actions_adddup2(&actions, logFD, 1);
    posix_spawn_file_actions_adddup2(&actions, logFD, 2);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // The proxy ignores SIGCHLD; its daemon must not inherit that.
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // A session of its own, so it outlives the ssh connection that started it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Named strings, because argv needs writable characters that last until the spawn call
    // returns.
    std::string daemonArg = "daemon", projectArg = "--project", project = projectPath;
    char* argv[] = {self, daemonArg.data(), projectArg.data(), project.data(), nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, self, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(logFD);
    // posix_spawn returns its error number directly, so the text comes from rc and not from errno.
    if (rc != 0) return std::unexpected("failed to start daemon process: " + std::string(std::strerror(rc)));
    std::fprintf(stderr, "proxy: started daemon pid=%d\n", static_cast<int>(pid));
    return {};
}

// Connects every 200 ms until one attempt succeeds, and closes that trial connection at once. The
// deadline is tested only between attempts, so the wait can run past the limit by one attempt and
// one pause.
std::expected<void, std::string> AgentProxy::waitForSocket(const std::string& socketPath,
                                                           std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (auto fd = connectSocket(socketPath, std::chrono::milliseconds(500))) {
            ::close(*fd);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::unexpected("timeout waiting for socket " + socketPath);
}

int AgentProxy::run(const std::string& projectPath) {
    ::signal(SIGPIPE, SIG_IGN);
    // The daemon we start is not our child to wait for.
    ::signal(SIGCHLD, SIG_IGN);
    if (auto made = AgentRunPaths::ensureRunDir(); !made) {
        std::fprintf(stderr, "proxy: error creating run dir: %s\n", made.error().c_str());
        return 1;
    }
    std::string socketPath = AgentRunPaths::socketPath(projectPath);
    if (!isDaemonAlive(socketPath, projectPath)) {
        // Two proxies may both get here for one project. The daemon that misses the lock exits,
        // and the wait below looks only for a socket that answers, whichever daemon owns it.
        if (auto started = startDaemon(projectPath); !started) {
            std::fprintf(stderr, "proxy: failed to start daemon: %s\n", started.error().c_str());
            return 1;
        }
        if (auto ready = waitForSocket(socketPath, std::chrono::seconds(10)); !ready) {
            std::fprintf(stderr, "proxy: daemon socket not ready: %s\n", ready.error().c_str());
            return 1;
        }
    }
    auto connected = connectSocket(socketPath, std::chrono::seconds(10));
    if (!connected) {
        std::fprintf(stderr, "proxy: failed to connect to daemon: %s\n", connected.error().c_str());
        return 1;
    }
    int sock = *connected;
    // Two copies, one per direction; the first to end ends the proxy, the other is abandoned.
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
    // Large answers (snapshots of big trees) cross in fewer hops with roomier pipes.
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    auto copy = [&](int from, int to) {
        // 262,144 bytes for each direction, kept on the heap rather than on the thread's stack.
        std::vector<char> storage(1 << 18);
        char* buffer = storage.data();
        const std::size_t bufferSize = storage.size();
        for (;;) {
            ssize_t n = ::read(from, buffer, bufferSize);
            if (n < 0 && errno == EINTR) continue;
            // End of input, a read error and a failed write all end the copy in the same way.
            if (n <= 0 || !writeAll(to, buffer, static_cast<std::size_t>(n))) break;
        }
        std::lock_guard lock(mu);
        ended = true;
        cv.notify_all();
    };
    std::thread(copy, STDIN_FILENO, sock).detach();
    std::thread(copy, sock, STDOUT_FILENO).detach();
    std::unique_lock lock(mu);
    // The flag covers a copy that ended before this wait began, when its notification would have
    // been missed.
    cv.wait(lock, [&] { return ended; });
    ::shutdown(sock, SHUT_RDWR);
    return 0;
}

} // namespace orvane::agent
