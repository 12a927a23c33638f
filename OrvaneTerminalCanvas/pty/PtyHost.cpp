/*
 * Runs a program on a pseudo-terminal and moves its input, output and exit between detached
 * threads that share one Core. The constructor forks the child, holds it on a pipe until the
 * parent is ready, then starts a reader, a writer and an exit watch. Output goes from the reader
 * through the ring to a parse thread and onOutput; input goes from write() through `pending` to
 * the writer. Once reap() finds the child gone, completeExit() waits for the reader, closes the
 * descriptors and posts the exit. The threads keep Core alive, so callbacks can still run after
 * the host is destroyed.
 */
#include "PtyHost.h"

#include "OrvaneVersion.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::canvas {

namespace {

constexpr std::size_t kSlot = 65536;
constexpr int kSlots = 4;
// Empty reads tried before waiting for more output to gather: each one costs the kernel a
// flush of the terminal's work queue, so only a few.
constexpr int kSpins = 4;

// An entry matches only when '=' follows the key directly: SHELL finds "SHELL=/bin/zsh" but not
// "SHELL_X=1". Missing and empty variables both give an empty string.
std::string envValue(char** env, std::string_view key) {
    for (char** e = env; e && *e; ++e) {
        std::string_view s(*e);
        if (s.size() > key.size() && s.starts_with(key) && s[key.size()] == '=') return std::string(s.substr(key.size() + 1));
    }
    return {};
}

std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string TerminalLaunchSpec::shell() const {
    if (auto it = environment.find("SHELL"); it != environment.end() && !it->second.empty()) return it->second;
    if (auto s = envValue(environ, "SHELL"); !s.empty()) return s;
    if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_shell && *pw->pw_shell) return pw->pw_shell;
    return "sh";
}

// argv wins over shellCommand, and the login shell is what remains. A name without a slash is
// looked up in PATH. The shell "/bin/zsh" alone becomes path "/bin/zsh" with the single argument
// "-zsh".
TerminalLaunchSpec::Exec TerminalLaunchSpec::exec(const std::string& shellPath) const {
    if (!argv.empty()) return {argv.front(), argv, argv.front().find('/') == std::string::npos};
    std::string sh = shellPath.empty() ? "sh" : shellPath;
    bool search = sh.find('/') == std::string::npos;
    if (shellCommand) return {sh, {sh, "-c", *shellCommand}, search};
    // The user's login shell, started directly: a leading "-" in its name makes it a login shell.
    return {sh, {"-" + baseName(sh)}, search};
}

// Later steps overwrite earlier ones: inherited variables, then the terminal's own, then the
// launch's environment, so a TERM given there replaces "xterm-256color". The map leaves one entry
// per name. An empty value sets an empty variable, it does not remove one.
std::vector<std::string> TerminalLaunchSpec::childEnvironment(char** inherited) const {
    std::map<std::string, std::string> env;
    for (char** e = inherited; e && *e; ++e) {
        std::string s(*e);
        auto eq = s.find('=');
        if (eq == std::string::npos) continue;
        env[s.substr(0, eq)] = s.substr(eq + 1);
    }
    env.erase("VTE_VERSION");
    env["TERM"] = "xterm-256color";
    env["COLORTERM"] = "truecolor";
    env["TERM_PROGRAM"] = "OrvaneCanvas";
    env["TERM_PROGRAM_VERSION"] = kOrvaneVersion;
    if (!workingDirectory.empty()) env["PWD"] = workingDirectory;
    for (auto& [k, v] : environment)
        env[k] = v;
    std::vector<std::string> out;
    out.reserve(env.size());
    for (auto& [k, v] : env)
        out.push_back(k + "=" + v);
    return out;
}

// State shared by the threads. `lock` guards the descriptors, the exit state and the input queue,
// ringLock the ring, and doneLock readerDone. Where two are held, reapLock or doneLock is taken
// before `lock`; the reverse order could deadlock.
struct PtyHost::Core {
    pid_t pid = -1;
    mutable std::mutex lock;
    int fd = -1;
    int slaveFD = -1;
    bool exited = false;
    std::optional<int> status;
    bool stopReader = false;
    std::string pending;
    std::size_t pendingHead = 0;
    // Set by write() and cleared on a failed write, so that the writer tries again only after new
    // input.
    bool draining = false;
    bool exitDelivered = false;
    bool terminating = false;
    bool closing = false; // the host is gone: the writer thread ends
    std::mutex reapLock;
    std::condition_variable writerWake;

    Output onOutput;
    Exit onExit;
    Post post;
    WriteFailure onWriteFailure;

    std::mutex ringLock;
    std::condition_variable ringCv;
    std::array<std::size_t, kSlots> ringLens{};
    // The reader fills the head slot and the parse thread handles the tail slot. The count tells a
    // full ring from an empty one when both are equal.
    int ringHead = 0, ringTail = 0, ringCount = 0;
    bool gatherDone = false;
    std::array<std::unique_ptr<char[]>, kSlots> buffers;

    std::mutex doneLock;
    std::condition_variable doneCv;
    bool parseDone = false;
    bool readerDone = false;

    enum class Reap { gone, alive };

    // Collects the child if it has ended, else sends `signal`, where 0 sends nothing. The check
    // and the signal share one hold of reapLock, so no thread signals a pid that another has just
    // collected here and the kernel may reuse.
    Reap reap(int signal, bool pidOnly) {
        std::lock_guard r(reapLock);
        {
            std::lock_guard l(lock);
            if (exited) return Reap::gone;
        }
        int ws = 0;
        pid_t got = waitpid(pid, &ws, WNOHANG);
        if (got == pid) {
            std::lock_guard l(lock);
            exited = true;
            // A child killed by SIGKILL (9) reports 137; one that calls exit(3) reports 3.
            status = WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : WEXITSTATUS(ws);
            pending.clear();
            pendingHead = 0;
            return Reap::gone;
        }
        if (got < 0 && errno == ECHILD) {
            // Someone else reaped it: the child is gone but how it ended is unknown.
            std::lock_guard l(lock);
            exited = true;
            status.reset();
            return Reap::gone;
        }
        if (signal) {
            if (pidOnly)
                ::kill(pid, signal);
            else
                ::killpg(pid, signal);
        }
        return Reap::alive;
    }

    // Both the exit watch and terminate()'s thread get here, after reap() has returned gone;
    // exitDelivered lets only the first through.
    void completeExit(const std::shared_ptr<Core>& self) {
        std::optional<int> taken;
        {
            std::lock_guard l(lock);
            if (exitDelivered) return;
            exitDelivered = true;
            taken = status;
        }
        {
            std::unique_lock d(doneLock);
            // The reader normally ends by itself after 50 ms of silence. A descendant that keeps
            // writing can hold it, so after one second stopReader tells it to end, with one more
            // second allowed.
            if (!doneCv.wait_for(d, std::chrono::seconds(1), [&] { return readerDone; })) {
                {
                    std::lock_guard l(lock);
                    stopReader = true;
                }
                doneCv.wait_for(d, std::chrono::seconds(1), [&] { return readerDone; });
            }
        }
        closeDescriptors();
        writerWake.notify_all();
        if (post && onExit) {
            auto exit = onExit;
            post([exit, taken, self] { exit(taken); });
        }
    }

    // Several threads may call this: the descriptors are swapped for -1 under the lock, so each is
    // closed once.
    void closeDescriptors() {
        int a, b;
        {
            std::lock_guard l(lock);
            a = fd;
            b = slaveFD;
            fd = slaveFD = -1;
        }
        if (a >= 0) ::close(a);
        if (b >= 0) ::close(b);
    }

    void publish(int slot, std::size_t n) {
        std::lock_guard g(ringLock);
        ringLens[slot] = n;
        ringHead = (ringHead + 1) % kSlots;
        ++ringCount;
        ringCv.notify_all();
    }

    bool readable(int master, int ms) {
        pollfd p{master, POLLIN, 0};
        int r = ::poll(&p, 1, ms);
        return r > 0 && (p.revents & POLLIN);
    }

    int masterFd() {
        std::lock_guard l(lock);
        return stopReader ? -1 : fd;
    }

    bool childExited() {
        std::lock_guard l(lock);
        return exited;
    }

    // The reader owns the master descriptor's reads; exit completion waits for it before closing.
    void readLoop() {
        for (auto& b : buffers)
            b.reset(new char[kSlot]);
        std::thread parse([this] { parseLoop(); });
        pthread_setname_np(parse.native_handle(), "orvane.pty.parse");
        bool stop = false;
        while (!stop) {
            int master = masterFd();
            if (master < 0) break;
            int slot;
            {
                std::unique_lock g(ringLock);
                // With all four slots unparsed the reader stops reading; the kernel's buffer then
                // fills and the child's writes block, which bounds memory use.
                ringCv.wait(g, [&] { return ringCount < kSlots; });
                slot = ringHead;
            }
            char* buf = buffers[slot].get();
            std::size_t fill = 0;
            int spins = 0;
            std::optional<std::chrono::steady_clock::time_point> coalesceStart;
            for (;;) {
                ssize_t n = ::read(master, buf + fill, kSlot - fill);
                if (n > 0) {
                    fill += static_cast<std::size_t>(n);
                    spins = 0;
                    if (fill == kSlot) break;
                    continue;
                }
                if (n == 0) {
                    stop = true;
                    break;
                }
                if (errno == EINTR) continue;
                if (errno != EAGAIN) {
                    stop = true; // EIO once the child's side is gone
                    break;
                }
                // Less than 1 KiB, such as the echo of a key, is published at once. With nothing
                // read, the reader sleeps in poll for up to 50 ms.
                if (fill < 1024) {
                    if (fill > 0) break;
                    if (readable(master, 50)) continue;
                    // We hold the child's side open, so its exit shows as silence, not end of file.
                    if (childExited() || masterFd() < 0) {
                        stop = true;
                        break;
                    }
                    continue;
                }
                if (spins < kSpins) {
                    ++spins;
                    continue;
                }
                auto now = std::chrono::steady_clock::now();
                // The window opens at the first empty read past the retries and new data does not
                // restart it, so gathering ends about 3 ms later.
                if (!coalesceStart)
                    coalesceStart = now;
                else if (now - *coalesceStart > std::chrono::nanoseconds(2'999'999))
                    break;
                int queued;
                {
                    std::lock_guard g(ringLock);
                    queued = ringCount;
                }
                // A slot is counted until onOutput returns, so 0 means the parse thread is idle
                // and waiting would only add delay.
                if (queued == 0) break;
                if (readable(master, 1)) continue;
                break;
            }
            if (fill > 0) publish(slot, fill);
        }
        {
            std::lock_guard g(ringLock);
            // The parse thread empties the ring before it obeys gatherDone, and the join precedes
            // readerDone; this order puts the output ahead of the exit.
            gatherDone = true;
            ringCv.notify_all();
        }
        parse.join();
        closeDescriptors();
        {
            std::lock_guard d(doneLock);
            readerDone = true;
        }
        doneCv.notify_all();
    }

    void parseLoop() {
        for (;;) {
            int slot;
            std::size_t len;
            {
                std::unique_lock g(ringLock);
                ringCv.wait(g, [&] { return ringCount > 0 || gatherDone; });
                if (ringCount == 0) break;
                slot = ringTail;
                len = ringLens[slot];
            }
            if (onOutput) onOutput(buffers[slot].get(), len);
            std::lock_guard g(ringLock);
            ringTail = (ringTail + 1) % kSlots;
            --ringCount;
            ringCv.notify_all();
        }
    }

    // The writer: drains `pending` to the master without blocking the callers of write().
    void writeLoop() {
        std::unique_lock l(lock);
        for (;;) {
            writerWake.wait(l, [&] { return closing || fd < 0 || exited || pendingHead < pending.size(); });
            if (closing || fd < 0 || exited) return;
            ssize_t n = ::write(fd, pending.data() + pendingHead, pending.size() - pendingHead);
            if (n > 0) {
                pendingHead += static_cast<std::size_t>(n);
                if (pendingHead == pending.size()) {
                    pending.clear();
                    pendingHead = 0;
                } else if (pendingHead > kSlot && pending.size() < 2 * pendingHead) {
                    // Done once more than 64 KiB and more than half of the string are sent: with
                    // 80,000 of 150,000 bytes written, the 70,000 left move to the front.
                    pending.erase(0, pendingHead);
                    pendingHead = 0;
                }
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                int master = fd;
                l.unlock();
                pollfd p{master, POLLOUT, 0};
                ::poll(&p, 1, 50);
                l.lock();
                continue;
            }
            // A failed write keeps the input it could not deliver and says so.
            int error = n < 0 ? errno : EIO;
            // Cleared before the lock is released: a write() that arrives during the report sets
            // it again, and the wait below returns at once. The kept bytes are then tried first.
            draining = false;
            auto report = onWriteFailure;
            auto poster = post;
            l.unlock();
            if (report && poster) poster([report, error] { report(error); });
            l.lock();
            writerWake.wait(l, [&] { return closing || fd < 0 || exited || draining; });
        }
    }
};

PtyHost::PtyHost(const TerminalLaunchSpec& launch, std::uint16_t cols, std::uint16_t rows, Output onOutput, Exit onExit,
                 Post post, WriteFailure onWriteFailure)
    : core_(std::make_shared<Core>()) {
    core_->onOutput = std::move(onOutput);
    core_->onExit = std::move(onExit);
    core_->post = std::move(post);
    core_->onWriteFailure = std::move(onWriteFailure);

    // All strings are built before the fork: another thread may hold the allocator's lock at that
    // moment, and allocating in the child could hang.
    auto exec = launch.exec(launch.shell());
    auto envStrings = launch.childEnvironment(environ);
    std::vector<char*> argv, envp;
    for (auto& a : exec.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : envStrings)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string dir = launch.workingDirectory;

    // The child blocks on this pipe until the parent has opened the slave side. Otherwise a
    // short-lived program could end, and close the last slave descriptor, before the parent holds
    // its own.
    int sync[2];
    if (::pipe2(sync, O_CLOEXEC) != 0) throw PtyHostError(PtyHostError::Kind::openptyFailed, errno);
    winsize ws{rows, cols, 0, 0};
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        char byte;
        while (::read(sync[0], &byte, 1) < 0 && errno == EINTR) {
        }
        // An executed program inherits the signal mask and ignored signals, so both are reset; an
        // ignored SIGHUP would otherwise weaken terminate().
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < 32; ++s)
            if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
        // A bad directory or a failed exec raises no exception in the parent: it shows as exit
        // code 127.
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) _exit(127);
        if (exec.searchPath)
            ::execvpe(exec.path.c_str(), argv.data(), envp.data());
        else
            ::execve(exec.path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) {
        int e = errno;
        ::close(sync[0]);
        ::close(sync[1]);
        throw PtyHostError(PtyHostError::Kind::spawnFailed, e);
    }
    ::close(sync[0]);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    char name[128];
    int slave = -1;
    int failure = ::ptsname_r(master, name, sizeof name);
    if (failure == 0) {
        // While this stays open, reads from the master give EAGAIN rather than EIO after the child
        // ends. O_NOCTTY keeps it from becoming the host's controlling terminal.
        slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) failure = errno;
    }
    if (slave < 0) {
        ::kill(pid, SIGKILL);
        ::close(sync[1]);
        ::waitpid(pid, nullptr, 0);
        ::close(master);
        throw PtyHostError(PtyHostError::Kind::spawnFailed, failure);
    }
    char go = 1;
    (void)!::write(sync[1], &go, 1);
    ::close(sync[1]);
    // Filled in before any thread starts. The pid never changes afterwards, which is why pid()
    // reads it without the lock.
    core_->pid = pid;
    core_->fd = master;
    core_->slaveFD = slave;

    auto core = core_;
    std::thread reader([core] { core->readLoop(); });
    pthread_setname_np(reader.native_handle(), "orvane.pty.reader");
    reader.detach();
    std::thread writer([core] { core->writeLoop(); });
    pthread_setname_np(writer.native_handle(), "orvane.pty.writer");
    writer.detach();
    // Exit watch: a descriptor for the process when the kernel has one, else polling.
    std::thread watch([core] {
        int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, core->pid, 0));
        for (;;) {
            if (pidfd >= 0) {
                pollfd p{pidfd, POLLIN, 0};
                ::poll(&p, 1, 1000);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (core->reap(0, false) == Core::Reap::gone) break;
        }
        if (pidfd >= 0) ::close(pidfd);
        core->completeExit(core);
    });
    watch.detach();
}

// Does not wait for the child: terminate() leaves that to a thread. `closing` ends the writer even
// with input queued.
PtyHost::~PtyHost() {
    terminate();
    {
        std::lock_guard l(core_->lock);
        core_->closing = true;
    }
    core_->writerWake.notify_all();
}

void PtyHost::write(std::string_view bytes) {
    if (bytes.empty()) return;
    {
        std::lock_guard l(core_->lock);
        if (core_->exited || core_->fd < 0) return;
        core_->pending.append(bytes);
        core_->draining = true;
    }
    core_->writerWake.notify_all();
}

std::size_t PtyHost::pendingInput() const {
    std::lock_guard l(core_->lock);
    return core_->pending.size() - core_->pendingHead;
}

void PtyHost::resize(std::uint16_t cols, std::uint16_t rows, std::uint16_t pw, std::uint16_t ph) {
    std::lock_guard l(core_->lock);
    if (core_->fd < 0 || core_->exited) return;
    winsize ws{rows, cols, pw, ph};
    ::ioctl(core_->fd, TIOCSWINSZ, &ws);
}

// The number is the terminal's foreground process group, named by its leader's pid.
std::optional<int> PtyHost::foregroundPID() const {
    std::lock_guard l(core_->lock);
    if (core_->fd < 0 || core_->exited) return std::nullopt;
    pid_t p = ::tcgetpgrp(core_->fd);
    if (p > 0) return p;
    return std::nullopt;
}

int PtyHost::pid() const { return core_->pid; }

// Returns without waiting, and a second call does nothing. The first SIGHUP goes to the child's
// group here, then a thread repeats it every 10 ms. After ten seconds one SIGKILL goes to the
// child alone, and the loop continues until reap() finds it gone.
void PtyHost::terminate() {
    auto core = core_;
    {
        std::lock_guard l(core->lock);
        if (core->exited) {
            core->terminating = true;
            return;
        }
        if (core->terminating) return;
        core->terminating = true;
    }
    core->reap(SIGHUP, false);
    std::thread([core] {
        auto start = std::chrono::steady_clock::now();
        bool escalated = false;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Core::Reap r;
            if (!escalated && std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
                r = core->reap(SIGKILL, true);
                escalated = true;
            } else {
                r = core->reap(SIGHUP, false);
            }
            if (r == Core::Reap::gone) break;
        }
        core->completeExit(core);
    }).detach();
}

} // namespace orvane::canvas
