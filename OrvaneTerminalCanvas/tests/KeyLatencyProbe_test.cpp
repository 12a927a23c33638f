/*
 * Tests the key latency probe through its log, running it in a separate process for each value of
 * its opt-in variable. The parent forks, sets the environment and executes its own binary with a
 * filter that selects the disabled child test. The child takes keys through output, an undrawn
 * frame and a presented one; the parent then checks its exit status and counts the log lines.
 */
#include "render/CanvasSignposts.h"
#include "render/KeyLatencyProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane::canvas;

namespace {

// A file that cannot be opened reads as an empty string, so no log and an empty log look the same
// to the caller.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Runs only in a child process started by the test below, with the probe's variables set.
TEST(KeyLatencyProbeChild, DISABLED_MeasuresKeysThroughOutputAndFrame) {
    KeyLatencyProbe probe("canvas");
    probe.keyDown();
    probe.keyDown();
    // Without the opt-in, keys leave nothing pending. Returning here still exits with success, so
    // the parent can demand status 0 in each case.
    if (!KeyLatencyProbe::isActive()) {
        EXPECT_FALSE(probe.hasPending());
        return;
    }
    EXPECT_TRUE(probe.takeForFrame().empty()); // no output yet
    probe.outputArrived();
    auto first = probe.takeForFrame();
    ASSERT_EQ(first.size(), 2u);
    // A frame that was not drawn gives its keys back, in front of newer ones.
    probe.keyDown();
    probe.outputArrived();
    probe.restore(first);
    auto all = probe.takeForFrame();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].begin, first[0].begin);
    EXPECT_LE(all[1].begin, all[2].begin);
    probe.end(all, true); // three intervals, one frame
    EXPECT_FALSE(probe.hasPending());
}

TEST(KeyLatencyProbe, RecordsOnlyWhenOptedIn) {
    auto dir = std::filesystem::temp_directory_path() / ("orvane-probe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* value;
        bool records;
    };
    for (Case c : {Case{"1", true}, Case{"true", false}, Case{"01", false}, Case{"", false}, Case{nullptr, false}}) {
        auto log = dir / "probe.log";
        // A log left by the previous case would be counted again.
        std::filesystem::remove(log);
        pid_t pid = ::fork();
        if (pid == 0) {
            // A null value removes the variable, which the child would otherwise inherit from the
            // test run.
            if (c.value) ::setenv("ORVANE_LATENCY_PROBE", c.value, 1);
            else ::unsetenv("ORVANE_LATENCY_PROBE");
            ::setenv("ORVANE_LATENCY_PROBE_LOG", log.c_str(), 1);
            ::execl("/proc/self/exe", "probe-child", "--gtest_filter=KeyLatencyProbeChild.*",
                    "--gtest_also_run_disabled_tests", nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (c.value ? c.value : "(unset)");
        std::string text = readAll(log);
        if (c.records) {
            std::istringstream lines(text);
            std::string line;
            int intervals = 0, frames = 0;
            while (std::getline(lines, line)) {
                intervals += line.starts_with("keyToPresent canvas ");
                frames += line == "framePresented canvas";
            }
            EXPECT_EQ(intervals, 3) << text;
            EXPECT_EQ(frames, 1) << text;
        } else {
            EXPECT_EQ(text, "") << (c.value ? c.value : "(unset)");
        }
    }
    std::filesystem::remove_all(dir);
}
