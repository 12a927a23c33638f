/*
 * Checks the way from the settings model to the terminal in two steps: first the generated
 * configuration text, then a live GhosttyApp that reads the settings through its provider and
 * tells observers of each change. Both tests build their settings on files in a fresh temporary
 * folder.
 */
#include "terminal/TerminalSettings.h"

#include "OrvaneUUID.h"
#include "foundation/AppSettings.h"
#include "foundation/OrvaneConfigFile.h"
#include "platform/MainLoopTestHelper.h"
#include "platform/OrvaneUserDefaults.h"
#include "terminal/GhosttyApp.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orvane;

namespace {

struct TerminalSettingsTest : ::testing::Test {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("orvane-termset-" + UUID::random().uuidString());
    void SetUp() override {
        std::filesystem::create_directories(dir);
        // HOME must point into the temporary folder before a test body builds its settings, and
        // SetUp runs before that body.
        setenv("HOME", dir.c_str(), 1);
    }
    void TearDown() override {
        // With an error code a failed removal does not throw out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Stands in for the desktop services: a fixed dark appearance, and no effect from icon packs
    // or analytics.
    AppSettingsServices quiet() {
        AppSettingsServices s;
        s.systemUsesDarkAppearance = [] { return true; };
        s.activateIconPack = [](const std::optional<std::string>&) {};
        s.trackAnalytics = [](const std::string&) {};
        return s;
    }
};

// The newline makes the value match to its end: "font-size = 15" is not found in "font-size =
// 150".
bool has(const std::string& text, const std::string& line) {
    return text.find(line + "\n") != std::string::npos;
}

} // namespace

TEST_F(TerminalSettingsTest, ConfigurationTextFollowsTheSettingsModel) {
    OrvaneUserDefaults ud(dir / "defaults.json");
    OrvaneConfigFile cfg(dir / "config.json", ud);
    AppSettings settings(cfg, quiet());
    settings.setTerminalFont({"Fira Code", 15});
    auto colours = TerminalThemeColors::defaultLight();
    colours.selection = "#11223344";
    colours.ansi3 = "#ABCDEF";
    settings.setTerminalThemeColors(colours);
    settings.setTerminalScrollbackLimit(2500000);

    auto text = generateGhosttyConfigContent(terminalConfigInputs(settings));
    EXPECT_TRUE(has(text, "font-family = Fira Code")) << text;
    EXPECT_TRUE(has(text, "font-size = 15"));
    EXPECT_TRUE(has(text, "background = " + colours.background));
    EXPECT_TRUE(has(text, "cursor-text = " + colours.cursorText));
    // The alpha digits are dropped: #11223344 is written as #112233.
    EXPECT_TRUE(has(text, "selection-background = #112233"));
    EXPECT_TRUE(has(text, "palette = 3=#ABCDEF"));
    EXPECT_TRUE(has(text, "scrollback-limit-bytes = 2500000"));
}

TEST_F(TerminalSettingsTest, ChangedSettingsReachTheApplicationAndItsLiveViews) {
    OrvaneUserDefaults ud(dir / "defaults.json");
    OrvaneConfigFile cfg(dir / "config.json", ud);
    AppSettings settings(cfg, quiet());
    auto& app = GhosttyApp::shared();
    auto previous = app.settingsProvider;
    // The lambda holds a reference to the local settings, so the previous provider has to be back
    // before this test returns.
    app.settingsProvider = [&] { return terminalConfigInputs(settings); };
    app.initialize();
    ASSERT_TRUE(app.hasApp());

    std::vector<int> sizesSeen;
    auto token = app.addConfigObserver([&](const GhosttyConfig& c) { sizesSeen.push_back(c.fontSize); });
    settings.setTerminalFont({"JetBrains Mono", 17});
    EXPECT_EQ(sizesSeen, std::vector<int>{17});
    EXPECT_EQ(app.config()->fontSize, 17);
    settings.setTerminalScrollbackLimit(4000000);
    EXPECT_EQ(app.config()->scrollbackLimitBytes, 4000000);
    // The scrollback change notified the observer as well, so a second entry was added although
    // the font size stayed the same.
    EXPECT_EQ(sizesSeen.size(), 2u);

    app.removeConfigObserver(token);
    settings.setTerminalFont({"JetBrains Mono", 12});
    EXPECT_EQ(sizesSeen.size(), 2u);
    app.settingsProvider = previous;
}
