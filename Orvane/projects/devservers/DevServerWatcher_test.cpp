/*
 * Runs the watcher against real child processes: Python web servers, a socket that listens but
 * never answers, and an idle sleep. A test hands the watcher a pane holding a pid, then runs the
 * main loop, since the timer and the published lists live on the main thread. The expectations
 * read servers() and scansStarted(). Address parsing is tested on plain strings, without
 * processes.
 */
#include "projects/devservers/DevServerWatcher.h"

#include "platform/MainLoopTestHelper.h"

#include <gtest/gtest.h>

#include <csignal>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
using namespace orvane;

namespace {

// Binding to port 0 lets the kernel pick an unused port, and getsockname reads back which one. The
// socket is closed again so that the spawned server can bind the number; nothing reserves it after
// the return.
int freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Takes the arguments by value because argv needs writable char pointers into strings that live
// through the call. The list must end in a null pointer.
pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Starting at 0 lets a caller's ASSERT_GT notice a spawn that wrote no pid.
    pid_t pid = 0;
    posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    return pid;
}

// A pane whose foreground process is a given child of this process.
struct Pane : DevServerSource {
    UUID id = UUID::random();
    pid_t pid;
    std::string text;
    explicit Pane(pid_t p) : pid(p) {}
    UUID sessionID() const override { return id; }
    std::optional<pid_t> foregroundPID() const override { return pid; }
    std::optional<std::string> historyText(std::size_t) const override { return text; }
};

} // namespace

TEST(DevServerWatcher, FindsAPythonHttpServerAndStopsIt) {
    int web = freePort();
    int other = freePort();
    // The pane's shell runs the server, as when a user types the command.
    pid_t shell = spawn({"sh", "-c", "python3 -m http.server " + std::to_string(web) + " --bind 127.0.0.1; exec sleep 60"});
    // A listener that is no web server: nothing answers HTTP on it.
    pid_t silent = spawn({"python3", "-c",
                          "import socket,time\ns=socket.socket()\ns.bind(('127.0.0.1'," + std::to_string(other) +
                              "))\ns.listen()\ntime.sleep(60)"});
    ASSERT_GT(shell, 0);
    DevServerWatcher watcher;
    watcher.pollInterval = 0.2;
    auto pane = std::make_shared<Pane>(shell);
    auto quiet = std::make_shared<Pane>(silent);
    // The watcher keeps only weak pointers, so the test's shared pointers are what keeps both
    // panes alive.
    watcher.registerSession(pane);
    watcher.registerSession(quiet);
    ASSERT_TRUE(runMainLoopUntil([&] { return watcher.servers().contains(pane->id); }, 15));
    const auto& found = watcher.servers().at(pane->id);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].port, web);
    EXPECT_EQ(found[0].scheme, "http");
    EXPECT_EQ(found[0].url(), "http://localhost:" + std::to_string(web) + "/");
    runMainLoopFor(1.0);
    EXPECT_FALSE(watcher.servers().contains(quiet->id)) << "a port that speaks no HTTP is never listed";

    // Copied now, because the list entry goes away once the server has stopped.
    pid_t server = found[0].pid;
    EXPECT_NE(server, shell);
    watcher.stop(found[0]);
    // Signal 0 only asks whether the pid exists. An unreaped child would still count, but the
    // shell waits for python3 before it execs sleep under its own pid.
    ASSERT_TRUE(runMainLoopUntil([&] { return ::kill(server, 0) != 0; }, 5)) << "the server got SIGINT";
    EXPECT_EQ(::kill(shell, 0), 0) << "the pane's shell stays";
    ASSERT_TRUE(runMainLoopUntil([&] { return !watcher.servers().contains(pane->id); }, 5));
    ::kill(shell, SIGKILL);
    ::waitpid(shell, nullptr, 0);
    ::kill(silent, SIGKILL);
    ::waitpid(silent, nullptr, 0);
}

TEST(DevServerWatcher, PrintedAddressesAndShowing) {
    // Port 3000 must not match as the beginning of 30001.
    EXPECT_FALSE(DevServerWatcher::printsAddress(3000, "Local: http://localhost:30001/"));
    EXPECT_TRUE(DevServerWatcher::printsAddress(3000, "Local: http://localhost:3000"));
    // Of two addresses for the port the later one wins, and the ";" after it is not part of the
    // path.
    EXPECT_EQ(DevServerWatcher::path(3000, "at http://localhost:3000/app/. and http://127.0.0.1:3000/docs;"),
              std::optional<std::string>("/docs"));
    EXPECT_EQ(DevServerWatcher::path(3000, "http://localhost:3000/"), std::nullopt);
    DevServerWatcher::Server s{443, "https", "/", 1};
    // The URL names no port, so https implies 443; the host is compared without regard to case.
    EXPECT_TRUE(DevServerWatcher::isShowing(s, "https://LOCALHOST/x"));
    EXPECT_FALSE(DevServerWatcher::isShowing(s, "https://example.org/"));
    EXPECT_FALSE(DevServerProbe::status("http://example.org/")) << "only loopback is probed";
}

TEST(DevServerWatcher, ScansThinOutWhileNothingListensAndResumeWhenAPaneRunsSomethingNew) {
    pid_t idle = spawn({"sleep", "60"});
    ASSERT_GT(idle, 0);
    DevServerWatcher watcher;
    watcher.pollInterval = 0.05;
    auto pane = std::make_shared<Pane>(idle);
    watcher.registerSession(pane);
    runMainLoopFor(2.0);
    // About 40 ticks; scanning at every one would read the process table 40 times.
    int quietScans = watcher.scansStarted();
    EXPECT_GE(quietScans, 3);
    EXPECT_LE(quietScans, 15);

    // The pane starts a server: its foreground process changes, so the next tick scans.
    int web = freePort();
    pid_t server = spawn({"python3", "-m", "http.server", std::to_string(web), "--bind", "127.0.0.1"});
    // Gives Python time to listen before the pane points at it, so the scan set off by the change
    // finds the port.
    runMainLoopFor(1.0);
    pane->pid = server;
    ASSERT_TRUE(runMainLoopUntil([&] { return watcher.servers().contains(pane->id); }, 3))
        << "a changed foreground is scanned without waiting out the back-off";
    EXPECT_EQ(watcher.servers().at(pane->id)[0].port, web);
    int listeningScans = watcher.scansStarted();
    runMainLoopFor(0.5);
    // Half a second holds about 10 ticks of 0.05 s; asking for 5 leaves room for slow scans.
    EXPECT_GE(watcher.scansStarted() - listeningScans, 5) << "a pane with a listener is scanned at every tick";
    for (pid_t p : {idle, server}) {
        ::kill(p, SIGKILL);
        ::waitpid(p, nullptr, 0);
    }
}
