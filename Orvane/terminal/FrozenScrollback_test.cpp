/*
 * Exercises the store against a temporary root: files are written with private modes, a real
 * terminal surface runs the replay line, and a sweep removes only what it may. The replay test
 * needs the main loop to turn, since the child's output and exit arrive through it.
 */
#include "terminal/FrozenScrollback.h"

#include "platform/MainLoopTestHelper.h"
#include "terminal/patches/TerminalSurface.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvane;

namespace {
// The root is only named here, not created; write() makes the folders it needs. Clearing the
// override in TearDown returns later callers to the storage root.
struct FrozenTest : ::testing::Test {
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("orvane-frozen-" + UUID::random().uuidString());
    void SetUp() override { FrozenScrollback::setRootForTesting(root); }
    void TearDown() override {
        FrozenScrollback::setRootForTesting({});
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};
int modeOf(const std::filesystem::path& p) {
    // Zeroed first, so a failed stat gives mode 0, which matches none of the expected modes.
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
}
} // namespace

TEST_F(FrozenTest, WritesPrivateFilesAndReplaysThemOnce) {
    UUID tab = UUID::random(), pane = UUID::random();
    EXPECT_FALSE(FrozenScrollback::write("", tab, pane));
    // The folder itself must not appear for an empty transcript, not just the file.
    EXPECT_FALSE(std::filesystem::exists(FrozenScrollback::folder()));
    auto name = FrozenScrollback::write("\x1b[31mold output\x1b[0m\r\n", tab, pane);
    ASSERT_TRUE(name);
    auto file = FrozenScrollback::folder() / tab.uuidString() / *name;
    EXPECT_EQ(modeOf(FrozenScrollback::folder()), 0700);
    EXPECT_EQ(modeOf(file.parent_path()), 0700);
    EXPECT_EQ(modeOf(file), 0600);

    // A real shell runs the line: the transcript, then the rule, and the file is gone after.
    auto line =
        FrozenScrollback::localReplayCommand(file, FrozenScrollback::Clock::now(), std::string("echo next"));
    std::string collected;
    bool done = false;
    TerminalSurfaceConfig config;
    config.command = line;
    TerminalRuntime runtime;
    runtime.childExited = [&](TerminalSurface&, int) { done = true; };
    auto surface = TerminalSurface::create(config, runtime);
    ASSERT_TRUE(surface);
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }, 20));
    // Read after the child has exited, so all three parts can be looked for in one go.
    auto text = (*surface)->readText(TextRegion::screen).value_or("");
    EXPECT_NE(text.find("old output"), std::string::npos);
    EXPECT_NE(text.find("frozen"), std::string::npos);
    EXPECT_NE(text.find("next"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file));

    EXPECT_EQ(FrozenScrollback::quote("it's"), "'it'\"'\"'s'");
    // An empty follow-up adds no trailing "; ", so the line ends with the quoted rule.
    EXPECT_TRUE(FrozenScrollback::localReplayCommand(file, {}, std::string("")).ends_with("\u2014\u2014'"));
}

TEST_F(FrozenTest, SweepKeepsOpenTabsAndForeignNames) {
    UUID open = UUID::random(), stale = UUID::random();
    FrozenScrollback::write("a", open, UUID::random());
    FrozenScrollback::write("b", stale, UUID::random());
    std::filesystem::create_directories(FrozenScrollback::folder() / "not-a-uuid");
    // The cutoff lies an hour ahead, so folders written a moment ago already count as old. Only
    // the keeping set protects the first one, and only its name protects the third.
    FrozenScrollback::sweep({open}, FrozenScrollback::Clock::now() + std::chrono::hours(1));
    EXPECT_TRUE(std::filesystem::exists(FrozenScrollback::folder() / open.uuidString()));
    EXPECT_FALSE(std::filesystem::exists(FrozenScrollback::folder() / stale.uuidString()));
    EXPECT_TRUE(std::filesystem::exists(FrozenScrollback::folder() / "not-a-uuid"));
}
