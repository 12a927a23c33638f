// Shell models and sequences that run without a display.
#include "platform/MainLoopTestHelper.h"
#include "platform/OrvaneNotificationCenter.h"
#include "shell/AgentMarkers.h"
#include "shell/CommandPaletteModel.h"
#include "shell/DisplayReconfiguration.h"
#include "shell/ExcalidrawDefaultAppPrompt.h"
#include "shell/LibraryCredit.h"
#include "shell/OpenedItems.h"
#include "shell/OrvaneCLIInstaller.h"
#include "foundation/OrvaneKeyCombo.h"
#include "shell/QuitSummary.h"
#include "shell/ShellCommands.h"
#include "shell/WelcomeTabModel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// Gives a started pane. Leaving `job` as nullopt stands for a pane with no named foreground job,
// and a `mulvo` name marks it as belonging to a Mulvo session, which the quit text treats
// differently.
TabSnapshot::Pane pane(std::optional<std::string> job, bool agentBusy = false,
                       std::optional<std::string> mulvo = std::nullopt) {
    TabSnapshot::Pane s;
    s.isStarted = true;
    s.foregroundJobName = std::move(job);
    s.agentBusy = agentBusy;
    s.mulvoSessionName = std::move(mulvo);
    return s;
}

TabSnapshot terminalTab(std::vector<TabSnapshot::Pane> panes) {
    TabSnapshot t;
    t.panes = std::move(panes);
    return t;
}

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the final name into its argument, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/orvane-shell-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports a failed removal through `ec`. The throwing one could
        // let an exception leave the destructor, which ends the process.
        fs::remove_all(path, ec);
    }
};

// Shared by the tests that watch notifications. recordAll() empties it first, so a test sees only
// what was posted after its own call, and the caller keeps the returned observation in a local for
// as long as it wants to record.
std::vector<std::string> recorded;
OrvaneObservation recordAll() {
    recorded.clear();
    return OrvaneObservation("", [](const OrvaneNotification& n) {
        // The pointer form of any_cast gives null on a type mismatch instead of throwing, so an
        // object that is neither string nor int leaves this field empty. An int object of -1 is
        // recorded as "orvane.cycleSpace|-1|{}".
        std::string obj;
        if (auto* s = std::any_cast<std::string>(&n.object)) obj = *s;
        if (auto* i = std::any_cast<int>(&n.object)) obj = std::to_string(*i);
        recorded.push_back(n.name + "|" + obj + "|" + n.userInfo.dump());
    });
}

// Every run keeps its files in a private home, removed when the run ends.
struct PrivateHome {
    std::string path;
    PrivateHome() {
        char tmpl[] = "/tmp/orvane-shell-home-XXXXXX";
        path = ::mkdtemp(tmpl);
        ::setenv("HOME", path.c_str(), 1);
    }
    ~PrivateHome() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
// Built during static initialisation, so HOME already points at the private directory when the
// test bodies run and the stores they save to stay out of the user's real home.
const PrivateHome privateHome;

} // namespace

TEST(QuitSummaryTest, AlertBodyFollowsWhatIsRunning) {
    struct Case {
        const char* name;
        std::vector<TabSnapshot> tabs;
        int spaces;
        std::string body;
        bool warning;
    };
    // A changed drawing with no name: the body calls it "Untitled Canvas", and it turns the alert
    // into a warning although no job or agent is running.
    TabSnapshot canvas;
    canvas.isCanvasTab = true;
    canvas.drawing = TabSnapshot::Drawing{true, std::nullopt};
    // The space count appears only when there is more than one space. In the five-pane case the
    // jobs are a, b, c, d and a again: all five panes count, but the names are listed once each,
    // three in full and the fourth as "1 more". The Mulvo pane has both a job and a busy agent and
    // still yields the plain closing text without a warning.
    std::vector<Case> cases = {
        {"idle tabs across spaces",
         {TabSnapshot{}, TabSnapshot{}},
         3,
         "2 tabs across 3 spaces will close, and reopen at next launch.",
         false},
        {"one tab one space", {TabSnapshot{}}, 1, "1 tab will close, and reopen at next launch.", false},
        {"one vim",
         {terminalTab({pane("vim")})},
         1,
         "One pane is running vim. Quitting kills it.\n\nSpaces and tabs reopen at next launch. What is "
         "running does not.",
         true},
        {"five panes, four names",
         {terminalTab({pane("a"), pane("b"), pane("c")}), terminalTab({pane("d"), pane("a")})},
         1,
         "5 panes are running: a, b, c and 1 more. Quitting kills them.\n\nSpaces and tabs reopen at next "
         "launch. "
         "What is running does not.",
         true},
        {"agent waiting",
         {terminalTab({pane(std::nullopt, true)})},
         1,
         "An AI agent is still working or waiting on you.\n\nSpaces and tabs reopen at next launch. What is "
         "running "
         "does not.",
         true},
        {"mulvo panes are not counted",
         {terminalTab({pane("zsh", true, "main")})},
         1,
         "1 tab will close, and reopen at next launch.",
         false},
        {"untitled drawing",
         {canvas},
         1,
         "Unsaved changes in Untitled Canvas.\n\nSpaces and tabs reopen at next launch. What is running does "
         "not.",
         true},
    };
    for (const auto& c : cases) {
        QuitSummary s;
        s.spaces = c.spaces;
        // One set serves all tabs of a summary, and a new one is made for each case so nothing
        // seen in one case affects the next.
        std::set<std::string> seen;
        for (const auto& t : c.tabs)
            s.add(t, seen);
        EXPECT_EQ(s.alertBody(), c.body) << c.name;
        EXPECT_EQ(s.isWarning(), c.warning) << c.name;
    }
}

TEST(QuitSummaryTest, CanvasEngineCountsJobsButNotAgents) {
    auto s1 = pane(std::nullopt, true);
    TabSnapshot t = terminalTab({s1});
    t.canvasEngine = true;
    // The canvas shell is keyed by the pane's id, so the tab describes the same pane twice. The
    // result is one running job, htop, taken from the canvas record, and the pane's busy agent
    // adds nothing to `agents`.
    t.canvasShells[s1.id] = TabSnapshot::CanvasShell{true, std::nullopt, true, std::string("htop")};
    QuitSummary s;
    std::set<std::string> seen;
    s.add(t, seen);
    EXPECT_EQ(s.running, 1);
    EXPECT_EQ(s.agents, 0);
    EXPECT_EQ(s.jobs, std::vector<std::string>{"htop"});
}

TEST(SessionInventoryTest, CloseTextAndNote) {
    auto exited = pane("zsh", true);
    exited.childExited = true;
    // Four panes in three tabs: the exited one is left out of both counts even though its agent
    // flag is set, leaving 3 live shells and 2 busy agents. The empty tab in the second group
    // still counts as a tab.
    auto inv = SessionInventory::inventory({{terminalTab({pane("zsh"), pane("zsh", true), exited})},
                                            {terminalTab({pane("zsh", true)}), TabSnapshot{}}});
    EXPECT_EQ(inv.liveShells, 3);
    EXPECT_EQ(inv.agentsMidTurn, 2);
    EXPECT_EQ(inv.tabs, 3);
    EXPECT_EQ(inv.closeBody(),
              "3 terminals keep running in the background, out of sight.\n\n2 AI agents are mid-turn "
              "and carry on without a window to show them.\n\nOrvane stays running. Opening it again "
              "brings the tabs back, with those terminals still in them.");
    // With no live shells the two opening paragraphs go away, and so does the ending about
    // terminals still being in the tabs.
    EXPECT_EQ(SessionInventory{}.closeBody(), "Orvane stays running. Opening it again brings the tabs back.");
    // Unlike the body shown to the user, the note writes every count, zeros included, and puts the
    // caller's reason in the parentheses.
    EXPECT_EQ(
        inv.closingNote("confirmed"),
        "window closing (confirmed). 3 tab(s), 3 live shell(s), 0 Canvas shell(s), 2 agent(s) mid-turn. The "
        "app stays up: those shells keep running, and reopening puts them back in their panes.");
}

TEST(CommandPaletteTest, ListDependsOnFeatures) {
    PaletteContext bare;
    bare.simulatorUnavailable = true;
    auto items = CommandPaletteModel::allCommands(bare);
    auto has = [&](const std::vector<PaletteItem>& list, const std::string& id) {
        return std::any_of(list.begin(), list.end(), [&](const PaletteItem& p) { return p.id == id; });
    };
    EXPECT_EQ(items.front().id, "_builtin.refreshPlugins");
    EXPECT_FALSE(has(items, "_builtin.notes.add"));
    EXPECT_FALSE(has(items, "_builtin.tmux.mulvo"));
    EXPECT_FALSE(has(items, "_builtin.sim.boot"));
    EXPECT_TRUE(has(items, "_builtin.preferences.Web Browser"));

    PaletteContext full;
    full.notesEnabled = full.mulvoFound = true;
    full.pluginCommands.push_back({"acme.go", "acme", "Acme Tools", "Acme: Go"});
    auto all = CommandPaletteModel::allCommands(full);
    // The full context adds 11 entries to the bare list, the last 1 being the plugin command,
    // which comes after the built-in ones. Adding or removing a built-in command that depends on a
    // feature means changing this sum.
    EXPECT_EQ(all.size(), items.size() + 3 + 3 + 4 + 1);
    EXPECT_EQ(all.back(), (PaletteItem{"acme.go", "Acme: Go", "Acme Tools", "terminal.fill"}));

    auto pane = CommandPaletteModel::filteredCommands(all, "pane");
    EXPECT_TRUE(has(pane, "_builtin.pane.mulvo_split_h"));
    // Searching for "ane" accepts both "Pane" and "pane", since the filter is expected to ignore
    // case. The check before the loop makes sure the result is not empty, as an empty list would
    // pass the loop unnoticed.
    for (const auto& p : pane)
        EXPECT_NE(p.title.find("ane"), std::string::npos);
    // A single space is a real query that titles must contain, not blank input. Only the empty
    // query returns the whole list.
    auto spaced = CommandPaletteModel::filteredCommands(all, " ");
    for (const auto& p : spaced)
        EXPECT_NE(p.title.find(' '), std::string::npos);
    EXPECT_EQ(CommandPaletteModel::filteredCommands(all, "").size(), all.size());
}

TEST(CommandPaletteTest, KindsAndDispatch) {
    // The kind is read from the id's text alone. Ids without the "_builtin." prefix are plugin
    // commands, and built-in ids whose group has no kind of its own, such as "sim", fall under
    // "other".
    const std::pair<const char*, const char*> kinds[] = {
        {"_builtin.tmux.mulvo", "tmux"},
        {"_builtin.pane.mulvo_split_h", "pane"},
        {"_builtin.preferences.AI Integration", "preferences"},
        {"_builtin.sim.boot", "other"},
        {"_builtin.refreshPlugins", "other"},
        {"acme.go", "plugin"},
        {"_builtin.window.x", "window"},
    };
    for (auto [id, kind] : kinds)
        EXPECT_EQ(toRaw(CommandPaletteModel::kind(id)), kind) << id;

    // Six commands run but four notifications are expected: an unknown preferences pane and an
    // unknown built-in id post nothing. The pane is sent under its stored name, so "AI
    // Integration" goes out as "bots".
    auto obs = recordAll();
    CommandPaletteModel::execute("_builtin.terminal.new_ssh");
    CommandPaletteModel::execute("_builtin.terminal.new");
    CommandPaletteModel::execute("_builtin.workspace.edit");
    CommandPaletteModel::execute("_builtin.preferences.AI Integration");
    CommandPaletteModel::execute("_builtin.preferences.Nowhere");
    CommandPaletteModel::execute("_builtin.unknown");
    EXPECT_EQ(recorded, (std::vector<std::string>{
                            "orvane.newFreeTerminal||{\"ssh\":true}",
                            "orvane.newFreeTerminal||{}",
                            "orvane.workspaceCommand|_builtin.workspace.edit|{}",
                            "orvane.openPreferencesPane||{\"pane\":\"bots\"}",
                        }));
}

TEST(ShellCommandsTest, MenuCommandsPostTheirNotifications) {
    // find() returns a pointer that is dereferenced at once, so each name in this list has to
    // exist in the table. The two space commands carry an integer object, -1 or 1, which the
    // recorder turns into text.
    auto obs = recordAll();
    for (const char* action :
         {"new-private-tab", "previous-space", "next-space", "tmux-sessions", "new-space"})
        ShellCommands::run(*ShellCommands::find(action));
    EXPECT_EQ(recorded, (std::vector<std::string>{
                            "orvane.newWebTab||{\"private\":true}",
                            "orvane.cycleSpace|-1|{}",
                            "orvane.cycleSpace|1|{}",
                            "orvane.tmuxCommand|_builtin.tmux.attach|{}",
                            "orvane.newSpace||{}",
                        }));
    // Every accelerator is unique, and every menu entry names a command of the table.
    std::set<std::string> accels;
    for (const auto& c : ShellCommands::all()) {
        // Commands without a shortcut share the empty accelerator and would count as duplicates of
        // each other. For the rest, insert().second is false when another command already uses the
        // same keys.
        if (!c.accelerator.empty()) {
            EXPECT_TRUE(accels.insert(c.accelerator).second) << c.accelerator;
        }
    }
    for (const auto& menu : ShellCommands::menuLayout(false))
        for (const auto& section : menu.sections)
            for (const auto& action : section)
                EXPECT_NE(ShellCommands::find(action), nullptr) << action;
    // Modifiers keep their written order, and a GTK key name is shown as the character it types,
    // so "comma" becomes ",".
    EXPECT_EQ(ShellCommands::keyCaps("<Ctrl><Shift>comma"), (std::vector<std::string>{"Ctrl", "Shift", ","}));
}

TEST(OrvaneKeyComboTest, ValidityDisplayAndGrab) {
    OrvaneKeyCombo def;
    EXPECT_EQ(def.display(), "⌥⎋");
    EXPECT_TRUE(def.isValid());
    struct Case {
        OrvaneKeyCombo combo;
        bool valid;
    };
    // A function key is valid alone, while a letter needs a modifier. A combination without a key
    // label is refused even when it has a modifier.
    const Case cases[] = {
        {{96, 0, "F5"}, true},
        {{40, 0, "K"}, false},
        {{40, OrvaneKeyCombo::command | OrvaneKeyCombo::shift, "K"}, true},
        {{40, OrvaneKeyCombo::command, ""}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.combo.isValid(), c.valid) << c.combo.display();
    auto grab = def.x11Grab();
    ASSERT_TRUE(grab);
    // The default is Option with Escape. In X11 Escape is keysym 0xff1b, and Option is grabbed as
    // modifier bit 3, which is Mod1.
    EXPECT_EQ(grab->keysym, 0xff1bu);
    EXPECT_EQ(grab->modifiers, 1u << 3);
    // A negative key code and one wider than 32 bits give no grab. Cutting 0x1FFFFFFFF down to 32
    // bits would leave 0xFFFFFFFF, a different key.
    EXPECT_FALSE((OrvaneKeyCombo{-1, OrvaneKeyCombo::option, "X"}.x11Grab()));
    EXPECT_FALSE((OrvaneKeyCombo{0x1FFFFFFFFLL, OrvaneKeyCombo::option, "X"}.x11Grab()));
}

TEST(AgentMarkersTest, RemovedInTableOrder) {
    // The test process may have inherited markers from the terminal that started it, so the whole
    // table is cleared first. Otherwise the empty result expected next would depend on where the
    // tests run.
    for (const auto& n : AgentMarkers::table())
        ::unsetenv(n.c_str());
    EXPECT_TRUE(AgentMarkers::scrubEnvironment().empty());
    ::setenv("MULVO_PANE_ID", "1", 1);
    ::setenv("CLAUDECODE", "", 1);
    // MULVO_PANE_ID was set first, yet the report names CLAUDECODE first, because removal walks
    // the table and not the environment.
    auto removed = AgentMarkers::scrubEnvironment();
    EXPECT_EQ(AgentMarkers::reportLine(removed),
              "Orvane: dropped inherited agent markers: CLAUDECODE, MULVO_PANE_ID");
    EXPECT_EQ(std::getenv("CLAUDECODE"), nullptr);
    EXPECT_EQ(std::getenv("MULVO_PANE_ID"), nullptr);
}

TEST(OpenedItemsTest, RoutesAndQueuesUntilAWindowObserves) {
    using R = OpenedItems::Route;
    const std::pair<const char*, R> routes[] = {
        {"/x/Tool.OrvanePlugin", R::plugin}, {"/x/a.orvaneiconpack", R::iconPack},
        {"/x/b.excalidraw", R::drawing},     {"file:///x/c.EXCALIDRAW", R::drawing},
        {"HTTPS://example.com", R::webLink}, {"mailto:a@b.c", R::ignored},
        {"/x/readme.txt", R::ignored},
    };
    for (auto [item, route] : routes)
        EXPECT_EQ(OpenedItems::classify(item), route) << item;

    OpenedItems items;
    auto obs = recordAll();
    items.openDrawing("/x/early.excalidraw");
    items.openWebURL("https://early.example");
    EXPECT_TRUE(recorded.empty());
    // Taking the pending items also empties the queue, so a window that calls this must deal with
    // everything it receives.
    auto first = items.takePending();
    EXPECT_EQ(first.drawings.size(), 1u);
    EXPECT_EQ(first.webURLs, std::vector<std::string>{"https://early.example"});
    EXPECT_TRUE(items.takePending().webURLs.empty()); // never handed over twice
    items.setObservingWindows(1);
    // With a window observing, the link is posted at once and not queued as well: the later
    // takePending() returns only the link opened after the count went back to 0.
    items.openWebURL("https://now.example");
    EXPECT_EQ(recorded.size(), 1u);
    // Every window closed: a link handed over now waits for the next window.
    items.setObservingWindows(0);
    items.openWebURL("https://later.example");
    EXPECT_EQ(recorded.size(), 1u);
    EXPECT_EQ(items.takePending().webURLs, std::vector<std::string>{"https://later.example"});
    // Pins the template's length in bytes, so an edit that changes it has to update this number
    // too.
    EXPECT_EQ(OpenedItems::newDrawingTemplate().size(), 137u);
}

TEST(OrvaneCLIInstallerTest, LinksAndNeverDeletesForeignFiles) {
    TempDir dir;
    // The space in the directory name checks that such a path survives linking. The "bin"
    // directory is deliberately not created here, so a successful install also shows that the
    // link's parent is made when absent.
    auto tool = dir.path / "app dir" / "orvane-cli";
    fs::create_directories(tool.parent_path());
    std::ofstream(tool) << "#!/bin/sh\n";
    auto link = dir.path / "bin" / "orvane";
    using O = OrvaneCLIInstaller::Outcome;

    EXPECT_EQ(OrvaneCLIInstaller::install(dir.path / "missing", link, false).outcome, O::toolNotFound);
    auto r = OrvaneCLIInstaller::install(tool, link, false);
    EXPECT_EQ(r.outcome, O::installed);
    EXPECT_EQ(fs::read_symlink(link), tool);
    EXPECT_EQ(OrvaneCLIInstaller::install(tool, link, false).outcome, O::alreadyInstalled);

    // A link to another copy of the tool is ours and is replaced.
    fs::remove(link);
    // The target does not exist, so this link dangles. It must still be noticed and replaced,
    // which a check that follows links would miss.
    fs::create_symlink(dir.path / "old" / "orvane-cli", link);
    EXPECT_EQ(OrvaneCLIInstaller::install(tool, link, false).outcome, O::installed);
    EXPECT_EQ(fs::read_symlink(link), tool);

    // A user's own file is left alone.
    fs::remove(link);
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // install() looks at the file.
    std::ofstream(link) << "mine";
    EXPECT_EQ(OrvaneCLIInstaller::install(tool, link, false).outcome, O::targetOccupied);
    std::ifstream in(link);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "mine");
}

TEST(LibraryCreditTest, DecodeAndLicenceKinds) {
    // Licence names match loosely: "Mit" and "OFL (sil)" get their full badge names. Apache-2.0 is
    // shown as written and has no licence text to offer.
    auto list =
        LibraryCredit::decode(R"json([{"name":"a","version":"1","copyright":"c","license":"Mit","url":"u"},
        {"name":"b","version":"1","copyright":"c","license":"Apache-2.0","url":"u"},
        {"name":"c","version":"1","copyright":"c","license":"OFL (sil)","url":"u"}])json");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].badgeText(), "MIT License");
    EXPECT_FALSE(list[0].licenseText().empty());
    EXPECT_EQ(list[1].badgeText(), "Apache-2.0");
    EXPECT_TRUE(list[1].licenseText().empty());
    EXPECT_EQ(list[2].badgeText(), "SIL Open Font License 1.1");
    // The entry lacks "url", and one incomplete entry makes the result empty, the same as input
    // that is not JSON.
    EXPECT_TRUE(
        LibraryCredit::decode(R"([{"name":"a","version":"1","copyright":"c","license":"MIT"}])").empty());
    EXPECT_TRUE(LibraryCredit::decode("not json").empty());
    // The bundled list decodes whole.
    auto bundled = LibraryCredit::load(LibraryCredit::bundledFile());
    // A lower bound lets the list grow without touching the test, while a single bad entry would
    // bring the size down to 0 and fail it.
    EXPECT_GE(bundled.size(), 10u);
}

TEST(WelcomeTabModelTest, SelectionFilterAndActivation) {
    RecentStores::projects().save({"/home/u/alpha", "/home/u/beta"});
    RecentStores::canvases().save({"/home/u/sketch.excalidraw"});
    RecentStores::webTabs().save({WebTabInfo{UUID::random(), "", std::nullopt, 0}});
    RecentStores::sshHosts().save({SSHHostEntry{SSHConfigParser::SSHHost{"build", "build", std::nullopt, std::string("ci"), std::nullopt}}});
    WelcomeTabModel m;
    std::vector<WelcomeTabPayload::Kind> chosen;
    std::optional<std::string> lastURL;
    m.onTransform = [&](const WelcomeTabPayload& p) {
        chosen.push_back(p.kind);
        lastURL = p.url;
    };
    auto all = m.allRecents();
    // Two projects, then the web tab, the canvas and the SSH host, in that order whatever order
    // they were saved in. The canvas is named by its file name without extension, and the host's
    // path joins user and host as "ci@build".
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[2].name, "Untitled");
    EXPECT_EQ(all[2].path, "");
    EXPECT_EQ(all[3].name, "sketch");
    EXPECT_EQ(all[4].path, "ci@build");
    EXPECT_EQ(m.counts()[RecentFilter::projects], 2);

    // With nothing selected, moving up lands on the last of the five entries, index 4.
    m.moveSelection(-1);
    EXPECT_EQ(m.selectedRecentIndex, 4);
    m.moveSelection(1);
    EXPECT_EQ(m.selectedRecentIndex, 4); // no wrap-around
    // A new query drops the selection, since the old index would point into a different list.
    m.setSearchQuery("alp");
    EXPECT_FALSE(m.selectedRecentIndex);
    EXPECT_FALSE(m.commandBarHint()); // exactly one match
    // Nothing is selected, so activation opens the only match, /home/u/alpha, as a local project.
    EXPECT_TRUE(m.activateSelection());
    EXPECT_EQ(chosen.back(), WelcomeTabPayload::Kind::openLocalProject);
    m.setSearchQuery("example.com");
    EXPECT_EQ(m.commandBarHint()->label, "Open");
    EXPECT_TRUE(m.activateSelection());
    EXPECT_EQ(lastURL, "https://example.com");
    // Text with a space that matches nothing is offered as a web search, labelled with the chosen
    // engine's name. A query of blanks alone counts as empty and activates nothing.
    m.setSearchQuery("how to");
    EXPECT_EQ(m.commandBarHint()->label, "Search Google");
    m.setSearchQuery("   ");
    EXPECT_FALSE(m.commandBarHint());
    EXPECT_FALSE(m.activateSelection());

    m.setSearchQuery("");
    m.removeRecent(all[0]);
    EXPECT_EQ(RecentStores::projects().items(), std::vector<std::string>{"/home/u/beta"});
    m.clearAll();
    EXPECT_FALSE(m.hasClearableRecents());
    EXPECT_EQ(m.allRecents().size(), 1u); // SSH hosts survive
    // clearAll() leaves SSH hosts in place, so they are emptied by hand here to keep this entry
    // out of tests that run later in the same process.
    RecentStores::sshHosts().save({});
}

TEST(WelcomeTabModelTest, OklchMatchesReference) {
    EXPECT_EQ(toHex(oklch(1.0, 0, 0)), "#ffffff");
    EXPECT_EQ(toHex(oklch(0, 0, 0)), "#000000");
    // Only the order of the channels is checked for this hue, not exact values.
    auto blue = oklch(0.5, 0.16, 240);
    EXPECT_LT(blue.r, blue.b);
    // With zero chroma the hue has no effect, so 120 is arbitrary and the result must be grey.
    auto grey = oklch(0.5, 0.0, 120);
    EXPECT_NEAR(grey.r, grey.g, 1e-3); // the fixed matrix is neutral to three places
}

TEST(DisplayReconfigurationTest, ParkedWorkRunsOnceAfterTheLastBegin) {
    auto& d = DisplayReconfiguration::shared();
    std::vector<int> ran;
    d.runOrPark([&] { ran.push_back(0); });
    EXPECT_EQ(ran, std::vector<int>{0}); // idle: runs at once
    // Two begins are open at once, so the parked work has to wait for the second end and not the
    // first.
    d.callback(true);
    d.callback(true);
    // `i` is captured by value because the closures run after the loop variable is gone.
    for (int i = 1; i <= 3; ++i)
        d.runOrPark([&ran, i] { ran.push_back(i); });
    d.callback(false);
    d.callback(false);
    EXPECT_TRUE(runMainLoopUntil([&] { return ran.size() == 4; }, 5));
    // Running the loop a little longer gives work that was wrongly kept a chance to run twice,
    // which would add to the list compared next.
    runMainLoopFor(0.1);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(d.isInFlight());
}

TEST(ExcalidrawDefaultAppPromptTest, AsksOnlyUntilSettledAndWhileTheDesktopCouldMakeItDefault) {
    using namespace ExcalidrawDefaultAppPrompt;
    struct Case {
        bool asked, isDefault, canBecome;
        Decision decision;
    };
    // Having asked before outranks everything else. Next, already being the default settles the
    // matter without a question, and only then does it count whether the desktop could make the
    // change.
    for (auto c : {Case{true, false, true, Decision::nothing}, Case{true, true, true, Decision::nothing},
                   Case{false, true, true, Decision::settleWithoutAsking},
                   Case{false, true, false, Decision::settleWithoutAsking},
                   Case{false, false, true, Decision::ask}, Case{false, false, false, Decision::nothing}})
        EXPECT_EQ(decide(c.asked, c.isDefault, c.canBecome), c.decision)
            << c.asked << c.isDefault << c.canBecome;
}
