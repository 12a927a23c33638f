/*
 * Checks the terminal context menu against real project tabs and a real tmux server. Menus are
 * flattened into lists of strings, so order, nesting and greyed items can be compared at once,
 * while selected items are also performed to see their effect on the tab. The fixture gives its
 * tests a project in a temporary home, and the last test starts its own tmux server, so the tmux
 * command must be installed for it to pass.
 */
#include "terminal/TerminalContextMenu.h"

#include "foundation/AppSettings.h"
#include "platform/OrvaneNotificationCenter.h"
#include "terminal/GhosttySession.h"
#include "workspace/PaneDrag.h"
#include "workspace/ProjectTab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace orvane;
namespace TCM = orvane::TerminalContextMenu;
namespace fs = std::filesystem;

namespace {

// The menu as a person reads it: titles, "-" for a line, submenus after "/", "(off)" when greyed.
std::vector<std::string> shown(const std::vector<PaneMenuEntry>& entries, const std::string& in = "") {
    // The path of parent titles is passed down as a prefix, so a divider inside a submenu reads
    // "Split with Canvas/-".
    std::vector<std::string> out;
    for (auto& e : entries) {
        if (e.kind == PaneMenuEntry::Kind::divider) {
            out.push_back(in + "-");
            continue;
        }
        out.push_back(in + e.title + (e.isEnabled ? "" : " (off)"));
        auto sub = shown(e.entries, in + e.title + "/");
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) { return std::ranges::find(v, s) != v.end(); }

struct Fixture {
    fs::path home = fs::temp_directory_path() / ("orvane-tcm-" + UUID::random().uuidString());
    std::shared_ptr<ProjectTab> tab;
    Fixture() {
        fs::create_directories(home / "proj");
        // HOME is redirected before the project is made, so code that looks it up from here on
        // finds the temporary directory.
        setenv("HOME", home.c_str(), 1);
        tab = ProjectTab::makeProject(home / "proj");
    }
    ~Fixture() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which matters inside a
        // destructor.
        fs::remove_all(home, ec);
    }
    // Takes the leaf by its index in the split tree, which must exist. The pane menu comes from
    // the real PaneContextMenuItems, so a title changed there shows up here as a missing item.
    TCM::Pane pane(std::size_t leaf = 0, std::optional<std::string> selection = std::nullopt) {
        auto data = tab->splitRoot->allLeaves()[leaf];
        PaneContextMenuItems items{data, tab, [] {}, [] {}};
        return {data.content.sessionPtr(), data.id, tab, selection, [] {}, [] {}, items.entries(), true};
    }
};

} // namespace

TEST(TerminalContextMenu, ThePaneMenuIsFoldedIntoTheTerminalItems) {
    Fixture f;
    auto& settings = AppSettings::shared();
    // The settings are shared by the whole process, so both switches are set outright instead of
    // relying on their defaults.
    settings.setAiTerminalAnalysis(true);
    settings.setAiCommandAssistant(false);
    auto alone = shown(TCM::make(f.pane()));
    // The only pane of its tab: nothing to rename or close, breaking out is greyed.
    std::vector<std::string> expected = {"Copy", "Paste", "-", "Split Vertically", "Split Horizontally",
                                         "Break to New Tab (off)", "Move to New Window", "Split with Browser",
                                         "Split with Browser/Pane Right", "Split with Browser/Pane Below",
                                         "Split with Canvas", "Split with Canvas/New Drawing, Pane Right",
                                         "Split with Canvas/New Drawing, Pane Below", "Split with Canvas/-",
                                         "Split with Canvas/Open Drawing, Pane Right",
                                         "Split with Canvas/Open Drawing, Pane Below"};
    expected.push_back("-"); // AI is on, but nothing is selected and the assistant is off
    EXPECT_EQ(alone, expected);

    // Splitting from the menu splits the pane that was clicked.
    auto menu = TCM::make(f.pane());
    std::ranges::find_if(menu, [](auto& e) { return e.title == "Split Vertically"; })->perform();
    ASSERT_TRUE(f.tab->isSplit());
    EXPECT_EQ(f.tab->splitRoot->leafCount(), 2);

    settings.setAiCommandAssistant(true);
    auto split = shown(TCM::make(f.pane(0, "ls -la")));
    // Index 3 follows Copy, Paste and the divider; renaming is offered now that the tab has two
    // panes.
    EXPECT_EQ(split[3], "Rename Pane...");
    EXPECT_TRUE(has(split, "Break to New Tab"));
    EXPECT_TRUE(has(split, "Close Pane"));
    EXPECT_EQ(std::vector<std::string>(split.end() - 3, split.end()),
              (std::vector<std::string>{"-", "Analyze Selection", "AI Command Assistant"}));
    EXPECT_FALSE(has(split, "tmux")) << "not a tmux pane";

    // Breaking out names the clicked pane and makes it the focused one.
    std::optional<UUID> asked;
    // The handler writes to a local variable, so the observation is declared after it and is
    // destroyed first.
    OrvaneObservation watch(PaneNotifications::paneBreakRequested, [&](const OrvaneNotification& n) {
        if (auto* id = std::any_cast<UUID>(&n.object)) asked = *id;
    });
    auto second = f.pane(1);
    menu = TCM::make(second);
    std::ranges::find_if(menu, [](auto& e) { return e.title == "Break to New Tab"; })->perform();
    // The value is read right after perform, so this relies on the notification being delivered
    // before post returns.
    EXPECT_EQ(asked, second.leafID);
    EXPECT_EQ(f.tab->focusedLeafID(), second.leafID);
}

TEST(TerminalContextMenu, ALocalTmuxPaneOffersTmuxsOwnSplits) {
    Fixture f;
    auto pane = f.pane();
    ASSERT_TRUE(pane.session);
    // Naming a session is enough to bring up the items; no tmux session called "work" has to
    // exist, since the titles do not depend on the bindings found.
    pane.session->tmuxSessionName = "work";
    auto local = shown(TCM::make(pane));
    EXPECT_EQ(std::vector<std::string>(local.begin() + 2, local.begin() + 6),
              (std::vector<std::string>{"-", "tmux (off)", "Split Vertically", "Split Horizontally"}));
    // The heading is what gets checked, because the split titles occur in the menu with or without
    // tmux.
    pane.session->sshHost = "h.example";
    EXPECT_FALSE(has(shown(TCM::make(pane)), "tmux (off)")) << "the same session on another host";
}

TEST(TerminalContextMenu, TmuxKeyNamesBecomeTheBytesTmuxReads) {
    // "c-A" covers lower-casing on both sides of the dash. "C-1" gives nothing because the digit
    // is 49, below the accepted range that starts at 96.
    for (auto [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"C-b", "\x02"}, {"C-a", "\x01"}, {"c-A", "\x01"}, {"%", "%"}, {"\\\"", "\""}, {"'\"'", "\""},
             {"\"|\"", "|"}, {"-", "-"}, {"C-1", ""}, {"", ""}}) {
        EXPECT_EQ(TCM::tmuxKeyBytes(name), bytes) << name;
    }
}

TEST(TerminalContextMenu, TmuxBindingsComeFromTheRunningServer) {
    // The process id keeps test runs apart. With TMUX_TMPDIR pointing here and TMUX unset, the
    // commands below reach a private server, not one the developer is working in.
    auto dir = std::filesystem::temp_directory_path() / ("orvane-tmux-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("TMUX_TMPDIR", dir.c_str(), 1);
    ::unsetenv("TMUX");
    // No server: tmux's own defaults.
    auto defaults = TCM::queryTmuxBindings();
    EXPECT_EQ(defaults.prefixKey, "C-b");
    EXPECT_EQ(TCM::tmuxKeyBytes(defaults.splitHKey), "%"); // tmux writes it "\\%"
    // A session whose program stays, so the server does not end with a shell that quits at once.
    ASSERT_EQ(std::system("tmux -f /dev/null new-session -d -s t 'sleep 600' && tmux set -g prefix C-a && tmux unbind % && "
                          "tmux bind '|' split-window -h && tmux bind - split-window -v"),
              0);
    // The bindings are read while the server runs. It is then stopped before its socket directory
    // is removed, and the expectations come last, so a mismatch leaves neither behind.
    auto b = TCM::queryTmuxBindings();
    std::system("tmux kill-server");
    std::filesystem::remove_all(dir);
    EXPECT_EQ(b.prefixKey, "C-a");
    // Compared after conversion, since tmux may print the key with quotes or a backslash.
    EXPECT_EQ(TCM::tmuxKeyBytes(b.splitHKey), "|");
    // Two keys split stacked (the default and ours); either one does it.
    EXPECT_TRUE(TCM::tmuxKeyBytes(b.splitVKey) == "-" || TCM::tmuxKeyBytes(b.splitVKey) == "\"") << b.splitVKey;
}
