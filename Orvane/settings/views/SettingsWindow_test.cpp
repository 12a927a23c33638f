// The settings window on a real display: which pane a request opens it on.
#include "platform/MainLoopTestHelper.h"
#include "platform/ui/OrvaneGtk.h"
#include "settings/views/SettingsWindow.h"
#include "shell/PreferencesWindowController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace orvane;

namespace {

class SettingsWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A home of its own: the window reads and writes the settings model.
        static auto home =
            std::filesystem::temp_directory_path() / ("orvane-settings-window-" + std::to_string(getpid()));
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        static auto app =
            Gtk::Application::create("dev.orvane.settings-window", Gio::Application::Flags::NON_UNIQUE);
        app->register_application(); // windows join an application that has started
        installApplicationStyles(false);
        SettingsWindow::installOpener(app);
    }
    static void hide() {
        SettingsWindow::shared().hide();
        runMainLoopFor(0.05);
    }
    static PreferencesTab shown() {
        runMainLoopFor(0.05);
        return SettingsWindow::shared().selectedTab();
    }
};

TEST_F(SettingsWindowTest, OpensOnTheRequestedPaneAndKeepsARequestMadeWhileShowing) {
    // From the menu, with nothing pending: General.
    PreferencesWindowController::show("");
    EXPECT_TRUE(SettingsWindow::shared().get_visible());
    EXPECT_EQ(shown(), PreferencesTab::general);
    hide();

    // Hidden, asked for Keep Awake: opens there and nothing stays pending.
    PreferencesWindowController::show("power");
    EXPECT_EQ(shown(), PreferencesTab::power);
    EXPECT_FALSE(SettingsWindow::requestedTab);

    // Showing Terminal, asked for SSH: switches at once, and the next opening shows SSH again.
    SettingsWindow::shared().select(PreferencesTab::terminal);
    PreferencesWindowController::show("ssh");
    EXPECT_EQ(shown(), PreferencesTab::ssh);
    hide();
    PreferencesWindowController::show("");
    EXPECT_EQ(shown(), PreferencesTab::ssh);
    hide();
    PreferencesWindowController::show("");
    EXPECT_EQ(shown(), PreferencesTab::general);

    // A pane name that is no pane leaves the window where it is.
    PreferencesWindowController::show("web browser");
    EXPECT_EQ(shown(), PreferencesTab::general);
    hide();
}

} // namespace
