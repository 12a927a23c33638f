/*
 * Runs real child programs through PtyHost and checks their output, exit status, environment,
 * window size and hang-up. PaneRun supplies the three callbacks: output is appended under a mutex,
 * posted jobs go into a queue, and the exit callback records the status with a snapshot of the
 * output so far. The test thread plays the main thread, so posted jobs run only while a test is
 * inside until() or exited(). Tests therefore wait first and read the results afterwards.
 */
#include "pty/PtyHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>

using namespace orvane::canvas;
using namespace std::chrono_literals;

namespace {

// A pane's program with what it printed and how it ended, delivered like the main thread would.
struct PaneRun {
    std::mutex lock;
    std::condition_variable cv;
    std::string output;
    // The outer optional is empty until the exit callback has run; the inner one is empty when the
    // program ended but its status is unknown.
    std::optional<std::optional<int>> exit;
    std::string outputAtExit;
    int exits = 0;
    std::deque<std::function<void()>> mainQueue;
    std::unique_ptr<PtyHost> host;
    std::chrono::milliseconds slowOutput{0};

    explicit PaneRun(TerminalLaunchSpec launch, std::uint16_t cols = 80, std::uint16_t rows = 24) {
        // Built in the body so that slowOutput, declared after host, is already initialised when a
        // callback first reads it.
        host = std::make_unique<PtyHost>(
            launch, cols, rows,
            [this](const char* d, std::size_t n) {
                // Sleeps before taking the lock, so a slow consumer does not block until() or the
                // posting of jobs.
                if (slowOutput.count()) std::this_thread::sleep_for(slowOutput);
                std::lock_guard l(lock);
                output.append(d, n);
                cv.notify_all();
            },
            [this](std::optional<int> status) {
                std::lock_guard l(lock);
                exit = status;
                outputAtExit = output;
                ++exits;
            },
            [this](std::function<void()> job) {
                std::lock_guard l(lock);
                mainQueue.push_back(std::move(job));
                cv.notify_all();
            });
    }
    // Runs posted jobs until `done` holds or the time is up.
    bool until(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
        // `done` is called with the lock held: it may read the shared fields but must not lock
        // again.
        auto end = std::chrono::steady_clock::now() + limit;
        std::unique_lock l(lock);
        for (;;) {
            while (!mainQueue.empty()) {
                auto job = std::move(mainQueue.front());
                mainQueue.pop_front();
                // The job may run a callback that takes this non-recursive mutex, so holding it
                // here would deadlock.
                l.unlock();
                job();
                l.lock();
            }
            if (done()) return true;
            // Work queued right at the deadline still gets another pass, so a limit of 0s drains
            // what is already posted and then returns false.
            if (cv.wait_until(l, end) == std::cv_status::timeout && !done() && mainQueue.empty()) return false;
        }
    }
    bool exited(std::chrono::seconds limit = std::chrono::seconds(10)) {
        return until([&] { return exit.has_value(); }, limit);
    }
};

TerminalLaunchSpec cmd(std::vector<std::string> argv, std::string dir = "/") {
    TerminalLaunchSpec s;
    s.argv = std::move(argv);
    s.workingDirectory = std::move(dir);
    return s;
}

} // namespace

TEST(PtyHost, ExitStatusAfterAllOutput) {
    struct C {
        std::vector<std::string> argv;
        std::string dir;
        std::optional<int> status;
        std::string output;
    };
    // A signal death is reported as 128 plus its number, so kill -9 gives 137; a folder or program
    // that can't be used gives 127. The terminal turns "\n" into "\r\n".
    std::vector<C> cases = {
        {{"sh", "-c", "printf 'hello\\n'; exit 3"}, "/", 3, "hello\r\n"},
        {{"sh", "-c", "printf bye; kill -9 $$"}, "/", 137, "bye"},
        {{"sh", "-c", "pwd"}, "/no/such/folder", 127, ""},
        {{"/no/such/program"}, "/", 127, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.argv.front());
        PaneRun run(cmd(c.argv, c.dir));
        ASSERT_TRUE(run.exited());
        EXPECT_EQ(*run.exit, c.status);
        EXPECT_EQ(run.outputAtExit, c.output);
        // Drains any jobs left over, so a second exit report would be counted.
        run.until([] { return false; }, 0s);
        EXPECT_EQ(run.exits, 1);
        EXPECT_FALSE(run.host->foregroundPID());
        run.host->write("ignored after exit");
        EXPECT_EQ(run.host->pendingInput(), 0u);
    }
}

TEST(PtyHost, EnvironmentNamesThisEngineAndTheSpecWins) {
    auto launch = cmd({"sh", "-c", "echo \"[$TERM_PROGRAM][$COLORTERM][$TERM][$PWD][${VTE_VERSION-unset}]\""}, "/tmp");
    launch.environment["TERM"] = "dumb";
    // Set in the parent before the launch: if the child inherited it, the shell would print 7006
    // instead of "unset".
    setenv("VTE_VERSION", "7006", 1);
    PaneRun run(launch);
    unsetenv("VTE_VERSION");
    ASSERT_TRUE(run.exited());
    EXPECT_EQ(run.outputAtExit, "[OrvaneCanvas][truecolor][dumb][/tmp][unset]\r\n");
}

TEST(PtyHost, ArgumentVectors) {
    TerminalLaunchSpec launch;
    auto login = launch.exec("/bin/bash");
    EXPECT_EQ(login.path, "/bin/bash");
    EXPECT_EQ(login.args, std::vector<std::string>{"-bash"});
    launch.shellCommand = "ls 'a b' | wc -l";
    EXPECT_EQ(launch.exec("/bin/zsh").args, (std::vector<std::string>{"/bin/zsh", "-c", "ls 'a b' | wc -l"}));
    launch.argv = {"printf", "%s", "$HOME; rm -rf /"}; // an argument vector is never read by a shell
    auto direct = launch.exec("/bin/bash");
    EXPECT_EQ(direct.path, "printf");
    EXPECT_TRUE(direct.searchPath);
    PaneRun run(launch);
    ASSERT_TRUE(run.exited());
    EXPECT_EQ(run.outputAtExit, "$HOME; rm -rf /");
}

TEST(PtyHost, LoginShellTypedIntoAndResized) {
    TerminalLaunchSpec launch;
    launch.workingDirectory = "/";
    launch.environment = {{"SHELL", "/bin/bash"}, {"PS1", "$ "}, {"HOME", "/tmp"}};
    PaneRun run(launch, 80, 24);
    run.host->resize(100, 30, 800, 600);
    // The terminal echoes the typed line, so the markers are computed: "END-2" can only come from
    // the command's output, as the echo reads "END-$((1+1))". stty prints rows before columns,
    // hence "30 100".
    run.host->write("shopt -q login_shell && echo LOGIN-$((6*7)); stty size; echo END-$((1+1))\r");
    // After the last (built-in) command the shell is the foreground job again.
    EXPECT_TRUE(run.until([&] { return run.output.find("END-2") != std::string::npos; }));
    EXPECT_NE(run.output.find("30 100"), std::string::npos);
    EXPECT_NE(run.output.find("LOGIN-42"), std::string::npos);
    auto fg = run.host->foregroundPID();
    ASSERT_TRUE(fg);
    EXPECT_EQ(*fg, run.host->pid());
    run.host->write("exit 5\r");
    ASSERT_TRUE(run.exited());
    EXPECT_EQ(*run.exit, 5);
}

TEST(PtyHost, FloodThroughASlowConsumerLosesNothing) {
    PaneRun run(cmd({"seq", "1", "200000"}));
    run.slowOutput = 2ms;
    ASSERT_TRUE(run.exited(std::chrono::seconds(60)));
    std::string expected;
    for (int i = 1; i <= 200000; ++i)
        expected += std::to_string(i) + "\r\n";
    EXPECT_EQ(run.outputAtExit.size(), expected.size());
    // EXPECT_TRUE rather than EXPECT_EQ keeps a mismatch from printing two strings of about 1.5
    // MB.
    EXPECT_TRUE(run.outputAtExit == expected);
}

TEST(PtyHost, TerminateHangsUpOnce) {
    PaneRun run(cmd({"sleep", "100"}));
    run.host->terminate();
    run.host->terminate();
    ASSERT_TRUE(run.exited());
    EXPECT_EQ(*run.exit, 128 + SIGHUP);
    run.host->terminate(); // after exit: nothing more
    // Waits the whole second, giving a late second exit time to arrive.
    run.until([] { return false; }, 1s);
    EXPECT_EQ(run.exits, 1);
}

TEST(PtyHost, AReapThatFindsNoChildIsNoCleanExit) {
    // With SIGCHLD ignored the kernel reaps children itself: their status is lost.
    auto previous = std::signal(SIGCHLD, SIG_IGN);
    PaneRun run(cmd({"sh", "-c", "exit 0"}));
    bool ended = run.exited();
    // Restored before the assertion, which returns from the test on failure and would leave
    // SIGCHLD ignored for later tests.
    std::signal(SIGCHLD, previous);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(run.exit->has_value());
}
