// The spare terminal tab on a real display: once claimed, its shell's output reaches the plug-ins
// and refreshes the tab's files like any terminal tab's.
#include "projects/views/WarmTerminalTab.h"

#include "platform/MainLoopTestHelper.h"
#include "terminal/GhosttySession.h"
#include "workspace/TabModels.h"

#include <gtkmm.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace orvane;

namespace {

// Counts refresh requests in place of a real file tree, which lets the test see whether output
// counts as activity.
struct WatchingFinder : TabFinder {
    int refreshes = 0;
    void scheduleFSRefresh() override { ++refreshes; }
    bool isWatching() const override { return true; }
};

// Hooks the global factories and services up to this fixture's own records. The hooks capture
// this, so TearDown() clears them before the fixture goes away.
class WarmTerminalTabTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, so the application object outlives the suite's set-up.
        static auto app = Gtk::Application::create("dev.orvane.warm-tab-test", Gio::Application::Flags::NON_UNIQUE);
        gtk_init();
    }
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() / ("orvane-warm-" + UUID::random().uuidString());
        std::filesystem::create_directories(home_ / "site");
        // Set before any shell starts, so the shells take the temporary folder as home and not the
        // user's own.
        setenv("HOME", home_.c_str(), 1);
        GhosttySession::installAsPaneFactory();
        TabModelFactory::shared().makeFinder = [this](const std::filesystem::path&, bool) {
            auto f = std::make_shared<WatchingFinder>();
            finders_.push_back(f);
            return std::shared_ptr<TabFinder>(f);
        };
        TabServices::shared().notifyTerminalOutput = [this](const std::string& text) {
            // Output can arrive in pieces, so the full text is gathered here while the counter
            // notes only chunks that hold the whole mark.
            heard_ += text;
            if (text.find("mark42") != std::string::npos) ++chunksWithMark_;
        };
    }
    void TearDown() override {
        TabServices::shared().notifyTerminalOutput = nullptr;
        TabModelFactory::shared().makeFinder = nullptr;
        TerminalPane::setFactory(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    std::filesystem::path home_;
    std::vector<std::shared_ptr<WatchingFinder>> finders_;
    std::string heard_;
    int chunksWithMark_ = 0;
};

} // namespace

TEST_F(WarmTerminalTabTest, AClaimedSpareFeedsThePlugInsAndRefreshesItsFilesOnActivity) {
    WarmTerminalTab warm;
    warm.delay = 0;
    // Lowered together with the delay to keep the test short; the one-second run below takes the
    // spare well past this age.
    warm.minimumAge = 0.2;
    auto folder = home_ / "site";
    warm.schedule(UUID::random(), folder);
    ASSERT_TRUE(runMainLoopUntil([&] { return warm.tab() != nullptr; }, 10)) << "the spare is made";
    auto spare = warm.tab();
    auto session = std::dynamic_pointer_cast<GhosttySession>(spare->terminal());
    ASSERT_TRUE(session);
    runMainLoopFor(1.0);
    // Drops what the shell printed while starting, so that only output after the claim is judged.
    heard_.clear();
    auto* finder = dynamic_cast<WatchingFinder*>(spare->finder.get());
    ASSERT_TRUE(finder);
    int before = finder->refreshes;

    auto tab = warm.makeTerminalTab(folder);
    ASSERT_EQ(tab, spare) << "the next terminal tab for the folder is the spare";
    ASSERT_EQ(tab->terminal(), session);
    // The shell works out 42 itself. The echoed command line still reads 6*7, so "mark42" can only
    // come from the command having run.
    session->sendInputRaw("echo mark$((6*7))\n");
    EXPECT_TRUE(runMainLoopUntil([&] { return chunksWithMark_ > 0 && heard_.find("mark42\r\n") != std::string::npos; }, 15))
        << "the plug-ins heard: " << heard_;
    EXPECT_GT(finder->refreshes, before) << "the shell's output counted as activity of the tab";
    // A second claim path (the fresh tab when no spare is left) is wired the same, once.
    auto fresh = warm.makeTerminalTab(folder);
    // The first claim emptied the holder, and no new spare was scheduled.
    ASSERT_NE(fresh, spare);
    auto freshSession = std::dynamic_pointer_cast<GhosttySession>(fresh->terminal());
    ASSERT_TRUE(freshSession);
    // Exactly one observer, since a second would deliver the same output to the plug-ins twice.
    EXPECT_EQ(freshSession->secondaryOutputObservers.size(), 1u);
    EXPECT_TRUE(freshSession->activityHandler);
    // The claim took this session out of warm, whose destructor stops only a spare it still holds.
    session->stop();
}
