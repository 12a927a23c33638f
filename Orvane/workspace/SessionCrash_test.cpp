/*
 * Checks the session store against real processes by starting a helper program, reading its stdout
 * through a pipe and killing it with SIGKILL. One test kills a writer again and again and compares
 * the last number it printed with what a new store loads from the same directory. The other lets a
 * helper hold a window's lock while this process tries to claim it. In both, the helper's output
 * is the signal that a step has finished, so it must be read before the kill or the claim.
 */
#include "workspace/WindowSessionStore.h"

#include "AtomicFileWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
namespace fs = std::filesystem;

extern char** environ;

namespace {

// The caller owns both parts: it must reap pid and close out, the read end of the child's stdout.
// A pid of -1 means nothing was started.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

// Both pipe ends are close-on-exec, so the helper inherits neither. The dup2 action gives it the
// write end as descriptor 1, a duplicate that stays open across exec.
Child spawnHelper(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    std::string program = ORVANE_SESSION_HELPER;
    argv.push_back(program.data());
    // argv needs writable char pointers, so the arguments are copied first. The copy is not
    // resized afterwards and lives past the spawn call, which keeps the pointers valid.
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // With the parent's write end closed, the child's stdout is the last one, so reading reaches
    // end of file once the child is dead.
    c.out = fds[0];
    return c;
}

// Reads what is there (waiting up to timeoutMs for the first bytes).
std::string readSome(int fd, int timeoutMs) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    // Only the first wait uses timeoutMs; after that the poll returns at once and the loop drains
    // what is there. At end of file read() gives 0 and ends the loop, so an empty result means
    // either a timeout or a closed pipe.
    while (::poll(&p, 1, got.empty() ? timeoutMs : 0) > 0) {
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Takes the last complete line: "12\n13\n1" gives 13. Text without a line feed gives previous.
long lastNumber(const std::string& text, long previous) {
    long last = previous;
    std::size_t start = 0;
    while (true) {
        auto nl = text.find('\n', start);
        if (nl == std::string::npos) break; // a half-written number was never acknowledged
        last = std::stol(text.substr(start, nl - start));
        start = nl + 1;
    }
    return last;
}

struct TempRoot {
    fs::path path;
    TempRoot() {
        char templ[] = "/tmp/orvane-crash-XXXXXX";
        path = ::mkdtemp(templ);
    }
    ~TempRoot() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

} // namespace

// Each round starts a helper on the same window, waits for its first number, lets it run for 0 to
// 40 ms more and kills it at that random point.
TEST(SessionCrash, EveryAcknowledgedChangeSurvivesSIGKILL) {
    TempRoot root;
    auto windows = root.path / "windows";
    auto id = UUID::random();
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> delay(0, 40);
    long acknowledged = 0;
    constexpr int kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
        auto child = spawnHelper({"crash-loop", windows.string(), id.uuidString()});
        ASSERT_GT(child.pid, 0);
        std::string acks = readSome(child.out, 30000); // the first change of this round
        ASSERT_FALSE(acks.empty()) << "helper made no progress in round " << round;
        ::usleep(static_cast<useconds_t>(delay(rng) * 1000));
        ::kill(child.pid, SIGKILL);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        // Proves the helper died from the signal; an exit with an error code of its own would fail
        // here.
        ASSERT_TRUE(WIFSIGNALED(status));
        // Whatever it printed before dying was acknowledged before the kill.
        for (std::string more; !(more = readSome(child.out, 0)).empty();)
            acks += more;
        ::close(child.out);
        long last = lastNumber(acks, acknowledged);
        ASSERT_GE(last, acknowledged);
        acknowledged = last;

        // A new store on the same directory has to rebuild the state from what the killed helper
        // left on disk.
        WindowSessionStore reader({windows, "boot-test", "orvane-reader", 60, false});
        auto state = reader.load(id);
        ASSERT_TRUE(state) << "round " << round << ": snapshot plus log did not read back";
        ASSERT_EQ(state->tabs.size(), 6u);
        EXPECT_TRUE(state->unreadableTabs.empty());
        long restored = std::stol(state->tabs[0].activeWorkspaceName.value());
        // More than was acknowledged is allowed, because the kill can fall between the append and
        // the print: 6 may be restored when 5 was the last number read.
        ASSERT_GE(restored, acknowledged) << "round " << round << ": an acknowledged change was lost";
        ASSERT_EQ(state->tabs[1].splitTree->second->paneName, "pane\nwith a line feed");
        // The next helper counts on from the restored number, so that becomes the new lower limit.
        acknowledged = restored;
    }
    EXPECT_GT(acknowledged, kRounds);
}

// The holder has its own instance ID, so the refused claim can be checked to name that process and
// not this one.
TEST(SessionCrash, ALiveOwnerInAnotherProcessStopsASecondWriter) {
    TempRoot root;
    auto windows = root.path / "windows";
    auto id = UUID::random();
    auto holder = spawnHelper({"hold-lock", windows.string(), id.uuidString(), "orvane-holder"});
    ASSERT_GT(holder.pid, 0);
    // Waiting for this line ensures that the holder has its lock before the claim below is tried.
    ASSERT_EQ(readSome(holder.out, 30000), "locked\n");
    auto lockPath = windows / id.uuidString() / "owner.lock";
    auto before = readWholeFile(lockPath);

    WindowSessionStore store({windows, "boot-test", "orvane-test", 60, false});
    auto claim = store.claimLock(id);
    ASSERT_FALSE(claim);
    EXPECT_EQ(claim.error().kind, WindowSessionStore::LockError::Kind::ownedByLiveProcess);
    EXPECT_EQ(claim.error().pid, holder.pid);
    EXPECT_EQ(claim.error().instanceID, "orvane-holder");
    // A refused claim must leave the owner's record byte for byte as it was.
    EXPECT_EQ(readWholeFile(lockPath), before);

    // Killed, its kernel lock goes with it and the window can be taken over.
    ::kill(holder.pid, SIGKILL);
    ::waitpid(holder.pid, nullptr, 0);
    ::close(holder.out);
    // waitpid() has returned by now, so the holder is gone and the claim must succeed and record
    // this process as the owner.
    EXPECT_TRUE(store.claimLock(id));
    EXPECT_EQ(WindowSessionStore::OwnerLock::decode(readWholeFile(lockPath).value())->pid, ::getpid());
}
