/*
 * End-to-end tests that run real shells inside GTK windows and read back what the terminal widget
 * shows. The fixture gives every test a throwaway home folder before a session is made and deletes
 * it afterwards. Output reaches the widget on the main thread, so a test has to keep the main loop
 * turning while it waits, and each expected change is polled for with a limit. A display is
 * needed, because the windows are really presented.
 */
#include "terminal/views/GhosttyNSView.h"

#include "OrvaneUUID.h"
#include "platform/MainLoopTestHelper.h"
#include "terminal/GhosttyApp.h"
#include "terminal/GhosttySession.h"
#include "terminal/patches/TerminalSurface.h"
#include "terminal/views/FloatingTerminalWindow.h"
#include "terminal/views/GhosttyTerminalView.h"

#include <gtest/gtest.h>
#include <vte/vte.h>

#include <filesystem>

using namespace orvane;

namespace {

// VTE returns an allocated string that the caller frees, and null is read as empty text. Only the
// visible part of the terminal is returned, so a marker that has scrolled away is no longer found.
std::string widgetText(VteTerminal* terminal) {
    char* text = vte_terminal_get_text(terminal, nullptr, nullptr, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// Renders the window's widget tree to a texture through the window's own renderer, which exists
// only once the window is realized, so it has to be presented first.
void saveScreenshot(Gtk::Window& window, const std::string& path) {
    auto paintable = Gtk::WidgetPaintable::create(window);
    auto snapshot = Gtk::Snapshot::create();
    paintable->snapshot(snapshot, window.get_width(), window.get_height());
    // Turning the snapshot into a node consumes one reference. The extra one taken here leaves the
    // smart pointer its own to release.
    GskRenderNode* node = gtk_snapshot_free_to_node(GTK_SNAPSHOT(g_object_ref(snapshot->gobj())));
    // A snapshot in which nothing was drawn has no node, and then no file is written.
    if (!node) return;
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window.gobj()));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
    gdk_texture_save_to_png(texture, path.c_str());
    // The texture and the node both belong to this function, so both are released here.
    g_object_unref(texture);
    gsk_render_node_unref(node);
}

class TerminalWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Makes gtkmm's wrappers known, as the application does at start.
        static auto app =
            Gtk::Application::create("dev.orvane.terminal-e2e", Gio::Application::Flags::NON_UNIQUE);
        gtk_init();
    }
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() / ("orvane-e2e-" + UUID::random().uuidString());
        std::filesystem::create_directories(home_);
        // Set before a test makes its session, so the shells it starts inherit the temporary home.
        setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        // With an error code passed, a failed removal is ignored instead of throwing out of the
        // teardown.
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    std::filesystem::path home_;
};

} // namespace

TEST_F(TerminalWindowTest, TypedCommandOutputIsDrawnAndReadBack) {
    auto session = GhosttySession::make(UUID::random());
    // Skipping the startup files keeps a user's own settings from replacing this prompt, which the
    // test waits for as its sign that the shell is ready.
    session->launchCommand = "PS1='e2e> ' exec bash --norc --noprofile -i";
    session->workingDirectory = home_.string();
    Gtk::Window window;
    window.set_default_size(720, 420);
    auto* view = Gtk::make_managed<GhosttyTerminalView>(session);
    window.set_child(*view);
    window.present();
    session->start();
    ASSERT_NE(session->surface(), nullptr);
    VteTerminal* terminal = view->terminalView()->terminal();
    ASSERT_TRUE(runMainLoopUntil([&] { return widgetText(terminal).find("e2e>") != std::string::npos; }, 30));

    // Typed into the widget: the keys leave through its commit signal to the child.
    const char* typed = "printf '\\033[1;32mgreen\\033[0m %s\\n' \"$((7*6))\" && echo $COLUMNS\r";
    // The echoed command line holds $((7*6)) and not 42, so "green 42" can only come from the
    // program's output, after the terminal has consumed the colour codes. A length of -1 means the
    // text ends at its null byte.
    vte_terminal_feed_child(terminal, typed, -1);
    ASSERT_TRUE(
        runMainLoopUntil([&] { return widgetText(terminal).find("green 42") != std::string::npos; }, 30));
    // The shadow screen fed from the same reader agrees with what the widget shows.
    auto screen = session->visibleScreenText();
    ASSERT_TRUE(screen.has_value());
    EXPECT_NE(screen->find("green 42"), std::string::npos);
    // The child's grid follows the widget, not the default 80 columns.
    long cols = vte_terminal_get_column_count(terminal);
    // The new size reaches the surface while the main loop runs, so it is polled for and not
    // compared at once.
    EXPECT_TRUE(runMainLoopUntil([&] { return session->surface()->size().columns == cols; }));
    // The echo of this line reads cols=$COLUMNS. Only the shell's answer has the number after the
    // equals sign.
    vte_terminal_feed_child(terminal, "echo cols=$COLUMNS\r", -1);
    EXPECT_TRUE(runMainLoopUntil(
        [&] { return widgetText(terminal).find("cols=" + std::to_string(cols)) != std::string::npos; }, 30));
    runMainLoopFor(0.3);
    // Beside the test binary, where CTest runs it; parallel runs of other tests never share it.
    saveScreenshot(window, (std::filesystem::current_path() / "orvane-terminal-e2e.png").string());
    session->stop();
}

TEST_F(TerminalWindowTest, FloatingRunWindowClosesWhenItsCommandEnds) {
    bool exited = false;
    // The sleep keeps the command running past the first check that the window is open.
    auto id =
        FloatingTerminalWindow::run("echo floating; sleep 0.5", "Tool", 100, 50, [&] { exited = true; });
    EXPECT_TRUE(FloatingTerminalWindow::isOpen(id));
    EXPECT_TRUE(runMainLoopUntil([&] { return exited; }, 30));
    // There is no further wait here: once the exit callback has been seen, the window must already
    // count as closed.
    EXPECT_FALSE(FloatingTerminalWindow::isOpen(id));
}
