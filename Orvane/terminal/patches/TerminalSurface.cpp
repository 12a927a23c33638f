/*
 * Runs a program on a pseudo-terminal and carries bytes between it, an in-memory screen, callbacks
 * and an optional drawing widget. A gathering thread fills the slots of a ring; the reader thread
 * scans each slot for events, passes it to the taps and the widget, and queues it for a screen
 * thread that parses it. Input goes through a queue to a single writer thread. The exit is
 * announced on the main loop when the child is reaped and the reader is done, or half a second
 * after the reaping. terminate() sets a flag that the waits test, and destruction joins the
 * threads before closing their descriptors.
 */
#include "terminal/patches/TerminalSurface.h"

#include "vt/SharedTerminal.h"

#include "platform/MainQueue.h"
#include "platform/OrvaneLog.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace orvane {
namespace {

const OrvaneLog& ioLog() {
    static const OrvaneLog instance("io_exec");
    return instance;
}

// The monotonic clock keeps the gatherer's time limit unaffected by changes to the system time.
std::uint64_t monotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1'000'000'000ull + std::uint64_t(ts.tv_nsec);
}

// $SHELL counts only if it is an absolute path that can be executed; after it come the user's
// passwd entry and then /bin/sh.
std::string userShell() {
    if (const char* shell = getenv("SHELL"); shell && *shell == '/' && access(shell, X_OK) == 0) return shell;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_shell && *pw->pw_shell == '/') return pw->pw_shell;
    return "/bin/sh";
}

std::string homeFolder() {
    if (const char* home = getenv("HOME"); home && *home == '/') return home;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// A bare program name is looked up on PATH before fork; exec then needs no search.
std::string resolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = getenv("PATH");
    std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        // An empty PATH element conventionally means the current folder; here it is skipped, so
        // "/a::/b" searches only /a and /b.
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

// Only async-signal-safe calls between fork and exec.
void writeAll(int fd, const char* s) {
    std::size_t n = strlen(s);
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        // A write may take only part of the text, so the loop advances by what was taken. An
        // interrupted write is repeated; after other errors the message is given up.
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            return;
        }
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Removes newlines and blanks alike, so blanks at the end of the last line with text go too: "$
// \n\n" becomes "$".
void trimTrailingBlankLines(std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == ' '))
        --end;
    text.resize(end);
}

} // namespace

// The surface and the child watch share this state, so the watch can still fire after the surface
// is gone. The flags need no lock because childWatch() and the tasks that change them run on the
// main loop.
struct TerminalSurface::ExitState {
    std::weak_ptr<TerminalSurface> surface;
    bool childDone = false;
    bool readerDone = false;
    bool announced = false;
    int code = 0;
    WorkItem fallback;
};

TerminalSurface::TerminalSurface(TerminalSurfaceConfig config, TerminalRuntime runtime)
    : config_(std::move(config)), runtime_(std::move(runtime)),
      screen_(std::max<int>(config_.rows, 1), std::max<int>(config_.cols, 1), config_.scrollbackBytes) {
    // At least one cell each way, the same lower bound the screen is built with.
    size_.columns = std::max<std::uint16_t>(config_.cols, 1);
    size_.rows = std::max<std::uint16_t>(config_.rows, 1);
    size_.cellWidthPx = config_.cellWidth;
    size_.cellHeightPx = config_.cellHeight;
    size_.widthPx = size_.columns * size_.cellWidthPx;
    size_.heightPx = size_.rows * size_.cellHeightPx;
    // One block for all slots; slot i starts at i * kSlotSize.
    ring_.buffers = std::make_unique<char[]>(kSlots * kSlotSize);
    // The screen's replies to queries reach the program only while answersQueries_ is set.
    // setRenderer() clears it, so that a query is not answered twice. The handler holds a bare
    // this, which is why the destructor removes it.
    screen_.setReplyHandler([this](const char* s, std::size_t n) {
        if (answersQueries_.load()) queueWrite(std::string(s, n));
    });
}

std::expected<std::shared_ptr<TerminalSurface>, std::string>
TerminalSurface::create(TerminalSurfaceConfig config, TerminalRuntime runtime) {
    std::shared_ptr<TerminalSurface> surface(new TerminalSurface(std::move(config), std::move(runtime)));
    // No thread or watch exists yet at this point, so a failed start only has to destroy the
    // surface.
    if (auto error = surface->spawn()) return std::unexpected(*error);
    // Must be in place before the reader starts, because noteReaderFinished() copies it from that
    // thread.
    surface->exit_ = std::make_shared<ExitState>();
    surface->exit_->surface = surface;
    // The watch owns this heap-held reference and deletes it through its destroy callback.
    auto* box = new std::shared_ptr<ExitState>(surface->exit_);
    g_child_watch_add_full(
        G_PRIORITY_DEFAULT, surface->childPID_,
        [](GPid pid, gint status, gpointer data) { childWatch(pid, status, data); }, box,
        [](gpointer data) { delete static_cast<std::shared_ptr<ExitState>*>(data); });
    // The threads start only once a shared_ptr owns the surface, since the reader calls
    // weak_from_this(). They can use a bare pointer because the destructor joins them.
    surface->writer_ = std::thread([raw = surface.get()] { raw->writerMain(); });
    surface->reader_ = std::thread([raw = surface.get()] { raw->readerMain(); });
    return surface;
}

// Returns nothing on success, otherwise the message for the caller. master_ and childPID_ are set
// only on success, so the failure paths close the master side themselves.
std::optional<std::string> TerminalSurface::spawn() {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return std::string("could not open a pseudo-terminal: ") + strerror(errno);
    char name[128] = {};
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
        // Saved first, because close() may change errno.
        std::string why = strerror(errno);
        close(m);
        return "could not prepare the pseudo-terminal: " + why;
    }
    ttyName_ = name;
    termios tio{};
    if (tcgetattr(m, &tio) == 0) {
        // With IUTF8 the kernel's line editing erases a whole UTF-8 character and not just its
        // last byte.
        tio.c_iflag |= IUTF8;
        tcsetattr(m, TCSANOW, &tio);
    }
    // Set before the child exists, so that the first size it asks for is already right. The pixel
    // fields are 16 bits wide, hence the cap at 65535.
    winsize ws{};
    ws.ws_col = size_.columns;
    ws.ws_row = size_.rows;
    ws.ws_xpixel = static_cast<unsigned short>(std::min<std::uint32_t>(size_.widthPx, 65535));
    ws.ws_ypixel = static_cast<unsigned short>(std::min<std::uint32_t>(size_.heightPx, 65535));
    ioctl(m, TIOCSWINSZ, &ws);

    // Everything the child needs is built before fork.
    std::vector<std::string> env;
    // Inherited variables that are set again below, or are unwanted, are left out of the copy.
    // NO_COLOR is held back here and in the configured variables as well.
    auto overridden = [&](std::string_view key) {
        if (key == "NO_COLOR" || key == "TERM" || key == "COLORTERM") return true;
        for (auto& [k, v] : config_.environment)
            if (k == key) return true;
        return false;
    };
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos || overridden(entry.substr(0, eq))) continue;
        env.emplace_back(entry);
    }
    env.emplace_back("TERM=xterm-256color");
    env.emplace_back("COLORTERM=truecolor");
    for (auto& [k, v] : config_.environment)
        if (k != "NO_COLOR" && !k.empty() && k.find('=') == std::string::npos) env.push_back(k + "=" + v);
    // These pointers lead into the strings of env, so env must not change from here on. The same
    // holds for argv and args.
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string program;
    std::vector<std::string> args;
    // Explicit arguments come first, then a command line run by /bin/sh, and with neither the
    // user's shell.
    if (!config_.arguments.empty() && !config_.arguments.front().empty()) {
        args = config_.arguments;
        program = resolveProgram(args.front());
    } else if (config_.command && !config_.command->empty()) {
        program = "/bin/sh";
        args = {"/bin/sh", "-c", *config_.command};
    } else {
        program = userShell();
        auto slash = program.rfind('/');
        // A leading dash in the program's own name asks for a login shell: /bin/bash is started as
        // "-bash".
        args = {"-" + program.substr(slash + 1)};
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string workingDirectory = config_.workingDirectory.empty() ? homeFolder() : config_.workingDirectory;
    std::string home = homeFolder();
    // Built now because the forked child must not allocate memory.
    std::string cdFailed = "orvane: cannot enter " + workingDirectory + ", starting in " + home + "\r\n";
    std::string execFailed = "orvane: cannot start " + program + ": ";

    // Non-blocking, so that terminate() cannot get stuck when it writes its wake-up byte.
    if (pipe2(quitPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(m);
        return std::string("could not create a pipe: ") + strerror(errno);
    }

    // posix_spawn starts the shell without copying this process's page tables (fork of a
    // large GUI process takes 10 ms and more, and leaves it copy-on-write faults to pay); a
    // folder it cannot enter or a program it cannot run takes the fork path below, which says
    // why inside the terminal.
    pid_t pid = -1;
    {
        posix_spawnattr_t attr;
        posix_spawn_file_actions_t actions;
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
        sigset_t none, all;
        // Blocked and ignored signals survive an exec, so the child gets an empty mask and default
        // actions in place of this process's settings.
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // Opened by the new session's leader, the terminal becomes its controlling terminal.
        posix_spawn_file_actions_addopen(&actions, 0, name, O_RDWR, 0);
        // The order of the actions matters: the terminal is opened as descriptor 0, copied to 1
        // and 2, and everything from 3 up is closed last.
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_adddup2(&actions, 0, 2);
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        // The value of pid is not reliable after a failure, so it is reset to lead into the fork
        // below.
        if (posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    if (pid <= 0) pid = fork();
    if (pid < 0) {
        std::string why = strerror(errno);
        close(m);
        return "could not start a process: " + why;
    }
    if (pid == 0) {
        // Repeats by hand what the spawn attributes asked for: signals, a new session, the
        // terminal on 0 to 2 and the other descriptors closed.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig)
            signal(sig, SIG_DFL);
        setsid();
        int s = open(name, O_RDWR);
        // Without the terminal there is nowhere to write a message, so only the exit code tells.
        if (s < 0) _exit(126);
        ioctl(s, TIOCSCTTY, 0);
        dup2(s, 0);
        dup2(s, 1);
        dup2(s, 2);
        // If the terminal was opened as 0, 1 or 2 it is itself one of the standard descriptors and
        // must stay open.
        if (s > 2) close(s);
        close_range(3, ~0U, 0);
        if (chdir(workingDirectory.c_str()) != 0) {
            writeAll(2, cdFailed.c_str());
            if (chdir(home.c_str()) != 0) chdir("/");
        }
        execve(program.c_str(), argv.data(), envp.data());
        // Kept before the writes below can replace it.
        int err = errno;
        writeAll(2, execFailed.c_str());
        writeAll(2, strerrordesc_np(err));
        writeAll(2, "\r\n");
        _exit(127);
    }
    master_ = m;
    childPID_ = pid;
    // Held until the child is reaped, so that the reader never sees a hang-up before the
    // child has opened its side.
    slaveKeep_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    return std::nullopt;
}

// The order matters: wake the threads, join them, and only then close the descriptors they use.
// Joining the reader covers the gatherer and the screen thread too, since readerMain() joins both
// before it returns.
TerminalSurface::~TerminalSurface() {
    terminate();
    {
        std::lock_guard l(writeLock_);
        writerStop_ = true;
    }
    writeReady_.notify_all();
    if (reader_.joinable()) reader_.join();
    if (writer_.joinable()) writer_.join();
    closeSlaveKeep();
    if (master_ >= 0) close(master_);
    {
        // A view may keep the screen's state after the surface: its answers have nowhere to go.
        std::lock_guard l(renderLock_);
        screen_.setReplyHandler(nullptr);
    }
    for (int fd : quitPipe_)
        if (fd >= 0) close(fd);
}

// Works once; later calls return at the exchange. It waits for nothing, so the threads may still
// be running when it returns.
void TerminalSurface::terminate() {
    if (terminated_.exchange(true)) return;
    if (childPID_ > 0) {
        // The child leads its own session, so its pid is also its process group's id and the
        // negative form reaches the whole group. The second call covers a forked child that has
        // not reached setsid() yet.
        kill(-childPID_, SIGHUP);
        kill(childPID_, SIGHUP);
    }
    // Wakes the gatherer from poll(); only the arrival of the byte counts, not its value.
    if (quitPipe_[1] >= 0) {
        char q = 'q';
        [[maybe_unused]] auto n = ::write(quitPipe_[1], &q, 1);
    }
    closeSlaveKeep();
    { std::lock_guard l(rendererLock_); }
    // Taking and releasing the lock after the flag is set closes a gap: a thread that tested the
    // flag just before is by then really waiting and gets this wake-up.
    rendererSpace_.notify_all();
    { std::lock_guard l(screenQueueLock_); }
    screenData_.notify_all();
    screenSpace_.notify_all();
    screenDrained_.notify_all();
    writeReady_.notify_all();
}

// The exchange lets exactly one caller close the descriptor, though the exit watch, terminate()
// and the destructor all come here.
void TerminalSurface::closeSlaveKeep() {
    int fd = slaveKeep_.exchange(-1);
    if (fd >= 0) close(fd);
}

// Has a value as soon as the child is reaped, which can be before the exit is announced.
std::optional<int> TerminalSurface::exitCode() const {
    if (exit_ && exit_->childDone) return exit_->code;
    return std::nullopt;
}

// ---- Reading ----

void TerminalSurface::readerMain() {
    pthread_setname_np(pthread_self(), "io-reader");
    // The gatherer reads until nothing is left, which needs reads that return at once. The writer
    // shares this open terminal, so its writes can report EAGAIN as well.
    int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) < 0) {
        ioLog().error("read thread exiting, pty fd must be non-blocking");
        // Reported on this early way out too, so that the reader's end still counts towards the
        // exit.
        noteReaderFinished();
        return;
    }
    if (pipe2(idlePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        ioLog().log(LogLevel::notice,
                    std::string("read thread failed to create idle pipe err=") + strerror(errno));
        // The reader can do without this pipe; the gatherer then relies on the short timeout of
        // its poll.
        idlePipe_[0] = idlePipe_[1] = -1;
    }
    gatherer_ = std::thread([this] { gatherMain(); });

    std::vector<TerminalEvent> events;
    while (true) {
        int slot;
        std::size_t length;
        {
            std::unique_lock l(ring_.lock);
            ring_.data.wait(l, [&] { return ring_.filled > 0 || ring_.finished; });
            // Tests the count and not finished, so slots filled before the end are still handled.
            if (ring_.filled == 0) break;
            slot = ring_.readIndex;
            length = static_cast<std::size_t>(ring_.lengths[slot]);
        }
        // Read without the lock: the slot still counts as filled, so the gatherer cannot write to
        // it until the count drops below.
        const char* buffer = ring_.buffers.get() + slot * kSlotSize;
        // The position of the chunk's first byte in the whole output: after a first chunk of 100
        // bytes at 0, the next one gets 100.
        std::uint64_t offset = bytesRead_.fetch_add(length);
        {
            DataCallback data;
            void* dataUser;
            DataOffsetCallback withOffset;
            void* offsetUser;
            {
                // The callbacks are copied under the lock and called outside it, so a callback may
                // replace itself without a deadlock. One that was just replaced can still run for
                // the current chunk.
                std::lock_guard l(tapLock_);
                data = dataCallback_;
                dataUser = dataUserdata_;
                withOffset = offsetCallback_;
                offsetUser = offsetUserdata_;
            }
            if (data) data(dataUser, buffer, length);
            if (withOffset) withOffset(offsetUser, buffer, length, offset);
        }
        // The scanner belongs to this thread. The paste mode is copied to an atomic because text()
        // reads it from its caller's thread.
        scanner_.feed(buffer, length, events);
        bracketedPaste_.store(scanner_.bracketedPaste());
        if (!events.empty()) deliverEvents(events);
        // The slot is about to be reused, so the screen gets a copy of its own, shared by pointer.
        auto chunk = std::make_shared<const std::string>(buffer, length);
        if (config_.keepsScreen) {
            queueForScreen(chunk);
        } else {
            std::lock_guard l(renderLock_);
            bytesProcessed_ += length;
        }

        // Hand the same bytes to the drawing widget, never more than its window ahead. Chunks
        // that arrive while the main thread has not fed the last ones join them.
        {
            std::unique_lock l(rendererLock_);
            if (renderer_) {
                // Here a slow widget holds back the program: the reader stops, the ring fills, the
                // gatherer stops reading and the child's writes block. rendererConsumed() lets it
                // go on. The amount is tested before this chunk is added.
                rendererSpace_.wait(l, [&] {
                    return !renderer_ || terminated_.load() || rendererInFlight_ < rendererWindow_;
                });
                if (renderer_ && !terminated_.load()) {
                    rendererInFlight_ += length;
                    rendererPending_.append(*chunk);
                    // At most one task waits on the main queue; later chunks only append to the
                    // pending text until it runs.
                    if (!rendererPosted_) {
                        rendererPosted_ = true;
                        std::weak_ptr<TerminalSurface> weak = weak_from_this();
                        MainQueue::async([weak] {
                            auto self = weak.lock();
                            if (!self) return;
                            RendererSink sink;
                            std::shared_ptr<const std::string> batch;
                            {
                                std::lock_guard g(self->rendererLock_);
                                // Cleared before the return below, so that output for a later
                                // widget can post a new task.
                                self->rendererPosted_ = false;
                                // What waits belongs to the current widget: a new one starts empty.
                                if (!self->renderer_) return;
                                batch =
                                    std::make_shared<const std::string>(std::move(self->rendererPending_));
                                self->rendererPending_.clear();
                                // Copied so that the call happens outside the lock, which
                                // rendererConsumed() also takes.
                                sink = self->renderer_;
                            }
                            if (!batch->empty()) sink(batch);
                        });
                    }
                }
            }
        }

        bool signalIdle = false;
        {
            // The slot is given back only now, after its last use. Count and idleWanted are read
            // under one lock, so a gatherer that asked to be told is not missed.
            std::lock_guard l(ring_.lock);
            ring_.readIndex = (ring_.readIndex + 1) % kSlots;
            --ring_.filled;
            signalIdle = ring_.filled == 0 && ring_.idleWanted;
        }
        ring_.space.notify_one();
        if (signalIdle && idlePipe_[1] >= 0) {
            char i = 'i';
            [[maybe_unused]] auto n = ::write(idlePipe_[1], &i, 1);
        }
    }
    // The gatherer polls the idle pipe, so it has to end before the pipe is closed.
    if (gatherer_.joinable()) gatherer_.join();
    for (int& fd : idlePipe_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    // The exit is reported once the screen holds all the output.
    closeScreenQueue();
    if (screenThread_.joinable()) screenThread_.join();
    noteReaderFinished();
}

void TerminalSurface::queueForScreen(std::shared_ptr<const std::string> chunk) {
    std::unique_lock l(screenQueueLock_);
    // Started with the first chunk, so a surface that keeps no screen has no such thread. Only the
    // reader comes here, so two starts cannot race.
    if (!screenThread_.joinable()) screenThread_ = std::thread([this] { screenMain(); });
    screenSpace_.wait(l, [&] {
        // An empty backlog admits a chunk of any size; without that, one larger than the limit
        // would wait forever.
        return terminated_.load() || screenBacklog_ == 0 || screenBacklog_ + chunk->size() <= kScreenBacklog;
    });
    if (terminated_.load()) return;
    screenBacklog_ += chunk->size();
    // A running total that never goes down, unlike the backlog. waitForScreen() compares it with
    // screenDone_.
    screenQueued_ += chunk->size();
    screenQueue_.push_back(std::move(chunk));
    l.unlock();
    screenData_.notify_one();
}

// Closing does not discard anything: screenMain() works off the queued chunks and returns when the
// queue is empty.
void TerminalSurface::closeScreenQueue() {
    {
        std::lock_guard l(screenQueueLock_);
        screenClosed_ = true;
    }
    screenData_.notify_all();
    screenSpace_.notify_all();
    screenDrained_.notify_all();
}

void TerminalSurface::screenMain() {
    pthread_setname_np(pthread_self(), "io-screen");
    while (true) {
        std::shared_ptr<const std::string> chunk;
        {
            std::unique_lock l(screenQueueLock_);
            screenData_.wait(l, [&] { return !screenQueue_.empty() || screenClosed_ || terminated_.load(); });
            // A terminated surface drops what is left; nobody reads its screen any more.
            if (terminated_.load() || screenQueue_.empty()) return;
            chunk = std::move(screenQueue_.front());
            screenQueue_.pop_front();
        }
        {
            // Parsing holds the screen's lock but not the queue's, so the reader can go on
            // queueing. The byte count changes under the same lock as the screen, which keeps the
            // two in step for snapshotVT().
            std::lock_guard l(renderLock_);
            screen_.write(chunk->data(), chunk->size());
            bytesProcessed_ += chunk->size();
        }
        screen_.shared()->parsed();
        {
            std::lock_guard l(screenQueueLock_);
            // Lowered only after parsing, so the backlog includes the chunk in work.
            screenBacklog_ -= chunk->size();
            screenDone_ += chunk->size();
        }
        screenSpace_.notify_one();
        screenDrained_.notify_all();
    }
}

// Waits until what was queued at the time of the call is parsed; later output does not prolong it.
// After 200 ms it gives up, and the caller reads the screen as it stands. Call it without
// renderLock_, which the screen thread needs to make progress.
void TerminalSurface::waitForScreen() {
    std::unique_lock l(screenQueueLock_);
    auto target = screenQueued_;
    screenDrained_.wait_for(l, std::chrono::milliseconds(200), [&] {
        return screenDone_ >= target || (screenClosed_ && screenQueue_.empty()) || terminated_.load();
    });
}

void TerminalSurface::gatherMain() {
    pthread_setname_np(pthread_self(), "io-gather");
    const int fd = master_;
    bool finish = false;
    // Sleeps until there is output. The quit pipe is looked at first, so steady output cannot
    // delay the end, and readable bytes come before a hang-up, so the last output is still read.
    auto plainWait = [&]() -> bool { // false: finish
        while (true) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {quitPipe_[0], POLLIN, 0}};
            int r = poll(fds, 2, -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                ioLog().log(LogLevel::notice,
                            std::string("poll failed on read thread, exiting early err=") + strerror(errno));
                return false;
            }
            if (fds[1].revents & POLLIN) {
                ioLog().info("read thread got quit signal");
                return false;
            }
            if (fds[0].revents & POLLIN) return true;
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                ioLog().info("pty fd closed, read thread exiting");
                return false;
            }
        }
    };

    while (!finish) {
        int slot;
        {
            std::unique_lock l(ring_.lock);
            // Only this thread fills slots, so the slot found here stays free after the lock is
            // released.
            ring_.space.wait(l, [&] { return ring_.filled < kSlots; });
            slot = ring_.writeIndex;
        }
        char* buffer = ring_.buffers.get() + slot * kSlotSize;
        std::size_t fill = 0;
        int retries = 0;
        std::uint64_t waitBegan = 0;
        bool handOver = false;
        bool goPlainWait = false;
        // Gathers several reads into one slot, so that heavy output travels in few large chunks
        // while small output goes on at once.
        while (!handOver && !goPlainWait) {
            ssize_t n = ::read(fd, buffer + fill, kSlotSize - fill);
            if (n > 0) {
                retries = 0;
                fill += static_cast<std::size_t>(n);
                if (fill == kSlotSize) handOver = true;
                continue;
            }
            if (n == 0) {
                if (fill == 0)
                    goPlainWait = true;
                else
                    handOver = true;
                continue;
            }
            int err = errno;
            if (err == EINTR) continue;
            // Linux reports EIO on the master once no process holds the other side open, so this
            // is the usual end. Bytes already in the slot are still handed over.
            if (err == EIO || err == EBADF) {
                ioLog().info("io gather exiting");
                handOver = true;
                finish = true;
                continue;
            }
            if (err != EAGAIN && err != EWOULDBLOCK) {
                ioLog().error("io gather error err={}", strerror(err));
                handOver = true;
                finish = true;
                continue;
            }
            // Less than 1024 bytes looks like interactive output, such as an echoed key, and is
            // not held back to gather more.
            if (fill < 1024) {
                if (fill == 0)
                    goPlainWait = true;
                else
                    handOver = true;
                continue;
            }
            // Up to 16 immediate retries come first, since a busy program often has the next bytes
            // ready sooner than a poll would return.
            if (retries < 16) {
                ++retries;
                continue;
            }
            std::uint64_t now = monotonicNanos();
            // Limits the holding back to about 3 ms, counted from the first wait for this slot.
            // More bytes arriving do not restart it.
            if (waitBegan != 0 && now - waitBegan >= 3'000'000) {
                handOver = true;
                continue;
            }
            if (waitBegan == 0) waitBegan = now;
            // Wait for the reader to become free, or for more bytes.
            {
                std::unique_lock l(ring_.lock);
                // With an idle reader, waiting would only add delay. The wish to be told is set
                // under the same lock as this test, so the reader cannot become idle unnoticed in
                // between.
                if (ring_.filled == 0) {
                    handOver = true;
                    continue;
                }
                ring_.idleWanted = true;
            }
            pollfd fds[3] = {{fd, POLLIN, 0}, {quitPipe_[0], POLLIN, 0}, {idlePipe_[0], POLLIN, 0}};
            // Waits at most 1 ms; the third entry is left out when the idle pipe could not be
            // made.
            int r = poll(fds, idlePipe_[0] >= 0 ? 3 : 2, 1);
            {
                std::lock_guard l(ring_.lock);
                ring_.idleWanted = false;
            }
            if (r < 0) {
                ioLog().log(LogLevel::notice, std::string("bridge poll failed err=") + strerror(errno));
                handOver = true;
            } else if (r == 0) {
                handOver = true;
            } else if (fds[1].revents & POLLIN) {
                ioLog().info("read thread got quit signal");
                handOver = true;
                finish = true;
            } else if (idlePipe_[0] >= 0 && (fds[2].revents & POLLIN)) {
                char drain[16];
                // Empties the pipe, so that bytes left over from this wait do not end the next one
                // early. A short read means it is empty.
                while (::read(idlePipe_[0], drain, sizeof drain) == static_cast<ssize_t>(sizeof drain)) {
                }
                handOver = true;
            } else if (fds[0].revents & POLLIN) {
                retries = 0; // keep filling the same slot
            } else {
                handOver = true;
            }
        }
        if (handOver && fill > 0) {
            {
                // The length is stored before the count goes up, both under the lock, so the
                // reader sees a slot only when it is complete.
                std::lock_guard l(ring_.lock);
                ring_.lengths[slot] = fill;
                ring_.writeIndex = (ring_.writeIndex + 1) % kSlots;
                ++ring_.filled;
            }
            ring_.data.notify_one();
            if (finish) break;
            // A full slot suggests that more is waiting, so reading goes on without a poll.
            if (fill == kSlotSize) continue;
        }
        if (finish) break;
        if (!plainWait()) break;
    }
    {
        // Set after the last slot is published, so the reader works through the rest before it
        // stops.
        std::lock_guard l(ring_.lock);
        ring_.finished = true;
    }
    ring_.data.notify_all();
}

// Runs on the reader thread, and so do the runtime's callbacks called from here. Status queries
// are answered whether or not a widget is attached. The vector is emptied at the end because the
// reader uses it again for the next chunk.
void TerminalSurface::deliverEvents(std::vector<TerminalEvent>& events) {
    for (auto& e : events) {
        if (e.kind == TerminalEvent::Kind::programStatusQuery) {
            queueWrite(e.text); // the terminal's own answer
        } else if (e.kind == TerminalEvent::Kind::clipboardRead) {
            if (runtime_.clipboardRead) runtime_.clipboardRead(*this, e.text);
        } else if (runtime_.event) {
            runtime_.event(*this, e);
        }
    }
    events.clear();
}

// ---- Exit ----

void TerminalSurface::childWatch(pid_t, int status, void* data) {
    // A reference of its own, so the state stays alive through this call.
    auto state = *static_cast<std::shared_ptr<ExitState>*>(data);
    state->childDone = true;
    if (WIFEXITED(status))
        state->code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        state->code = 128 + WTERMSIG(status);
    auto surface = state->surface.lock();
    if (!surface) return;
    // With the kept descriptor closed, the reader can see the hang-up after the remaining output.
    surface->closeSlaveKeep();
    if (state->readerDone) {
        surface->maybeAnnounceExit();
    } else {
        // A grandchild may keep the terminal open; the exit is still reported.
        std::weak_ptr<TerminalSurface> weak = surface;
        state->fallback = MainQueue::after(0.5, [weak] {
            if (auto s = weak.lock()) s->maybeAnnounceExit();
        });
    }
}

// Called on the reader thread. The flag is set on the main queue, where the rest of the exit state
// is changed, and the surface is held weakly so that the task does not prolong its life.
void TerminalSurface::noteReaderFinished() {
    std::weak_ptr<TerminalSurface> weak = weak_from_this();
    auto state = exit_;
    MainQueue::async([weak, state] {
        if (!state) return;
        state->readerDone = true;
        if (auto s = weak.lock(); s && state->childDone) s->maybeAnnounceExit();
    });
}

// Reached from the exit watch, the reader's last task and the fallback timer. The first call after
// the child is reaped wins, and it cancels the timer.
void TerminalSurface::maybeAnnounceExit() {
    if (!exit_ || exit_->announced || !exit_->childDone) return;
    exit_->announced = true;
    exit_->fallback.cancel();
    // A surface that was terminated on purpose does not report the exit.
    if (terminated_.load()) return;
    if (runtime_.childExited) runtime_.childExited(*this, exit_->code);
}

// ---- Writing ----

void TerminalSurface::queueWrite(std::string bytes) {
    // Only queues, so no caller waits for the program to read its input. Strings are written in
    // the order in which they were queued.
    if (bytes.empty()) return;
    {
        std::lock_guard l(writeLock_);
        writes_.push_back(std::move(bytes));
    }
    writeReady_.notify_one();
}

// As the only writer, this thread finishes one string before it takes the next, so typed input and
// replies do not mix in mid-sequence. Input still queued at the end is dropped.
void TerminalSurface::writerMain() {
    pthread_setname_np(pthread_self(), "io-writer");
    while (true) {
        std::string next;
        {
            std::unique_lock l(writeLock_);
            writeReady_.wait(l, [&] { return writerStop_ || terminated_.load() || !writes_.empty(); });
            if (writerStop_ || terminated_.load()) return;
            next = std::move(writes_.front());
            writes_.pop_front();
        }
        std::size_t done = 0;
        while (done < next.size()) {
            ssize_t n = ::write(master_, next.data() + done, next.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // terminate() cannot wake this poll, so the flag is tested again at least every
                // 100 ms.
                if (terminated_.load()) return;
                pollfd p{master_, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            break; // the child side is gone
        }
    }
}

// Sends the bytes as they are, whereas text() treats them as a paste.
void TerminalSurface::sendInputRaw(const char* bytes, std::size_t count) {
    if (count == 0 || terminated_.load()) return;
    queueWrite(std::string(bytes, count));
}

void TerminalSurface::text(const char* bytes, std::size_t count) {
    if (count == 0 || terminated_.load()) return;
    std::string body(bytes, count);
    if (bracketedPaste_.load()) {
        // A pasted end marker would let the text escape the bracket and run.
        for (const char* marker : {"\x1b[201~", "\x1b[200~"}) {
            // Both markers are six bytes long, ESC and five characters, which is the length erased
            // below.
            std::size_t at;
            while ((at = body.find(marker)) != std::string::npos)
                body.erase(at, 6);
        }
        body = "\x1b[200~" + body + "\x1b[201~";
    }
    queueWrite(std::move(body));
}

// Sent outside paste brackets, so a program that uses them takes it as the Return key and not as
// pasted text. False means that nothing was sent.
bool TerminalSurface::pressReturn() {
    if (terminated_.load()) return false;
    queueWrite("\r");
    return true;
}

// ---- Taps and renderer ----

void TerminalSurface::setDataCallback(DataCallback callback, void* userdata) {
    // Function and userdata change under one lock, so the reader cannot combine an old one with a
    // new one.
    std::lock_guard l(tapLock_);
    dataCallback_ = callback;
    dataUserdata_ = userdata;
}

void TerminalSurface::setDataOffsetCallback(DataOffsetCallback callback, void* userdata) {
    std::lock_guard l(tapLock_);
    offsetCallback_ = callback;
    offsetUserdata_ = userdata;
}

// Counts what the screen has parsed, or what the reader has handled when no screen is kept. It can
// lag behind the bytes already read.
std::uint64_t TerminalSurface::bytesProcessed() const {
    std::lock_guard l(renderLock_);
    return bytesProcessed_;
}

void TerminalSurface::setRenderer(RendererSink sink, std::size_t window) {
    {
        std::lock_guard l(rendererLock_);
        renderer_ = std::move(sink);
        // At least one slot wide, so a small window still lets a full chunk through.
        rendererWindow_ = std::max<std::size_t>(window, kSlotSize);
        // What the previous widget had not yet confirmed is forgotten; otherwise it would use up
        // the new widget's window.
        rendererInFlight_ = 0;
        rendererPending_.clear();
        ++rendererGeneration_;
    }
    // The widget answers the program's queries from now on, until clearRenderer() gives that back
    // to the screen.
    answersQueries_.store(false);
    rendererSpace_.notify_all();
}

void TerminalSurface::clearRenderer() {
    {
        std::lock_guard l(rendererLock_);
        renderer_ = nullptr;
        rendererInFlight_ = 0;
        rendererPending_.clear();
        ++rendererGeneration_;
    }
    answersQueries_.store(true);
    rendererSpace_.notify_all();
}

void TerminalSurface::rendererConsumed(std::size_t bytes) {
    {
        std::lock_guard l(rendererLock_);
        // Capped because a late report from an earlier widget can exceed the amount in flight.
        // With 100 in flight, a report of 300 gives 0 and not a huge unsigned number.
        rendererInFlight_ -= std::min(bytes, rendererInFlight_);
    }
    rendererSpace_.notify_all();
}

// ---- Size and reads ----

void TerminalSurface::setSize(std::uint16_t cols, std::uint16_t rows, std::uint32_t cellWidthPx,
                              std::uint32_t cellHeightPx) {
    cols = std::max<std::uint16_t>(cols, 1);
    rows = std::max<std::uint16_t>(rows, 1);
    {
        std::lock_guard l(renderLock_);
        // The screen changes before the terminal does, so what the program redraws for the new
        // size meets a screen that already has it.
        screen_.resize(rows, cols);
        size_.columns = cols;
        size_.rows = rows;
        // Zero means the cell size is not known or not changed, and the last one stays.
        if (cellWidthPx) size_.cellWidthPx = cellWidthPx;
        if (cellHeightPx) size_.cellHeightPx = cellHeightPx;
        size_.widthPx = cols * size_.cellWidthPx;
        size_.heightPx = rows * size_.cellHeightPx;
    }
    winsize ws{};
    ws.ws_col = cols;
    ws.ws_row = rows;
    ws.ws_xpixel = static_cast<unsigned short>(std::min<std::uint32_t>(cols * size_.cellWidthPx, 65535));
    ws.ws_ypixel = static_cast<unsigned short>(std::min<std::uint32_t>(rows * size_.cellHeightPx, 65535));
    // The kernel tells the foreground programs of a changed size with SIGWINCH.
    if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

SurfaceSize TerminalSurface::size() const {
    std::lock_guard l(renderLock_);
    return size_;
}

// Waits for queued output first, so text printed just before the call is normally included. A
// blank screen gives no value and not an empty string.
std::optional<std::string> TerminalSurface::readText(TextRegion region) {
    waitForScreen();
    std::string text;
    {
        std::lock_guard l(renderLock_);
        text = region == TextRegion::viewport ? screen_.viewportText() : screen_.screenText();
    }
    trimTrailingBlankLines(text);
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> TerminalSurface::readTextStyled(TextRegion region) {
    waitForScreen();
    std::string text;
    {
        std::lock_guard l(renderLock_);
        text = region == TextRegion::viewport ? screen_.viewportTextStyled() : screen_.screenTextStyled();
    }
    trimTrailingBlankLines(text);
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<VTSnapshotText> TerminalSurface::snapshotVT(std::uint32_t historyRows) {
    waitForScreen();
    std::lock_guard l(renderLock_);
    VTSnapshotText snap;
    snap.data = screen_.snapshotVT(historyRows);
    // Text and count come from under one lock, so they belong together. A listener with offsets
    // can join on: with 500 processed, a chunk of 100 bytes at offset 450 has its first 50 in the
    // snapshot.
    snap.processed = bytesProcessed_;
    snap.cols = static_cast<std::uint16_t>(screen_.cols());
    snap.rows = static_cast<std::uint16_t>(screen_.rows());
    return snap;
}

// Column first, then row.
std::pair<std::uint16_t, std::uint16_t> TerminalSurface::cursor() {
    waitForScreen();
    std::lock_guard l(renderLock_);
    auto [col, row] = screen_.cursor();
    return {static_cast<std::uint16_t>(col), static_cast<std::uint16_t>(row)};
}

// Gives the id of the foreground process group, which is the pid of the process that leads it.
// Zero stands for no terminal or no such group.
pid_t TerminalSurface::foregroundPID() const {
    if (master_ < 0) return 0;
    pid_t pgid = tcgetpgrp(master_);
    return pgid > 0 ? pgid : 0;
}

} // namespace orvane
