#include "AgentDaemon.h"

#include "AgentConnection.h"
#include "AgentRunPaths.h"
#include "RemoteAgentServer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace orvane::agent {
namespace {

using Clock = std::chrono::steady_clock;

void logLine(const std::string& line) {
    // The log file is the daemon's standard error; one write per line keeps lines whole.
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// The number of open connections and the time of the last activity.
class ActivityRecord {
public:
    void touch() {
        std::lock_guard lock(mu_);
        last_ = Clock::now();
    }
    void opened() {
        std::lock_guard lock(mu_);
        ++open_;
        last_ = Clock::now();
    }
    void closed() {
        std::lock_guard lock(mu_);
        if (open_ > 0) --open_;
        if (open_ == 0) last_ = Clock::now();
    }
    bool isIdle(std::chrono::milliseconds limit) {
        std::lock_guard lock(mu_);
        return open_ == 0 && Clock::now() - last_ >= limit;
    }

private:
    std::mutex mu_;
    std::int64_t open_ = 0;
    Clock::time_point last_ = Clock::now();
};

std::chrono::milliseconds idleTimeout() {
    // Tests shorten the idle time; the daemon itself never sets this.
    if (const char* v = std::getenv("ORVANE_AGENT_IDLE_SECONDS"); v && *v) {
        char* end = nullptr;
        double seconds = std::strtod(v, &end);
        if (end && *end == '\0' && seconds > 0)
            return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    }
    return AgentDaemon::kIdleTimeout;
}

} // namespace

int AgentDaemon::run(const std::string& projectPath) {
    if (auto made = AgentRunPaths::ensureRunDir(); !made) {
        logLine("error creating run dir: " + made.error() + "\n");
        return 1;
    }
    const std::string socketPath = AgentRunPaths::socketPath(projectPath);
    const std::string pidPath = AgentRunPaths::pidPath(projectPath);
    const std::string lockPath = AgentRunPaths::lockPath(projectPath);

    // Kept open, and so locked, for the daemon's whole life.
    int lockFD = ::open(lockPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (lockFD < 0) {
        logLine(std::string("error creating lock file: ") + std::strerror(errno) + "\n");
        return 1;
    }
    if (::flock(lockFD, LOCK_EX | LOCK_NB) != 0) {
        logLine("another daemon is already running for this project\n");
        return 0;
    }

    ::unlink(socketPath.c_str());
    int listenFD = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (listenFD < 0 || socketPath.size() >= sizeof addr.sun_path) {
        logLine("error listening on " + socketPath + ": " +
                (listenFD < 0 ? std::strerror(errno) : "socket path too long") + "\n");
        return 1;
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // The socket file is 0600 from the moment it appears; no thread runs yet, so the
    // process-wide umask change is safe here.
    mode_t oldMask = ::umask(0177);
    int bound = ::bind(listenFD, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int bindErr = errno;
    ::umask(oldMask);
    if (bound != 0 || ::listen(listenFD, 64) != 0) {
        logLine("error listening on " + socketPath + ": " + std::strerror(bound != 0 ? bindErr : errno) +
                "\n");
        return 1;
    }
    ::chmod(socketPath.c_str(), 0600);
    if (int pidFD = ::open(pidPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); pidFD >= 0) {
        std::string pid = std::to_string(::getpid());
        (void)!::write(pidFD, pid.data(), pid.size());
        ::close(pidFD);
    }
    logLine("daemon started: pid=" + std::to_string(::getpid()) + " socket=" + socketPath +
            " project=" + projectPath + "\n");

    auto cleanup = [&] {
        ::close(listenFD);
        ::unlink(socketPath.c_str());
        ::unlink(pidPath.c_str());
        ::unlink(lockPath.c_str());
    };

    // Signals arrive on a descriptor; every thread started from here on keeps them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // The mask is set whole, so nothing a starter blocked stays blocked.
    ::pthread_sigmask(SIG_SETMASK, &signals, nullptr);
    int signalFD = ::signalfd(-1, &signals, SFD_CLOEXEC);
    // Every disposition set here, whatever the starter left: an ignored SIGCHLD would make the
    // kernel reap children itself, and every git or tmux failure would read as exit status 0.
    ::signal(SIGCHLD, SIG_DFL);
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);

    int donePipe[2];
    if (::pipe2(donePipe, O_CLOEXEC) != 0) {
        cleanup();
        return 1;
    }
    std::once_flag doneOnce;
    auto closeDone = [&] { std::call_once(doneOnce, [&] { (void)!::write(donePipe[1], "x", 1); }); };

    // Never destroyed: connection threads may still run when the process exits.
    auto* server = new RemoteAgentServer();
    auto* activity = new ActivityRecord();
    const auto idleLimit = idleTimeout();
    const auto tick = std::min<std::chrono::milliseconds>(std::chrono::seconds(5), idleLimit);

    RemoteAgentServer::ConnectionHooks hooks;
    hooks.onActivity = [activity] { activity->touch(); };
    hooks.onShutdown = closeDone;
    hooks.log = logLine;

    auto nextTick = Clock::now() + tick;
    for (;;) {
        pollfd fds[3] = {{listenFD, POLLIN, 0}, {signalFD, POLLIN, 0}, {donePipe[0], POLLIN, 0}};
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now()).count();
        int ready = ::poll(fds, 3, static_cast<int>(std::max<long long>(wait, 0)));
        if (ready < 0 && errno != EINTR) {
            logLine(std::string("accept error: ") + std::strerror(errno) + "\n");
            continue;
        }
        if (fds[1].revents & POLLIN) {
            logLine("daemon received signal, shutting down\n");
            closeDone();
            cleanup();
            return 0;
        }
        if (fds[2].revents & POLLIN) {
            cleanup();
            return 0;
        }
        if (fds[0].revents & POLLIN) {
            int fd = ::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno != EAGAIN && errno != EINTR)
                    logLine(std::string("accept error: ") + std::strerror(errno) + "\n");
            } else {
                activity->opened();
                auto connection = std::make_shared<AgentConnection>(fd);
                std::thread([server, activity, connection, hooks] {
                    server->serveConnection(connection, hooks);
                    activity->closed();
                    connection->close();
                }).detach();
            }
        }
        if (Clock::now() >= nextTick) {
            nextTick = Clock::now() + tick;
            if (activity->isIdle(idleLimit)) {
                logLine("daemon idle timeout, shutting down\n");
                closeDone();
                cleanup();
                return 0;
            }
        }
    }
}

} // namespace orvane::agent
