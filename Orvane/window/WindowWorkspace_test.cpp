/*
 * Checks a window's tab list against real files, and in some tests against real shells. The
 * fixture gives a test its own temporary folder, home and session store; workspaces built on that
 * store insert, switch, freeze, pause, close and restore tabs. A relaunch is played by a second
 * workspace with the same window ID, reading what the store flushed to disk. Work that waits for
 * the main loop is driven by hand through runMainLoopUntil and runMainLoopFor. Shared stores,
 * factories and callbacks outlive a single test, so several tests clear or reset them at their
 * start or end.
 */
#include "window/WindowWorkspace.h"

#include "browser/WebBrowserViewModel.h"
#include "browser/WebBrowserTabStore.h"
#include "finder/FinderViewModel.h"
#include "workspace/JoinPanePicker.h"
#include "workspace/SpaceStore.h"
#include "projects/worktrees/WorktreeFamilies.h"
#include "platform/MainLoopTestHelper.h"
#include "plugins/PluginManager.h"
#include "projects/OrvaneProjectStore.h"
#include "window/CapturedAgentRun.h"
#include "window/FinderPlaceholderContent.h"
#include "terminal/FreeTerminal.h"
#include "projects/ProjectPreferencesStore.h"
#include "canvas/CanvasViewModel.h"
#include "workspace/RestoredSession.h"
#include "workspace/TabModels.h"
#include "browser/WebBrowserProfile.h"
#include "terminal/GhosttyApp.h"
#include "terminal/FrozenScrollback.h"
#include "workspace/SavedDate.h"
#include "terminal/GhosttySession.h"
#include "terminal/TTYProcessSuspender.h"
#include "terminal/patches/TerminalSurface.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// Holds the folder and the store that a test's workspaces share. A workspace keeps only a
// reference to the store, so store_ has to outlive every workspace built on it; workspaces are
// locals of the test body and are gone before TearDown runs.
class WindowWorkspaceTest : public ::testing::Test {
protected:
    // The random name keeps tests that run side by side out of each other's files. HOME is set for
    // the whole process before the store is built, and root_/home then counts as the user's home
    // folder, which the tmux test relies on.
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("orvane-window-" + UUID::random().uuidString());
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "project");
        setenv("HOME", (root_ / "home").c_str(), 1);
        store_ = std::make_unique<WindowSessionStore>(
            WindowSessionStore::Environment{root_ / "windows", "boot", "instance", 30.0, false});
    }
    // The store goes first, while its folder still exists; deleting the folder under a live store
    // would leave it with nowhere to write. The error_code form of remove_all does not throw, so a
    // file that cannot be deleted does not fail the test.
    void TearDown() override {
        store_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Called without an ID it makes a new window. Called again with an earlier ID it stands for
    // the next launch of that window, since the store finds the saved session by this ID.
    std::unique_ptr<WindowWorkspace> workspace(UUID id = UUID::random()) {
        return std::make_unique<WindowWorkspace>(id, *store_);
    }
    // A free terminal tab whose one pane runs the command in a headless terminal.
    std::pair<std::shared_ptr<ProjectTab>, std::shared_ptr<GhosttySession>> runningTab(
        std::vector<std::string> arguments, HeadlessSurfaceView& view) {
        auto tab = ProjectTab::makeFreeTerminal(FreeTerminalTarget::local(), nullptr, std::nullopt, true);
        // The tab's own pane is replaced below by a leaf holding this session, so the test decides
        // exactly which command runs and keeps a handle on its terminal.
        auto session = GhosttySession::make(UUID::random());
        session->launchArguments = std::move(arguments);
        session->workingDirectory = root_.string();
        // parentTab is a weak reference (a later test calls lock() on it), so the tab owning its
        // panes and a pane knowing its tab do not keep each other alive.
        session->parentTab = tab;
        // The session is handed the address of the caller's view, so the view must live at least
        // as long as the session runs. The tests declare it as a local before calling this and
        // stop the session at their end.
        session->surfaceContext().nsView = &view;
        auto leaf = SplitNode::leaf(SplitNode::PaneContent::terminal(session));
        tab->splitRoot = leaf;
        tab->setFocusedLeafID(leaf.nodeID());
        // Starting comes last: the arguments, the folder and the view must be in place by then,
        // because the command is launched with what the session holds at this moment.
        session->start();
        return {tab, session};
    }
    fs::path root_;
    std::unique_ptr<WindowSessionStore> store_;
};

// Names in list order, so one comparison checks which tabs are there and where they stand.
std::vector<std::string> names(const WindowWorkspace& w) {
    std::vector<std::string> out;
    for (auto& t : w.tabs())
        out.push_back(t->name);
    return out;
}

// The state letter the kernel gives a process, 'T' when a signal has stopped it. The command name
// stands in parentheses and may itself hold spaces or a ')', so the search is for the last one and
// the letter is two characters on: in "42 (sh) S 1" the ')' is at 6 and the 'S' at 8. For a
// process that is gone the file cannot be read, the line stays empty and the answer is '?'.
char stateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    auto close = line.rfind(')');
    return close == std::string::npos ? '?' : line[close + 2];
}

} // namespace

TEST_F(WindowWorkspaceTest, TabsOpenBesideTheActiveOneAndClosingPicksTheNeighbour) {
    auto w = workspace();
    std::vector<std::string> events;
    w->announce = [&](const std::string& e, const WindowWorkspace::TabRef&) { events.push_back(e); };
    auto a = ProjectTab::makeFreeTerminal(FreeTerminalTarget::local());
    auto b = ProjectTab::makeProject(root_ / "project");
    auto c = ProjectTab::makeWebBrowser("Docs", "http://127.0.0.1:1/");
    w->insert(a);
    w->insert(b);
    // The list is [a, b] with b active at this point. Going back to a makes c land right behind
    // it, [a, c, b]; without this step c would open behind b and the order would not show the
    // rule.
    w->setActive(a->id);
    w->insert(c);
    EXPECT_EQ(names(*w), (std::vector<std::string>{"Terminal", "Docs", "project"}));
    EXPECT_EQ(w->activeTabID(), c->id);

    // Closing the active tab activates the one after it, else the last; the last close leaves
    // the welcome tab, never an empty window.
    w->setActive(b->id);
    EXPECT_TRUE(w->closeTab(b->id));
    // b stood last in [a, c, b], so nothing follows it and the new last tab, c, takes over. The
    // next close is the same case in [a, c] and leads to a.
    EXPECT_EQ(w->activeTabID(), c->id);
    EXPECT_TRUE(w->closeTab(c->id));
    EXPECT_EQ(w->activeTabID(), a->id);
    EXPECT_TRUE(w->closeTab(a->id));
    // Closing the last tab is still a successful close of that tab; the single tab found
    // afterwards is a new welcome tab and not a.
    ASSERT_EQ(w->tabs().size(), 1u);
    EXPECT_EQ(w->tabs()[0]->tabKind, TabKind::welcome);
    EXPECT_FALSE(w->closeTab(UUID::random()));
    // The three are b, c and a. The close of an unknown ID returned false and announced nothing.
    EXPECT_EQ(std::count(events.begin(), events.end(), "tab.closed"), 3);
}

TEST_F(WindowWorkspaceTest, OnlyALooseWebTabPinsAndAPinnedTabIsDeactivatedNotClosed) {
    auto w = workspace();
    auto term = ProjectTab::makeFreeTerminal(FreeTerminalTarget::local());
    auto web = ProjectTab::makeWebBrowser("Docs", "http://127.0.0.1:1/");
    auto projectWeb = ProjectTab::makeWebBrowser("Board", "http://127.0.0.1:2/");
    // The project ID is what sets this tab apart from the one above; both are web tabs, and only
    // the one without a project may be pinned.
    projectWeb->projectID = UUID::random();
    w->insert(term);
    w->insert(web);
    w->insert(projectWeb);
    EXPECT_FALSE(w->setPinned(term->id, true));
    EXPECT_FALSE(w->setPinned(projectWeb->id, true));
    EXPECT_TRUE(w->setPinned(web->id, true));
    EXPECT_EQ(w->tabs().front(), web) << "pinned tabs stand in front";

    // The pinned tab has to be the active one here, since a close of a pinned tab means leaving
    // it: closeTab answers false, the tab stays in the list and another tab becomes active.
    w->setActive(web->id);
    EXPECT_FALSE(w->closeTab(web->id));
    EXPECT_TRUE(w->tab(web->id));
    EXPECT_NE(w->activeTabID(), web->id);
    EXPECT_TRUE(web->isFrozen) << "a deactivated pinned web tab gives its pages up";
    // The flag is read from the same object after the freeze and after the wake, so a web tab
    // keeps its object through both. Unpinning afterwards is what lets the last closeTab succeed.
    EXPECT_TRUE(w->wake(web->id, true));
    EXPECT_FALSE(web->isFrozen);
    EXPECT_TRUE(w->setPinned(web->id, false));
    EXPECT_TRUE(w->closeTab(web->id));
}

TEST_F(WindowWorkspaceTest, RenamesTrimAndRefuseBlankNames) {
    auto w = workspace();
    auto t = ProjectTab::makeFreeTerminal(FreeTerminalTarget::local());
    w->insert(t);
    // The spaces and the newline around the name go and the one inside stays. A name that is blank
    // after trimming is refused with false, and the name set before is kept.
    EXPECT_TRUE(w->rename(t->id, "  build box \n"));
    EXPECT_EQ(t->name, "build box");
    EXPECT_FALSE(w->rename(t->id, "   "));
    EXPECT_EQ(t->name, "build box");
}

TEST_F(WindowWorkspaceTest, TheSessionComesBackInOrderWithItsActiveTabAndFrozenTabs) {
    auto id = UUID::random();
    UUID frozenID;
    {
        auto w = workspace(id);
        // This block plays the first launch: the window's session is claimed, written and given
        // back, and the end of the block destroys the workspace as quitting would.
        ASSERT_TRUE(store_->claimLock(id));
        auto term = ProjectTab::makeFreeTerminal(FreeTerminalTarget::local());
        auto project = ProjectTab::makeProject(root_ / "project");
        auto web = ProjectTab::makeWebBrowser("Docs", "http://127.0.0.1:9/page");
        auto tmux = ProjectTab::makeFreeTerminal(FreeTerminalTarget::local());
        // A saved leaf with a session name is enough to make a pane that belongs to a tmux
        // session; no tmux server is needed, because the test only compares names and launch
        // arguments.
        WindowWorkspace::applySavedTree(*tmux, [] {
            SavedSplitNode leaf;
            leaf.tmuxSessionName = "work";
            return leaf;
        }());
        // Each insert activates its tab and the next one opens behind the active tab, so the list
        // ends up in the order of these calls and the project has index 1.
        w->insert(term);
        w->insert(project);
        w->insert(web);
        w->insert(tmux);
        w->rename(term->id, "shell one");
        w->rename(tmux->id, "work");
        w->setActive(project->id);

        frozenID = term->id;
        // An empty answer is the success case, as the texts are reasons why a tab was not frozen.
        // The tab is looked up again by ID afterwards because a freeze may put another object in
        // its slot.
        EXPECT_TRUE(w->freeze({term->id}).empty());
        EXPECT_EQ(w->tab(frozenID)->hibernation, TabHibernation::frozen);
        // Flushing before the lock is released puts the complete session on disk while this window
        // still owns it.
        store_->flushAll();
        store_->releaseLock(id);
    }
    // A new store over the same folder knows only what is in the files, so everything checked from
    // here on has really been through the disk.
    store_ = std::make_unique<WindowSessionStore>(
        WindowSessionStore::Environment{root_ / "windows", "boot", "instance", 30.0, false});
    auto snapshot = store_->load(id);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->activeTabIndex, 1);
    auto w = workspace(id);
    // The four include the frozen tab, which comes back as a placeholder and counts as restored.
    EXPECT_EQ(w->restore(*snapshot), 4u);
    EXPECT_EQ(names(*w), (std::vector<std::string>{"shell one", "project", "Docs", "work"}));
    EXPECT_EQ(w->activeTabID(), w->tabs()[1]->id) << "the saved active tab is active again";
    auto frozen = w->tab(frozenID);
    ASSERT_TRUE(frozen) << "a frozen tab keeps its identity";
    EXPECT_EQ(frozen->hibernation, TabHibernation::frozen);
    // The shown tab's panes are built at once; the others' wait for later turns of the loop.
    EXPECT_EQ(w->pendingRestoreCount(), 1u);
    // The one waiting tree is that of the tmux tab: the frozen tab has no panes to build and the
    // project tab is the active one. Until its turn the tmux tab shows the plain pane its builder
    // made, which has no session name.
    EXPECT_FALSE(w->tabs()[3]->terminal()->tmuxSessionName);
    ASSERT_TRUE(runMainLoopUntil([&] { return w->pendingRestoreCount() == 0; }));
    auto tmux = w->tabs()[3]->terminal();
    ASSERT_TRUE(tmux);
    EXPECT_EQ(tmux->tmuxSessionName, "work");
    EXPECT_EQ(tmux->launchArguments, WindowWorkspace::tmuxAttachArguments("work"));

    // Waking rebuilds a live tab under the same identity, in the same slot.
    EXPECT_TRUE(w->wake(frozenID, false));
    // The wake was asked not to activate the tab. It must find the old slot and the old ID, since
    // views and saved records know the tab by that ID, and the name given before the freeze has to
    // survive the rebuild.
    EXPECT_EQ(w->tabs()[0]->id, frozenID);
    EXPECT_EQ(w->tabs()[0]->hibernation, TabHibernation::live);
    EXPECT_EQ(w->tabs()[0]->name, "shell one");
    EXPECT_TRUE(w->tabs()[0]->terminal());
}

// Follows one record through launches in which its folder is missing and one in which it is back.
// The rule under test is that a failed restore never rewrites the record, because the record is
// all that is left to build the tab from later.
TEST_F(WindowWorkspaceTest, ATabWhoseFolderIsGoneIsAPlaceholderThatKeepsItsRecord) {
    auto id = UUID::random();
    auto gone = root_ / "gone";
    fs::create_directories(gone);
    {
        auto w = workspace(id);
        w->insert(ProjectTab::makeProject(gone));
        w->insert(ProjectTab::makeFreeTerminal(FreeTerminalTarget::local()));
        store_->flushAll();
    }
    // The folder goes only after the session was flushed, so the saved record names a path that
    // was valid when it was written.
    fs::remove_all(gone);
    // Two launches without the folder: each shows the placeholder in its place and saves the
    // record unchanged.
    for (int launch = 0; launch < 2; ++launch) {
        // Running the same launch twice shows that the first one did no harm: the second reads
        // what the first has saved.
        SCOPED_TRACE(launch);
        auto snapshot = store_->load(id);
        ASSERT_TRUE(snapshot);
        auto w = workspace(id);
        // A placeholder counts as a tab that came back, so the total is two although only the
        // terminal is live.
        EXPECT_EQ(w->restore(*snapshot), 2u);
        auto placeholder = w->tabs().at(0);
        EXPECT_EQ(placeholder->hibernation, TabHibernation::frozen);
        EXPECT_EQ(placeholder->name, "gone");
        EXPECT_EQ(w->restoreFailure(placeholder->id), "The folder " + gone.string() + " no longer exists.");
        // The wake fails for the same reason the restore did and must leave the placeholder as it
        // is, as the save checked below still has to hold the full record.
        EXPECT_FALSE(w->wake(placeholder->id, true)) << "nothing to wake while the folder is gone";
        store_->flushAll();
        auto again = store_->load(id);
        ASSERT_TRUE(again);
        ASSERT_EQ(again->tabs.size(), 2u);
        EXPECT_EQ(again->tabs[0].rootPath, gone.string());
        // In memory the placeholder is frozen like a tab the user put to sleep. The saved record
        // must not say so, or the next launch would leave it asleep although its folder had come
        // back.
        EXPECT_FALSE(again->tabs[0].frozen) << "the record is saved as it was, not as a frozen tab";
    }
    // With the folder back, waking the placeholder opens the project.
    fs::create_directories(gone);
    // This is the third launch. No wake is called: restore finds the folder again and builds a
    // live tab from the record that the two launches before it carried along.
    auto w = workspace(id);
    w->restore(*store_->load(id));
    EXPECT_EQ(w->tabs().at(0)->hibernation, TabHibernation::live) << "the next launch restores it";
}

TEST_F(WindowWorkspaceTest, ALockHeldByAnotherLiveProcessRefusesTheClaim) {
    auto id = UUID::random();
    ASSERT_TRUE(store_->claimLock(id));
    // A second store of another process instance finds the lock taken by a live owner.
    WindowSessionStore other(WindowSessionStore::Environment{root_ / "windows", "boot", "other", 30.0, false});
    // Both stores use the same folder and differ only in the instance value, so the claim written
    // by the first is seen by the second as belonging to someone else.
    auto refused = other.claimLock(id);
    EXPECT_FALSE(refused);
}

TEST_F(WindowWorkspaceTest, PauseStopsTheTerminalsProcessesAndResumeLeavesEarlierStopsAlone) {
    GhosttyApp::shared().initialize();
    // From here on panes that the workspace creates are real terminal sessions. The factory is
    // shared by the whole process, which is why the test ends by setting it back to null.
    GhosttySession::installAsPaneFactory();
    auto w = workspace();
    HeadlessSurfaceView view;
    // The shell starts one sleep in the background, writes its process ID to the file and then
    // becomes a second sleep through exec. The process the terminal calls its child is therefore
    // the foreground sleep, and the tab has two processes to tell apart.
    auto [tab, session] = runningTab({"sh", "-c", "sleep 60 & echo $! > " + (root_ / "bg.pid").string() + "; exec sleep 60"}, view);
    ASSERT_NE(session->surface(), nullptr);
    // The shell creates the file before echo has written into it, so waiting for its existence
    // alone could read an empty file; the size is checked as well.
    ASSERT_TRUE(runMainLoopUntil([&] { return fs::exists(root_ / "bg.pid") && fs::file_size(root_ / "bg.pid") > 0; }, 10));
    pid_t background = 0;
    std::ifstream(root_ / "bg.pid") >> background;
    ASSERT_GT(background, 0);
    // Stopped before the pause: a resume must leave it stopped.
    ASSERT_EQ(::kill(background, SIGSTOP), 0);
    // kill returns before the state is sure to have changed. Pausing too early could find the job
    // still running and count it among those the pause has stopped.
    ASSERT_TRUE(runMainLoopUntil([&] { return stateOf(background) == 'T'; }, 5));
    pid_t shell = session->surface()->childPID();
    w->insert(tab);

    EXPECT_TRUE(w->pause({tab->id}).empty());
    EXPECT_EQ(tab->hibernation, TabHibernation::paused);
    // The empty answer only says that the pause was accepted. The state of the process is polled,
    // since a signal takes effect in its own time.
    ASSERT_TRUE(runMainLoopUntil([&] { return stateOf(shell) == 'T'; }, 5));
    // The ledger names the tab's stopped processes (for a crashed run's recovery), not the
    // job that was stopped before.
    auto ledger = PausedProcessLedger::load(PausedProcessLedger::defaultPath());
    ASSERT_EQ(ledger.entries.size(), 1u);
    EXPECT_EQ(ledger.entries[0].tabID, tab->id);
    std::set<pid_t> listed;
    for (auto& t : ledger.entries[0].terminals)
        for (auto& p : t.processes) listed.insert(p.pid);
    // The list holds what this pause stopped and nothing else. Resume can then continue exactly
    // these processes, and a job the user had stopped by hand stays out of it.
    EXPECT_TRUE(listed.contains(shell));
    EXPECT_FALSE(listed.contains(background));
    EXPECT_FALSE(w->pause({tab->id}).empty()) << "a paused tab is not paused again";

    EXPECT_TRUE(w->resume(tab->id));
    // The entry has to be gone after a resume: the ledger is read to recover from a crash, and a
    // leftover entry would name processes that are running again.
    EXPECT_TRUE(PausedProcessLedger::load(PausedProcessLedger::defaultPath()).entries.empty());
    EXPECT_EQ(tab->hibernation, TabHibernation::live);
    ASSERT_TRUE(runMainLoopUntil([&] { return stateOf(shell) != 'T'; }, 5));
    // Still stopped, since it was never on the list. SIGKILL then ends it without continuing it
    // first; a stopped process does not need to run for that signal to work.
    EXPECT_EQ(stateOf(background), 'T');
    ::kill(background, SIGKILL);
    session->stop();
    TerminalPane::setFactory(nullptr);
}

TEST_F(WindowWorkspaceTest, FreezingKeepsTheColouredScrollbackAndWakingPrintsItBackWithTheRule) {
    GhosttyApp::shared().initialize();
    GhosttySession::installAsPaneFactory();
    // Scrollback files go to root_/frozen/tab ID/session ID.ansi while this is set. The root is
    // shared by the process and is reset at the end, when the folder is about to be deleted.
    FrozenScrollback::setRootForTesting(root_);
    auto w = workspace();
    HeadlessSurfaceView view;
    // The doubled backslashes reach the shell as single ones, so it is printf that makes the line
    // breaks and the escape codes, 31 for red and 0 to reset. The exec keeps the terminal alive
    // after the text is out.
    auto [tab, session] = runningTab({"sh", "-c", "printf 'plain-line\\n\\033[31mred-line\\033[0m\\n'; exec sleep 60"}, view);
    ASSERT_NE(session->surface(), nullptr);
    // Freezing must wait until the text is on the terminal's screen, as the freeze saves what the
    // terminal holds at that moment and not what the program will still print.
    ASSERT_TRUE(runMainLoopUntil([&] {
        auto text = session->surface()->readText(TextRegion::screen);
        return text && text->find("red-line") != std::string::npos;
    }, 10));
    w->insert(tab);
    auto id = tab->id;

    EXPECT_TRUE(w->freeze({id}).empty());
    auto placeholder = w->tab(id);
    // The file name is stored in the saved pane tree, so the record, its tree and the name must
    // all be there before any of them is followed.
    ASSERT_TRUE(placeholder && placeholder->frozenRecord && placeholder->frozenRecord->splitTree);
    auto name = placeholder->frozenRecord->splitTree->scrollbackFile;
    ASSERT_EQ(name, session->id().uuidString() + ".ansi");
    auto file = root_ / "frozen" / id.uuidString() / *name;
    std::stringstream kept;
    kept << std::ifstream(file).rdbuf();
    // Lines are kept with a carriage return before the line feed. Sent straight to a terminal, a
    // line feed alone moves the cursor down without taking it back to the first column, and each
    // line would start where the last one ended.
    EXPECT_NE(kept.str().find("plain-line\r\n"), std::string::npos) << kept.str();
    EXPECT_NE(kept.str().find("31m"), std::string::npos) << "the colour is kept: " << kept.str();
    // Masked to the permission bits, exactly read and write for the owner remain. Terminal output
    // can hold anything the user typed or saw, so nobody else may read the file.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_TRUE(w->wake(id, true));
    auto woken = w->tab(id);
    ASSERT_TRUE(woken && woken->splitRoot);
    // The wake builds its panes through the factory installed above, so the cast to the real
    // session type succeeds. It gives null for any other kind of pane, and the assertion after it
    // stops the test there.
    auto pane = std::dynamic_pointer_cast<GhosttySession>(woken->splitRoot->allSessions().front());
    ASSERT_TRUE(pane);
    // The scrollback file is named after the session, so a pane with a new identity would not lead
    // back to its own file.
    EXPECT_EQ(pane->id(), session->id()) << "the pane keeps its session identity";
    HeadlessSurfaceView view2;
    // No window shows the tab here, so the test does by hand what showing it would do: it gives
    // the pane a view and starts it. Only then is the kept text printed.
    pane->surfaceContext().nsView = &view2;
    pane->start();
    ASSERT_NE(pane->surface(), nullptr);
    std::string styled;
    // The rule and the old lines may arrive in separate pieces, so both are awaited before
    // anything is compared.
    ASSERT_TRUE(runMainLoopUntil([&] {
        styled = pane->surface()->readTextStyled(TextRegion::screen).value_or("");
        return styled.find("frozen") != std::string::npos && styled.find("red-line") != std::string::npos;
    }, 10)) << styled;
    auto red = styled.find("red-line");
    // The search runs backwards from the text, because a colour code takes effect on what follows
    // it: the 31 must stand before the words it colours.
    EXPECT_NE(styled.rfind("31", red), std::string::npos) << "the replayed line is red again: " << styled;
    EXPECT_NE(styled.find("\u2014\u2014 frozen "), std::string::npos);
    // The removal may come a little after the text is visible, so it is polled too. Once replayed
    // the file has done its work, and the new terminal holds the lines itself.
    EXPECT_TRUE(runMainLoopUntil([&] { return !fs::exists(file); }, 5)) << "the replay removes its file";
    pane->stop();
    session->stop();
    FrozenScrollback::setRootForTesting({});
    TerminalPane::setFactory(nullptr);
}

// Plays a session file in which one frozen tab stands twice. Tabs are found by ID throughout, so
// two with the same ID could not be told apart, and waking one would use up the scrollback of the
// other.
TEST_F(WindowWorkspaceTest, TwoFrozenRecordsOfOneTabGetIdentitiesAndScrollbackOfTheirOwn) {
    FrozenScrollback::setRootForTesting(root_);
    auto tabID = UUID::random(), session = UUID::random();
    ASSERT_TRUE(FrozenScrollback::write("\x1b[0mkept\x1b[0m\n", tabID, session));
    SavedTabState record;
    record.kind = TabKind::project;
    record.rootPath = (root_ / "project").string();
    record.frozen = SavedFrozenState{SavedDates::now(), tabID};
    WindowSessionSnapshot snapshot;
    snapshot.windowID = UUID::random();
    // The same record is listed twice, with the same tab ID inside. Restore meets them in order:
    // the first keeps the ID and the second has to get a new one.
    snapshot.tabs = {record, record};
    auto w = workspace(snapshot.windowID);
    EXPECT_EQ(w->restore(snapshot), 2u);
    auto first = w->tabs().at(0), second = w->tabs().at(1);
    EXPECT_EQ(first->id, tabID);
    EXPECT_NE(second->id, tabID);
    // The new ID must also be written into the record the placeholder carries, as that is what the
    // next save stores and the next restore reads. If the two differed, the copied scrollback
    // would be looked for under the wrong tab.
    EXPECT_EQ(second->frozenRecord->frozen->tabID, second->id);
    auto copy = root_ / "frozen" / second->id.uuidString() / (session.uuidString() + ".ansi");
    // The file is copied and not moved, as the next check shows: the first placeholder still needs
    // its own for its wake.
    EXPECT_TRUE(fs::exists(copy)) << "the second placeholder has its own copy of the scrollback";
    EXPECT_TRUE(fs::exists(root_ / "frozen" / tabID.uuidString() / (session.uuidString() + ".ansi")));
    FrozenScrollback::setRootForTesting({});
}

TEST_F(WindowWorkspaceTest, AWebTabOfSeveralPagesComesBackWithEachPageAndSplit) {
    auto page = [](const char* url) {
        auto n = std::make_shared<SavedSplitNode>();
        n->paneKind = "web";
        n->webURL = url;
        return n;
    };
    auto split = [](SplitDirection d, double ratio, SavedSplitNodePtr a, SavedSplitNodePtr b) {
        auto n = std::make_shared<SavedSplitNode>();
        n->isLeaf = false;
        n->direction = d;
        n->ratio = ratio;
        n->first = std::move(a);
        n->second = std::move(b);
        return n;
    };
    // The saved tree is a horizontal split of page a, at 0.3, against a vertical split of b and c,
    // at 0.6. The leaves are read first side before second, so the order expected below is a, b,
    // c.
    SavedTabState record;
    record.kind = TabKind::webBrowser;
    record.webName = "Docs";
    record.webHasCustomName = true;
    record.splitTree = split(SplitDirection::horizontal, 0.3, page("http://127.0.0.1:9/a"),
                             split(SplitDirection::vertical, 0.6, page("http://127.0.0.1:9/b"),
                                   page("http://127.0.0.1:9/c")));
    WindowSessionSnapshot snapshot;
    snapshot.windowID = UUID::random();
    snapshot.tabs = {record};
    auto w = workspace(snapshot.windowID);
    ASSERT_EQ(w->restore(snapshot), 1u);
    auto tab = w->tabs().at(0);
    ASSERT_TRUE(tab->splitRoot);
    std::vector<std::string> urls;
    for (auto& l : tab->splitRoot->allLeaves())
        urls.push_back(l.content.webModel() ? l.content.webModel()->requestedURL().value_or("") : "not a page");
    EXPECT_EQ(urls, (std::vector<std::string>{"http://127.0.0.1:9/a", "http://127.0.0.1:9/b", "http://127.0.0.1:9/c"}));
    ASSERT_TRUE(tab->splitRoot->splitData());
    // Ratios and nesting are checked apart from the pages, because three pages in the right order
    // could also come from a tree put together differently.
    EXPECT_DOUBLE_EQ(tab->splitRoot->splitData()->ratio, 0.3);
    EXPECT_DOUBLE_EQ(tab->splitRoot->splitData()->second->splitData()->ratio, 0.6);
    EXPECT_EQ(tab->hibernation, TabHibernation::live);
    // Saved again, the tab keeps all three pages for the next launch.
    auto again = w->snapshot();
    ASSERT_EQ(again.tabs.size(), 1u);
    // A snapshot taken from the restored tab must not shrink it to a single address, or the pages
    // would be lost on the second launch and not on the first.
    EXPECT_EQ(again.tabs[0].splitTree->webLeafCount(), 3);
}

TEST_F(WindowWorkspaceTest, AProjectTabGetsItsWebPanesBackUpToFour) {
    auto node = [](std::optional<std::string> web) {
        auto n = std::make_shared<SavedSplitNode>();
        if (web) {
            n->paneKind = "web";
            n->webURL = *web;
        }
        return n;
    };
    // A terminal, then six pages, each split off the one before.
    SavedSplitNodePtr tree = node(std::nullopt);
    // Built from the inside out: page 5 is put in front of the terminal, then page 4 in front of
    // that, down to page 0 on the outside. Read first side first, this gives 0, 1, 2, 3, 4, 5,
    // terminal.
    for (int i = 5; i >= 0; --i) {
        auto n = std::make_shared<SavedSplitNode>();
        n->isLeaf = false;
        n->first = node("http://127.0.0.1:9/" + std::to_string(i));
        n->second = tree;
        tree = n;
    }
    // Another terminal is placed in front of it all, so the tree has eight leaves: six pages
    // between two terminals.
    auto flip = std::make_shared<SavedSplitNode>();
    flip->isLeaf = false;
    flip->first = node(std::nullopt);
    flip->second = tree;
    SavedTabState record;
    record.kind = TabKind::project;
    record.rootPath = (root_ / "project").string();
    record.splitTree = flip;
    // No window is needed to build a tab from a record. The tree is not deferred in this call, so
    // the panes are there when it returns.
    auto tab = WindowWorkspace::restoredTab(record);
    ASSERT_TRUE(tab && tab->splitRoot);
    std::vector<std::string> shown;
    for (auto& l : tab->splitRoot->allLeaves())
        shown.push_back(l.content.webModel() ? l.content.webModel()->requestedURL().value_or("?") : "terminal");
    // Pages count in reading order: 0 to 3 are kept and 4 and 5 are dropped. The terminal behind
    // the dropped pages must still come back, so a split that loses one side gives way to the
    // other side.
    EXPECT_EQ(shown, (std::vector<std::string>{"terminal", "http://127.0.0.1:9/0", "http://127.0.0.1:9/1",
                                               "http://127.0.0.1:9/2", "http://127.0.0.1:9/3", "terminal"}));
}

TEST(SSHTargetText, ReadsHostUserAndPortAndRefusesOptions) {
    struct Case {
        const char* text;
        std::optional<std::string> host, user;
        std::optional<int> port;
    };
    // A text with several colons and no brackets, such as "fe80::1", is all host; brackets are
    // needed to add a port, and they are not part of the host. A leading dash is refused in the
    // whole text and also after the '@', since ssh could read either as an option. 99999 is above
    // 65535, the highest port, and makes the whole text invalid instead of just dropping the port.
    const Case cases[] = {
        {"example.org", "example.org", std::nullopt, std::nullopt},
        {" dev@10.0.0.2:2222 ", "10.0.0.2", "dev", 2222},
        {"[::1]:22", "::1", std::nullopt, 22},
        {"fe80::1", "fe80::1", std::nullopt, std::nullopt},
        {"-oProxyCommand=x", std::nullopt, std::nullopt, std::nullopt},
        {"me@-evil", std::nullopt, std::nullopt, std::nullopt},
        {"host:99999", std::nullopt, std::nullopt, std::nullopt},
        {"two words", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto info = parseSSHTarget(c.text);
        // The host column tells which texts must be refused: none there means that no result at
        // all is expected. Those rows end here, since there are no fields to compare.
        ASSERT_EQ(info.has_value(), c.host.has_value());
        if (!info) continue;
        EXPECT_EQ(info->host, *c.host);
        EXPECT_EQ(info->user, c.user);
        EXPECT_EQ(info->port, c.port);
    }
}

TEST_F(WindowWorkspaceTest, IdleTabsLeaveTheDeckOnlyWhenNothingLiveIsShown) {
    auto w = workspace();
    std::vector<UUID> unmounted;
    w->tabsUnmounted = [&](const std::vector<UUID>& ids) { unmounted.insert(unmounted.end(), ids.begin(), ids.end()); };
    auto welcome = w->presentWelcomeTab();
    auto live = ProjectTab::makeProject(root_ / "project");
    // Several tabs may stand for the same folder. The three project tabs differ only in their
    // state, so what the sweep does with them can depend on nothing else.
    auto frozen = ProjectTab::makeProject(root_ / "project");
    auto paused = ProjectTab::makeProject(root_ / "project");
    auto web = ProjectTab::makeWebBrowser("Docs", "http://127.0.0.1:9/page");
    for (auto& t : {live, frozen, paused, web})
        w->insert(t);
    auto frozenID = frozen->id;
    EXPECT_TRUE(w->freeze({frozenID}).empty());
    // The state is set by hand, as these tabs have no running processes to stop; the sweep is to
    // see a paused tab, however it became one.
    paused->hibernation = TabHibernation::paused;
    w->freeze({web->id});
    ASSERT_TRUE(web->isFrozen);
    // Every tab was shown once; the frozen project tab's placeholder is shown again.
    w->setActive(frozenID);
    w->setActive(live->id);
    for (auto& t : w->tabs())
        ASSERT_TRUE(w->renderedTabIDs.contains(t->id)) << t->name;

    // The active tab stays even when it has nothing live to show.
    w->setActive(web->id);
    // The sweep is called directly, without its timer. Of the five tabs only the frozen project
    // tab qualifies: the live and the paused tab still have content to show, the welcome tab
    // stays, and the frozen web tab is the active one.
    auto out = w->unmountIdleTabs();
    EXPECT_EQ(out, (std::vector<UUID>{frozenID}));
    EXPECT_EQ(unmounted, out);
    for (auto& t : {welcome, live, paused, web})
        EXPECT_TRUE(w->renderedTabIDs.contains(t->id)) << t->name;
    // A tab once taken out is mounted again when it becomes active.
    w->setActive(frozenID);
    EXPECT_TRUE(w->renderedTabIDs.contains(frozenID));
    // With the project tab active the roles are swapped: the web tab, spared before only because
    // it was active, is now the one that leaves.
    EXPECT_EQ(w->unmountIdleTabs(), (std::vector<UUID>{web->id}));
}

TEST_F(WindowWorkspaceTest, TheIdleSweepRunsOnceAfterTheLastSwitchOfABurst) {
    auto w = workspace();
    // With a wait of 0.3 the steps below run as follows. The switches at 0 would be swept at 0.3,
    // but the switch at 0.2 moves that to 0.5. At 0.4 nothing has run yet; by 0.7 the sweep has
    // run and found nothing to drop.
    w->idleUnmountDelay = 0.3;
    int sweeps = 0;
    w->tabsUnmounted = [&](const std::vector<UUID>&) { ++sweeps; };
    auto a = ProjectTab::makeProject(root_ / "project");
    auto b = ProjectTab::makeProject(root_ / "project");
    w->insert(a);
    w->insert(b);
    // The ID is taken before the freeze and used from then on, because the slot may hold another
    // object afterwards.
    auto aID = a->id;
    w->freeze({aID});
    w->setActive(aID);
    w->setActive(b->id);
    runMainLoopFor(0.2);
    // Back to the frozen tab before the wait is over: the sweep that follows skips it as active.
    w->setActive(aID);
    runMainLoopFor(0.2);
    EXPECT_EQ(sweeps, 0);
    runMainLoopFor(0.3);
    // The callback is not called with an empty list: the sweep has happened by now, but the frozen
    // tab was active and the other one is live.
    EXPECT_EQ(sweeps, 0);
    EXPECT_TRUE(w->renderedTabIDs.contains(aID));
    w->setActive(b->id);
    EXPECT_TRUE(runMainLoopUntil([&] { return sweeps == 1; }, 2));
    EXPECT_FALSE(w->renderedTabIDs.contains(aID));
}

TEST_F(WindowWorkspaceTest, PluginsAreToldOfTheLiveTabTheUserIsIn) {
    auto w = workspace();
    // The manager is shared by the process, so it may still hold values from an earlier test; each
    // check follows a switch that should have set what it reads.
    auto& plugins = PluginManager::shared();
    auto project = ProjectTab::makeProject(root_ / "project");
    SSHConnectionInfo info;
    info.host = "build.example";
    info.user = "ci";
    auto ssh = ProjectTab::makeFreeTerminal(FreeTerminalTarget::ssh(info, "ci@build.example"));
    auto web = ProjectTab::makeWebBrowser("Docs", "http://127.0.0.1:9/page");
    w->insert(project);
    w->insert(ssh);
    w->insert(web);

    w->setActive(project->id);
    EXPECT_EQ(plugins.registry().currentProjectRoot, (root_ / "project").string());
    EXPECT_EQ(plugins.workspaceState().openedProjectRoot, (root_ / "project").string());
    EXPECT_EQ(plugins.workspaceState().activeTab["kind"], "project");
    ASSERT_EQ(plugins.workspaceState().tabs.size(), 3u);
    // A record in the list of tabs has four fields for every kind of tab. The host is checked on
    // activeTab instead, the fuller record of the tab the user is in.
    for (auto& record : plugins.workspaceState().tabs)
        EXPECT_EQ(record.size(), 4u) << record.dump();
    EXPECT_EQ(plugins.workspaceState().tabs[2]["id"], web->id.uuidString());

    w->setActive(ssh->id);
    EXPECT_TRUE(plugins.workspaceState().isSSH);
    EXPECT_EQ(plugins.workspaceState().sshHost, "build.example");
    EXPECT_EQ(plugins.workspaceState().sshUser, "ci");
    EXPECT_EQ(plugins.workspaceState().activeTab["sshHost"], "build.example");

    // A web tab has no folder: the root empties, and no project is announced as opened.
    plugins.notifyProjectOpened("", "");
    // The opened project was cleared just before, so an empty value after this switch proves that
    // the web tab announced none. The SSH host and flag must be emptied as well, or plug-ins would
    // go on believing they are on the remote machine.
    w->setActive(web->id);
    EXPECT_EQ(plugins.registry().currentProjectRoot, "");
    EXPECT_EQ(plugins.workspaceState().openedProjectRoot, "");
    EXPECT_EQ(plugins.workspaceState().activeTab["kind"], "webBrowser");
    EXPECT_EQ(plugins.workspaceState().activeTab["sshHost"], "");
    EXPECT_FALSE(plugins.workspaceState().isSSH);

    // A sleeping tab tells nothing.
    auto projectID = project->id;
    w->freeze({projectID});
    // The switch itself takes place, but the plug-ins keep what the web tab told them; had the
    // sleeping tab reported itself, the kind would read "project" and the root would be its
    // folder.
    w->setActive(projectID);
    EXPECT_EQ(plugins.registry().currentProjectRoot, "");
    EXPECT_EQ(plugins.workspaceState().activeTab["kind"], "webBrowser");
}

namespace {

// A pane that is never started: the session ID, transcript path and program name are set by hand
// as if an agent had reported them, so no agent has to be installed.
std::shared_ptr<GhosttySession> agentPane(std::optional<std::string> sessionID, std::optional<std::string> transcript,
                                          std::optional<std::string> job) {
    auto s = GhosttySession::make(UUID::random());
    s->agentSessionID = std::move(sessionID);
    s->agentTranscriptPath = std::move(transcript);
    s->foregroundJobName = std::move(job);
    return s;
}

// A tab of two terminal panes, the first focused.
std::shared_ptr<ProjectTab> twoPaneTab(const std::shared_ptr<GhosttySession>& first,
                                       const std::shared_ptr<GhosttySession>& second) {
    // The ID of the first leaf is noted before the split is built from both leaves, and the focus
    // is set once the tree is in place.
    auto tab = ProjectTab::make(TabKind::project);
    auto a = SplitNode::leaf(SplitNode::PaneContent::terminal(first));
    auto b = SplitNode::leaf(SplitNode::PaneContent::terminal(second));
    auto focused = a.nodeID();
    tab->splitRoot = SplitNode::split(SplitDirection::horizontal, 0.5, a, b);
    tab->setFocusedLeafID(focused);
    return tab;
}

} // namespace

TEST_F(WindowWorkspaceTest, TheCapturedAgentRunFollowsTheEvidenceInItsOrder) {
    // This store has its own folder, and the tabs of the table belong to no project in it, so the
    // last source, the task's own agent, cannot answer for them.
    OrvaneProjectStore projects(root_ / "projects");
    using Run = std::optional<AgentRun>;
    const std::string claude = "/home/u/.claude/projects/x/1.jsonl", codex = "/home/u/.codex/sessions/2.jsonl";
    struct Case {
        const char* what;
        std::shared_ptr<GhosttySession> focused, other;
        Run expected;
    };
    auto none = [] { return agentPane(std::nullopt, std::nullopt, std::nullopt); };
    // Each row pairs a focused pane with another one. A transcript under .claude/projects or
    // .codex/sessions names the agent even against the program's name, so c3 is a claude run
    // although the program is codex. For claude and codex a transcript elsewhere rules the pane
    // out, as with x4, while opencode with the same path is accepted.
    std::vector<Case> cases = {
        {"the focused pane's own run wins", agentPane("c1", claude, "claude"), agentPane("x2", codex, "codex"),
         AgentRun{"claude", "c1"}},
        {"the transcript decides before the program", none(), agentPane("c3", claude, "codex"),
         AgentRun{"claude", "c3"}},
        {"a codex program with a transcript elsewhere is skipped", none(),
         agentPane("x4", "/tmp/elsewhere.jsonl", "codex"), std::nullopt},
        {"an agent without a transcript folder is taken whatever its path", none(),
         agentPane("o5", "/tmp/elsewhere.jsonl", "opencode"), AgentRun{"opencode", "o5"}},
        {"an agent that cannot resume is never named", none(), agentPane("g5", std::nullopt, "gemini"),
         std::nullopt},
        {"an unknown program names nothing", none(), agentPane("z6", std::nullopt, "vim"), std::nullopt},
    };
    for (auto& c : cases) {
        auto tab = twoPaneTab(c.focused, c.other);
        EXPECT_EQ(capturedAgentRun(*tab, projects), c.expected) << c.what;
    }

    // Restored runs count until their pane's program has ended.
    auto restoredFocused = none();
    // These panes have no session ID, transcript or program, so the run kept from the last launch
    // is the only evidence. The focused pane is asked first; once its program has ended its run no
    // longer counts and the other pane's r2 is found, and after that one has ended there is none.
    restoredFocused->restoredAgentRun = AgentRun{"claude", "r1"};
    auto restoredOther = none();
    restoredOther->restoredAgentRun = AgentRun{"codex", "r2"};
    auto tab = twoPaneTab(restoredFocused, restoredOther);
    EXPECT_EQ(capturedAgentRun(*tab, projects), (Run{AgentRun{"claude", "r1"}}));
    restoredFocused->markChildExited();
    EXPECT_EQ(capturedAgentRun(*tab, projects), (Run{AgentRun{"codex", "r2"}}));
    restoredOther->markChildExited();
    EXPECT_EQ(capturedAgentRun(*tab, projects), std::nullopt);

    // Last, the task's own agent with a pane's session id; an empty id on the focused pane
    // gives none even when another pane has one.
    auto project = projects.createProject("p", (root_ / "project").string());
    // The task names its agent, claude, but not a conversation, so a session ID from one of the
    // panes is still needed to make a run of it.
    auto task = projects.addTask(project.id, "fix", TaskKind::terminal, TaskWorkspace::projectPath(), "claude");
    ASSERT_TRUE(task);
    auto focused = agentPane("", std::nullopt, std::nullopt);
    auto other = agentPane("t2", std::nullopt, std::nullopt);
    auto taskTab = twoPaneTab(focused, other);
    // Both IDs are needed to find the task: the project in the store and the task within it.
    taskTab->projectID = project.id;
    taskTab->taskID = task->id;
    EXPECT_EQ(capturedAgentRun(*taskTab, projects), std::nullopt);
    // An empty ID and a missing ID are different things here. The empty one is a value, so the
    // focused pane is taken and yields nothing; once it is reset the search goes on to the other
    // pane and finds t2.
    focused->agentSessionID.reset();
    EXPECT_EQ(capturedAgentRun(*taskTab, projects), (Run{AgentRun{"claude", "t2"}}));
}

TEST_F(WindowWorkspaceTest, ALocalTmuxTabIsTheFoldersProjectOnlyWhenTheFolderIsMarked) {
    auto w = workspace();
    // Both the marked folder and the home folder hold ".orvane", so the home rows below can only
    // come out differently because of the home rule. The last row reaches home by way of "..", so
    // the path has to be resolved before it is compared.
    fs::create_directories(root_ / "marked" / ".orvane");
    fs::create_directories(root_ / "home" / ".orvane");
    fs::create_directories(root_ / "plain");
    struct Case {
        fs::path folder;
        std::string name;
    } cases[] = {
        {root_ / "marked", "marked"},      // a project folder keeps its own name
        {root_ / "plain", "build"},        // any other folder: the session's name
        {root_ / "home", "build"},         // the home folder is never a project, marked or not
        {root_ / "plain" / ".." / "home", "build"}, // however it is written
    };
    for (auto& c : cases) {
        // The equals sign makes tmux match the session name exactly instead of by its beginning.
        // Nothing runs in this test: the command waits in pendingCommand for a shell that is never
        // started.
        auto tab = w->openLocalTmuxTab("tmux attach-session -t =build", "build", c.folder);
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->name, c.name) << c.folder;
        EXPECT_EQ(w->activeTabID(), tab->id);
        auto pane = tab->focusedSession();
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->tmuxSessionName, "build");
        EXPECT_EQ(pane->pendingCommand, "tmux attach-session -t =build");
    }
}

TEST_F(WindowWorkspaceTest, ARecentWebTabReopensUnderItsIdentityAndStaysOneEntry) {
    auto w = workspace();
    // The recent list is shared and kept in a file, so it is emptied first and again at the end;
    // the counts below depend on that.
    RecentStores::webTabs().save({});
    WebTabInfo record{UUID::random(), "Docs", "http://127.0.0.1:9/guide", 5};
    record.colorHex = "#3366CC";
    record.faviconData = std::vector<std::uint8_t>{1, 2, 3};
    // Reopening the record twice gives two tabs that share the record's ID. The list is keyed by
    // that ID, so the second reopening refreshes the entry and adds none.
    auto first = w->reopenWebTab(record);
    auto second = w->reopenWebTab(record);
    for (auto& t : {first, second}) {
        EXPECT_EQ(t->name, "Docs");
        EXPECT_TRUE(t->hasCustomName);
        EXPECT_EQ(t->webTabStoreID, record.id);
        EXPECT_EQ(t->webBrowser->requestedURL(), "http://127.0.0.1:9/guide");
    }
    EXPECT_EQ(w->activeTabID(), second->id);
    const auto& list = RecentStores::webTabs().items();
    ASSERT_EQ(list.size(), 1u) << "one entry per record, however often it is reopened";
    auto onDisk = WebBrowserTabStore::shared().storedTabs();
    ASSERT_EQ(onDisk.size(), 1u) << "the recent list is kept in its file";
    EXPECT_EQ(onDisk[0].id, record.id);
    EXPECT_EQ(list[0].id, record.id);
    EXPECT_EQ(list[0].colorHex, "#3366CC");
    // The icon's bytes from the record are not kept in the refreshed entry, while the colour is.
    // The opening time must have moved on from the 5 set above, and a record without a profile
    // gets the default one.
    EXPECT_FALSE(list[0].faviconData);
    EXPECT_GT(list[0].lastOpenedAt, 5);
    EXPECT_EQ(list[0].profileID, WebBrowserProfile::defaultProfileID());

    // An address that is no URL opens a blank tab (no home page is set) and is not kept.
    WebTabInfo broken{UUID::random(), "Notes", "not a url", 0};
    auto blank = w->reopenWebTab(broken);
    EXPECT_FALSE(blank->webBrowser->requestedURL());
    // The broken record is listed, first and under its own ID, but its unusable address is
    // dropped, so the same text is not tried again at the next reopening.
    EXPECT_EQ(RecentStores::webTabs().items().front().id, broken.id);
    EXPECT_FALSE(RecentStores::webTabs().items().front().lastURL);
    EXPECT_FALSE(RecentStores::webTabs().items().front().colorHex);

    // A private record opens private and leaves the recent list as it was.
    WebTabInfo secret{UUID::random(), "Bank", "http://127.0.0.1:9/", 0};
    secret.profileID = WebBrowserProfile::privateProfileID();
    auto privateTab = w->reopenWebTab(secret);
    EXPECT_EQ(privateTab->webBrowserProfileID, WebBrowserProfile::privateProfileID());
    // The two are Docs and Notes. The private tab opened like the others and left no trace in the
    // list.
    EXPECT_EQ(RecentStores::webTabs().items().size(), 2u);
    RecentStores::webTabs().save({});
}

TEST_F(WindowWorkspaceTest, AWebTabOfADeletedProfileComesBackInTheDefaultProfile) {
    // A random ID belongs to no profile, which is just how a profile deleted after the save looks
    // to the restore.
    auto gone = UUID::random();
    auto page = [&](const char* url, UUID profile) {
        auto n = std::make_shared<SavedSplitNode>();
        n->paneKind = "web";
        n->webURL = url;
        n->webProfileID = profile;
        return n;
    };
    auto tree = std::make_shared<SavedSplitNode>();
    tree->isLeaf = false;
    tree->direction = SplitDirection::horizontal;
    tree->first = page("http://127.0.0.1:9/a", gone);
    tree->second = page("http://127.0.0.1:9/b", WebBrowserProfile::privateProfileID());
    // The missing profile stands in the tab's own record and in its first page, and the second
    // page names one that exists. Each page has to be resolved by itself: falling back for the
    // whole tab would move a private page into the default profile, where its traces would be
    // kept.
    SavedTabState pages;
    pages.kind = TabKind::webBrowser;
    pages.webProfileID = gone;
    pages.splitTree = tree;
    SavedTabState single;
    single.kind = TabKind::webBrowser;
    single.webURL = "http://127.0.0.1:9/c";
    single.webProfileID = WebBrowserProfile::privateProfileID();
    WindowSessionSnapshot snapshot;
    snapshot.windowID = UUID::random();
    snapshot.tabs = {pages, single};
    auto w = workspace(snapshot.windowID);
    ASSERT_EQ(w->restore(snapshot), 2u);
    auto tab = w->tabs().at(0);
    EXPECT_EQ(tab->webBrowserProfileID, WebBrowserProfile::defaultProfileID());
    ASSERT_TRUE(tab->splitRoot);
    auto leaves = tab->splitRoot->allLeaves();
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[0].content.webModel()->profileID(), WebBrowserProfile::defaultProfileID());
    EXPECT_EQ(leaves[1].content.webModel()->profileID(), WebBrowserProfile::privateProfileID())
        << "a profile that exists is kept";
    EXPECT_EQ(w->tabs().at(1)->webBrowserProfileID, WebBrowserProfile::privateProfileID());
}

TEST_F(WindowWorkspaceTest, ANewTaskTabGoesAfterTheProjectTabAndItsTasksWebAndDrawingTabs) {
    auto project = UUID::random(), other = UUID::random();
    enum K { own, term, web, drawing };
    // A project's own tab and a terminal task tab are built the same way here; only the task ID
    // tells them apart, as it does for the code under test.
    auto make = [&](UUID p, K k) {
        auto t = k == web       ? ProjectTab::makeWebBrowser("w")
                 : k == drawing ? ProjectTab::makeCanvas((root_ / "plan.excalidraw").string(), "plan")
                                : ProjectTab::makeFreeTerminal(FreeTerminalTarget::local());
        t->projectID = p;
        if (k != own) t->taskID = UUID::random();
        return t;
    };
    // In the first row the slot is 1 although a web tab follows later: only web and drawing tabs
    // directly behind the own tab are skipped, and the terminal ends that stretch. In the second
    // row two of them are skipped, which gives 3. In the third the project's run covers indices 1
    // and 2, so the slot after it is 3.
    struct Case {
        std::vector<std::pair<UUID, K>> tabs;
        std::size_t slot;
    } cases[] = {
        {{{project, own}, {project, term}, {project, web}}, 1},
        {{{project, own}, {project, web}, {project, drawing}, {project, term}}, 3},
        {{{other, own}, {project, term}, {project, web}, {other, term}}, 3}, // no own tab: after the run
        {{{other, own}}, 1},                                                // no tab at all: the end
    };
    for (auto& c : cases) {
        auto w = workspace();
        // The index is given and the tab is not activated, so the list is exactly the row of the
        // table and no placement rule can reorder it.
        for (auto& [p, k] : c.tabs)
            w->insert(make(p, k), false, w->tabs().size());
        EXPECT_EQ(w->projectTaskInsertionSlot(project), c.slot);
    }
}

// The second argument is the detail shown to the user: the machine type in the first case and the
// error text in the second. A declined workspace has none.
TEST(FinderPlaceholder, SaysWhyAnSSHTabIsATerminalOnly) {
    using R = RemoteWorkspaceState::TerminalOnlyReason;
    EXPECT_EQ(FinderPlaceholderContent::terminalOnlyLabel(R::unsupportedArchitecture, "riscv64"),
              "Remote workspace unavailable for riscv64.");
    EXPECT_EQ(FinderPlaceholderContent::terminalOnlyLabel(R::bootstrapFailed, "no space left on device"),
              "Remote workspace failed: no space left on device");
    EXPECT_EQ(FinderPlaceholderContent::terminalOnlyLabel(R::userDeclined, std::nullopt),
              "Remote workspace disabled for this SSH tab.");
}

TEST_F(WindowWorkspaceTest, RestoredTreesAreBuiltLaterButAtOnceForATabTheUserOpens) {
    auto twoPanes = [] {
        auto split = std::make_shared<SavedSplitNode>();
        split->isLeaf = false;
        split->direction = SplitDirection::vertical;
        split->ratio = 0.25;
        split->first = std::make_shared<SavedSplitNode>();
        split->second = std::make_shared<SavedSplitNode>();
        return split;
    };
    WindowSessionSnapshot snapshot;
    snapshot.windowID = UUID::random();
    for (int i = 0; i < 3; ++i) {
        SavedTabState t;
        t.kind = TabKind::project;
        t.rootPath = (root_ / "project").string();
        t.splitTree = twoPanes();
        snapshot.tabs.push_back(t);
    }
    // The middle tab is the active one, so there is a waiting tab on either side of it and the
    // order in the list cannot explain which one is built first.
    snapshot.activeTabIndex = 1;
    // The session is written to disk first, so the test can later see whether the window has
    // overwritten it with half-built tabs.
    store_->record(snapshot);
    store_->flushAll();
    auto w = workspace(snapshot.windowID);
    w->restoreTreeDelay = 30; // nothing is built by the loop while the test looks
    ASSERT_EQ(w->restore(snapshot), 3u);
    auto leaves = [&](int i) { return w->tabs()[i]->splitRoot->leafCount(); };
    EXPECT_EQ(leaves(1), 2) << "the active tab";
    // One pane is what the builder makes for a project tab; the saved split with its two panes has
    // not been applied yet.
    EXPECT_EQ(leaves(0), 1);
    EXPECT_EQ(leaves(2), 1);

    // Nothing is saved over the session read while trees wait.
    w->rename(w->tabs()[0]->id, "renamed");
    // The rename asks for a save, but a save now would write the single-pane trees over the saved
    // ones, and a crash before the last tree is built would lose the panes. The file must
    // therefore still show two panes for every tab.
    store_->flushAll();
    auto onDisk = store_->load(snapshot.windowID);
    ASSERT_TRUE(onDisk);
    for (auto& t : onDisk->tabs)
        EXPECT_EQ(t.splitTree->leafCount(), 2);

    // Opening a waiting tab builds it before its view is; freezing another keeps its panes.
    EXPECT_TRUE(w->setActive(w->tabs()[2]->id));
    // Switching to the tab applies its tree within the call, as the view is built from splitRoot
    // right after and would otherwise be made for the wrong pane.
    EXPECT_EQ(leaves(2), 2);
    auto third = w->tabs()[0]->id;
    // This tab is frozen while its tree still waits. The freeze has to take the panes into its
    // record, as the single pane on show is not what the user had.
    EXPECT_TRUE(w->freeze({third}).empty());
    // One tree was built by the restore, one by the switch and one was settled by the freeze. With
    // none left, saves reach the disk again, which the next lines use.
    EXPECT_EQ(w->pendingRestoreCount(), 0u);
    store_->flushAll();
    auto after = store_->load(snapshot.windowID);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->tabs.size(), 3u);
    EXPECT_EQ(after->tabs[0].splitTree->leafCount(), 2) << "the frozen tab kept both panes";
    // The rename made while saves were held back is not lost; the placeholder carries it.
    EXPECT_EQ(after->tabs[0].scratch ? "" : w->tab(third)->name, "renamed");
}

TEST_F(WindowWorkspaceTest, ARestoredTerminalFeedsThePlugInsItsOutputOnceWhateverHowOftenConfigured) {
    GhosttySession::installAsPaneFactory();
    std::string seen;
    int chunksWithMark = 0;
    // The callback is shared by the process and captures two locals by reference, so it has to be
    // removed before the test returns; a later call would reach variables that no longer exist.
    TabServices::shared().notifyTerminalOutput = [&](const std::string& text) {
        seen += text;
        if (text.find("mark42") != std::string::npos) ++chunksWithMark;
    };
    auto tab = ProjectTab::makeProject(root_ / "project");
    // A default leaf is a plain terminal pane. Applying it builds the session and also connects it
    // to the plug-ins, so the call to configure further down is already the second one.
    WindowWorkspace::applySavedTree(*tab, SavedSplitNode{});
    auto session = std::dynamic_pointer_cast<GhosttySession>(tab->terminal());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->parentTab.lock(), tab);
    auto first = session->pluginOutputObserver;
    // Configuring again must replace the observer and not add one. The new token differs from the
    // first while the number of observers stays at one; with two, plug-ins would get each piece of
    // output twice.
    RestoredSession::configure(*session, *tab);
    EXPECT_NE(session->pluginOutputObserver, first);
    EXPECT_EQ(session->secondaryOutputObservers.size(), 1u);
    // The text "mark42" does not stand in the command itself, only in what printf makes of it, so
    // a terminal that merely showed the command could not satisfy the wait.
    session->launchArguments = {"/bin/sh", "-c", "printf 'mark%s\\n' 42; sleep 5"};
    HeadlessSurfaceView view;
    session->surfaceContext().nsView = &view;
    session->start();
    EXPECT_TRUE(runMainLoopUntil([&] { return seen.find("mark42") != std::string::npos; }, 10));
    // The wait above ends at the first delivery. The extra time gives a second one the chance to
    // arrive before the count is compared.
    runMainLoopFor(0.2);
    EXPECT_EQ(chunksWithMark, 1);
    session->stop();
    TabServices::shared().notifyTerminalOutput = nullptr;
    TerminalPane::setFactory(nullptr);
}

TEST_F(WindowWorkspaceTest, TasksWhoseTabsDidNotComeBackAreClosedAndOthersFindTheirWorktree) {
    // The restore looks tasks up in the shared project store, so the test's project has to live
    // there too and is removed at the end.
    auto& projects = OrvaneProjectStore::shared();
    auto project = projects.createProject("p", (root_ / "project").string());
    auto worktree = root_ / "wt";
    fs::create_directories(worktree);
    TaskWorktree tw;
    tw.path = worktree.string();
    auto shown = projects.addTask(project.id, "shown", TaskKind::terminal, TaskWorkspace::ofWorktree(tw), "claude");
    auto asleep = projects.addTask(project.id, "asleep", TaskKind::terminal, TaskWorkspace::projectPath(), "claude");
    TaskWorktree goneTree;
    goneTree.path = (root_ / "gone-wt").string();
    auto lost = projects.addTask(project.id, "lost", TaskKind::terminal, TaskWorkspace::ofWorktree(goneTree), "claude");
    auto dropped = projects.addTask(project.id, "dropped", TaskKind::canvas, TaskWorkspace::projectPath(), "claude");
    ASSERT_TRUE(shown && asleep && lost && dropped);
    // The flag is set by hand to a wrong value: the folder exists, so the restore has to find that
    // out and clear it. For the lost task it is the other way round: nothing sets the flag here
    // and the restore must.
    projects.markWorktreeMissing(shown->id, project.id, true);

    auto record = [&](const OrvaneTask& task, std::optional<std::string> root) {
        SavedTabState r;
        r.kind = TabKind::project;
        r.projectID = project.id;
        r.taskID = task.id;
        r.rootPath = root;
        return r;
    };
    auto sleeping = record(*asleep, (root_ / "project").string());
    sleeping.frozen = SavedFrozenState{};
    SavedTabState ofRemovedProject;
    ofRemovedProject.kind = TabKind::project;
    ofRemovedProject.rootPath = (root_ / "project").string();
    // Random IDs stand for a project and a task that were deleted after the session was saved.
    ofRemovedProject.projectID = UUID::random();
    ofRemovedProject.taskID = UUID::random();
    WindowSessionSnapshot snapshot;
    snapshot.windowID = UUID::random();
    // A drawing tab without its file does not come back at all.
    SavedTabState drawing;
    drawing.kind = TabKind::canvas;
    drawing.projectID = project.id;
    drawing.taskID = dropped->id;
    // Five records go in and four tabs come out. The drawing has no file to name, so not even a
    // placeholder is made for it, while the project with the missing folder gets one.
    snapshot.tabs = {record(*shown, worktree.string()), sleeping, record(*lost, goneTree.path), ofRemovedProject,
                     drawing};
    auto w = workspace(snapshot.windowID);
    w->restore(snapshot);
    // Returns a fresh copy from the store at each call, so a check never reads a task as it was
    // before the restore.
    auto task = [&](const UUID& id) { return *projects.project(project.id)->task(id); };
    EXPECT_FALSE(task(shown->id).worktreeMissing.value_or(false)) << "its tab is back, so its worktree is there";
    EXPECT_EQ(task(asleep->id).status, TaskStatus::active) << "a frozen tab still holds its task";
    // A task is closed only when no tab at all came back for it. A placeholder counts as one, and
    // its worktree is marked as missing instead, so the task can go on if the folder returns.
    EXPECT_EQ(task(lost->id).status, TaskStatus::active) << "its placeholder keeps it";
    EXPECT_TRUE(task(lost->id).worktreeMissing.value_or(false));
    EXPECT_EQ(task(dropped->id).status, TaskStatus::closed);
    EXPECT_TRUE(task(dropped->id).closedAt);
    EXPECT_EQ(w->tabs().size(), 4u);
    EXPECT_FALSE(w->tabs()[3]->projectID) << "the removed project is let go";
    EXPECT_FALSE(w->tabs()[3]->taskID);
    projects.remove(project.id);
}

TEST_F(WindowWorkspaceTest, ADrawingTabsFileIsRenamedInItsFolderWithTheTab) {
    auto folder = root_ / "drawings";
    fs::create_directories(folder);
    // The file carries the extension twice, in different case. The text offered for renaming must
    // be free of both, or every rename would drag an extension along in the name.
    std::ofstream(folder / "Sketch.Excalidraw.excalidraw") << "{}";
    std::ofstream(folder / "Taken.excalidraw") << "{\"keep\":1}";
    auto w = workspace();
    auto tab = ProjectTab::makeCanvas((folder / "Sketch.Excalidraw.excalidraw").string(), "Sketch");
    w->insert(tab);
    ASSERT_TRUE(tab->canvas);
    EXPECT_EQ(WindowWorkspace::canvasRenameText(*tab), "Sketch");
    auto red = *Color::fromHex("#CC2200");

    // No message means no error, which is also the answer to a successful rename. Whether anything
    // happened can therefore only be seen from the file, which is checked next.
    EXPECT_EQ(w->commitCanvasRename(tab->id, "   \n", red), std::nullopt) << "blanks do nothing";
    EXPECT_TRUE(fs::exists(folder / "Sketch.Excalidraw.excalidraw"));
    auto taken = w->commitCanvasRename(tab->id, "Taken", red);
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, "A file named \"Taken.excalidraw\" already exists.");
    std::ifstream kept(folder / "Taken.excalidraw");
    // The content is compared and not just the file's presence, since a file that was written over
    // would still be there.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{\"keep\":1}") << "never over another file";
    EXPECT_TRUE(w->commitCanvasRename(tab->id, "../out", red)) << "the file stays in its folder";

    // The spaces around the name are trimmed before the file name is made from it. File, tab name,
    // colour, the open drawing's path and the stored preference have to change together; a drawing
    // that kept its old path would be saved under the old name again.
    EXPECT_EQ(w->commitCanvasRename(tab->id, "  Plan  ", red), std::nullopt);
    auto renamed = (folder / "Plan.excalidraw").string();
    EXPECT_TRUE(fs::exists(renamed));
    EXPECT_FALSE(fs::exists(folder / "Sketch.Excalidraw.excalidraw"));
    EXPECT_EQ(tab->name, "Plan");
    EXPECT_TRUE(tab->hasCustomName);
    EXPECT_EQ(tab->accentColor.toHex(), red.toHex());
    EXPECT_EQ(tab->canvas->filePath, renamed);
    EXPECT_EQ(ProjectPreferencesStore::shared().name(renamed), "Plan");
    store_->flushAll();
    auto saved = store_->load(w->windowID);
    ASSERT_TRUE(saved);
    // The session must name the new path, or the next launch would look for a file that no longer
    // exists.
    EXPECT_EQ(saved->tabs.at(0).canvasFilePath, renamed);
}

TEST_F(WindowWorkspaceTest, AnSSHTabComesBackOnItsBookmarksConnectionAndReattachesItsTmuxSession) {
    FreeTerminal::Bookmark bookmark{UUID::random(), "Build box", "build.example", "dev",
                                    2222,           "/srv/app",  "~/.ssh/build", "jump.example"};
    // The hook replaces the lookup of saved bookmarks for the whole process and refers to a local,
    // so it is cleared at the end of the test.
    FreeTerminal::savedBookmarks = [&] { return std::vector{bookmark}; };
    SavedTabState record;
    record.kind = TabKind::project;
    record.rootPath = (root_ / "home").string();
    // The record has a host but neither user nor port. Those come from the bookmark, found by its
    // ID, together with the identity file and the jump host that the record does not hold either.
    record.sshBookmarkID = bookmark.id;
    record.sshHost = "build.example";
    record.sshRemoteDirectory = "/srv/app-wt/fix";
    record.sshName = "fix";
    record.sshTmuxSessionName = "fix";
    // The same host under a user no bookmark has: nothing is borrowed.
    auto stranger = record;
    // Without the ID only host and user are left to find a bookmark by. The host is the same but
    // the user differs, so no match may be made: borrowing dev's key or port for root would
    // connect in a way nobody asked for.
    stranger.sshBookmarkID.reset();
    stranger.sshUser = "root";
    stranger.sshTmuxSessionName.reset();
    WindowSessionSnapshot snapshot;
    snapshot.windowID = UUID::random();
    snapshot.tabs = {record, stranger};
    auto w = workspace(snapshot.windowID);
    ASSERT_EQ(w->restore(snapshot), 2u);
    auto tab = w->tabs().at(0);
    ASSERT_TRUE(tab->sshConnection);
    auto& info = *tab->sshConnection;
    EXPECT_EQ(info.bookmarkID, bookmark.id);
    EXPECT_EQ(info.user, "dev");
    EXPECT_EQ(info.port, 2222);
    EXPECT_EQ(info.identityFile, "~/.ssh/build");
    EXPECT_EQ(info.jumpHost, "jump.example");
    // What the record says wins over the bookmark: the bookmark's folder is /srv/app, and the tab
    // returns to the worktree it was in.
    EXPECT_EQ(info.remoteDirectory, "/srv/app-wt/fix") << "a worktree's tab keeps its own folder";
    EXPECT_EQ(tab->name, "fix");
    auto pane = tab->terminal();
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->tmuxSessionName, "fix");
    ASSERT_FALSE(pane->launchArguments.empty());
    // Only the end of the last argument is compared, as the remote command may do other things
    // before it attaches. The equals sign again asks for exactly this session.
    EXPECT_TRUE(pane->launchArguments.back().ends_with("tmux attach-session -t '=fix'")) << pane->launchArguments.back();
    auto other = w->tabs().at(1);
    ASSERT_TRUE(other->sshConnection);
    EXPECT_FALSE(other->sshConnection->bookmarkID);
    EXPECT_FALSE(other->sshConnection->identityFile);
    EXPECT_EQ(other->sshConnection->user, "root");
    EXPECT_FALSE(other->terminal()->tmuxSessionName);
    for (auto& t : w->tabs())
        t->prepareForClose();
    FreeTerminal::savedBookmarks = nullptr;
}

TEST_F(WindowWorkspaceTest, AJoinedLastPaneBecomesTheWholeTreeOfATabWithoutPanesAndKeepsItsShell) {
    GhosttyApp::shared().initialize();
    GhosttySession::installAsPaneFactory();
    auto w = workspace();
    HeadlessSurfaceView view;
    auto [from, session] = runningTab({"sh", "-c", "exec sleep 60"}, view);
    ASSERT_NE(session->surface(), nullptr);
    pid_t shell = session->surface()->childPID();
    auto leafID = from->splitRoot->allLeaves()[0].id;
    // The tree is a value: giving a pane a name returns a changed tree, which has to be stored
    // back in the tab.
    from->splitRoot = from->splitRoot->updatingPaneName(leafID, "server");
    auto into = ProjectTab::make(TabKind::project);
    into->name = "empty";
    ASSERT_FALSE(into->splitRoot);
    w->insert(from);
    w->insert(into);

    // The pane leaves its tab first, and the callback then closes the tab that is left empty. The
    // close must not reach the session, which by now belongs to the other tab.
    bool moved = JoinPanePicker::join(leafID, *from, *into, [&](ProjectTab& t) { w->closeTab(t.id); });
    ASSERT_TRUE(moved);
    EXPECT_FALSE(w->tab(from->id)) << "the tab whose only pane left is gone";
    ASSERT_TRUE(into->splitRoot);
    ASSERT_EQ(into->splitRoot->leafCount(), 1);
    auto leaf = into->splitRoot->allLeaves()[0];
    // The pointer is compared, so it is the same session that moved and not a new one started in
    // its place.
    EXPECT_EQ(leaf.content.session(), session.get());
    EXPECT_EQ(leaf.paneName, "server") << "a tab without panes takes the pane's name too";
    EXPECT_EQ(into->focusedLeafID(), leaf.id);
    // Signal 0 is not delivered; kill only reports whether the process exists, and 0 means it
    // does.
    EXPECT_EQ(::kill(shell, 0), 0) << "the shell moved with its pane and still runs";
    session->stop();
    TerminalPane::setFactory(nullptr);
}

TEST_F(WindowWorkspaceTest, PluginsHearTheFindersGitStateAndTheFileItShows) {
    auto w = workspace();
    auto& plugins = PluginManager::shared();
    std::ofstream(root_ / "project" / "main.cpp") << "int main() {}\n";
    auto tab = ProjectTab::makeProject(root_ / "project");
    auto finder = std::make_shared<FinderViewModel>(root_ / "project");
    // The branch and the counts are written straight into the finder, so the expected values do
    // not depend on a repository or on git being run.
    finder->gitBranch = "feature";
    finder->gitProbeOutcome = GitProbeOutcome::repo;
    finder->gitStatus.staged = 1;
    finder->gitStatus.modified = 2;
    finder->gitStatus.untracked = 3;
    tab->finder = finder;
    auto other = ProjectTab::makeWebBrowser("Docs", "http://127.0.0.1:9/");
    w->insert(other);
    // Empties the editor's state in the shared manager; the check for no active file could
    // otherwise be looking at the file of an earlier test.
    plugins.notifyEditorChanged("", "");
    w->insert(tab);
    w->setActive(tab->id);
    // A reference to the manager's live state, so the later checks see its changes without asking
    // for it again.
    const auto& state = plugins.workspaceState();
    EXPECT_EQ(state.gitBranch, "feature");
    EXPECT_TRUE(state.isGitRepo);
    EXPECT_EQ(std::tie(state.gitStaged, state.gitModified, state.gitUntracked), std::tuple(1, 2, 3));
    EXPECT_EQ(state.activeFile, "") << "no file is selected yet";

    // Moving the focus only re-sends the selected file, in the preview's mode.
    ASSERT_TRUE(finder->selectFileByRelativePath("main.cpp"));
    // The branch is changed behind the manager's back. It still reads "feature" after the focus
    // moved, which proves that this call sends the file and leaves the git state alone; a full tab
    // change would have sent "changed".
    finder->gitBranch = "changed";
    w->notifyPluginsOfFocusedPane();
    EXPECT_EQ(state.activeFile, (root_ / "project" / "main.cpp").string());
    EXPECT_EQ(state.editorMode, "preview");
    EXPECT_EQ(state.gitBranch, "feature");
}

TEST_F(WindowWorkspaceTest, NewTabsGoAfterTheLastTabOfTheSpaceTheyOpenIn) {
    auto a = UUID::random(), b = UUID::random(), empty = UUID::random();
    auto w = workspace();
    auto in = [&](UUID space, const std::string& name) {
        auto t = ProjectTab::makeWebBrowser(name);
        t->spaceID = space;
        // The explicit index builds the starting list a1, b1, a2, b2, with the two spaces
        // deliberately mixed; left to the placement rule, the tabs would be grouped.
        w->insert(t, false, w->tabs().size());
        return t;
    };
    auto first = in(a, "a1");
    in(b, "b1");
    in(a, "a2");
    in(b, "b2");
    w->setActive(first->id);
    // The callback reads this variable at each insert, so changing it below is like the user going
    // to another space.
    UUID target = b;
    w->insertionSpace = [&] { return target; };
    w->spaceOf = [](const ProjectTab& t) { return *t.spaceID; };

    auto fresh = ProjectTab::makeWebBrowser("new");
    w->insert(fresh);
    EXPECT_EQ(names(*w), (std::vector<std::string>{"a1", "b1", "a2", "b2", "new"}))
        << "after the space's last tab, not beside the active one";
    EXPECT_EQ(fresh->spaceID, b);
    target = a;
    // The last tab of space a is a2 at index 2, so the new one takes index 3 and pushes b2 and the
    // earlier tab back.
    w->insert(ProjectTab::makeWebBrowser("new-a"));
    EXPECT_EQ(names(*w), (std::vector<std::string>{"a1", "b1", "a2", "new-a", "b2", "new"}));
    target = empty;
    w->insert(ProjectTab::makeWebBrowser("alone"));
    EXPECT_EQ(names(*w).back(), "alone") << "a space without tabs gets the end";
    // A tab that its opener put in a space keeps it, whatever the insertion space.
    auto welcome = ProjectTab::makeWelcome();
    welcome->spaceID = b;
    w->insert(welcome);
    EXPECT_EQ(welcome->spaceID, b);
    // The list was a1, b1, a2, new-a, b2, new, alone. The last tab of space b is at index 5, so
    // the welcome tab takes index 6 and the lone tab moves to the end, although the insertion
    // space is still the empty one.
    EXPECT_EQ(names(*w)[6], welcome->name) << "after the last tab of its own space";
}

TEST_F(WindowWorkspaceTest, ARestoredListIsGroupedBySpaceThenEachProjectsTabsByKindAndRecency) {
    OrvaneSpaceStore spaces(root_ / "spaces");
    auto first = spaces.defaultSpace().id;
    auto second = spaces.create("Second", {"symbol", "star"}, "label").id;
    auto& projects = OrvaneProjectStore::shared();
    auto project = projects.createProject("p", (root_ / "project").string());
    auto elsewhere = projects.createProject("q", (root_ / "project").string(), std::nullopt, second);
    auto yesterday = projects.addTask(project.id, "yesterday", TaskKind::terminal, TaskWorkspace::projectPath());
    auto today = projects.addTask(project.id, "today", TaskKind::terminal, TaskWorkspace::projectPath());
    ASSERT_TRUE(yesterday && today);
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // The task opened last is the one that was created second, and its tab stands behind the
    // other's in the list below, so ordering by recency has to swap the two.
    projects.updateTask(yesterday->id, project.id, [&](OrvaneTask& t) { t.lastOpenedAt = now - std::chrono::days(1); });
    projects.updateTask(today->id, project.id, [&](OrvaneTask& t) { t.lastOpenedAt = now; });

    auto w = workspace();
    auto add = [&](const std::string& name, std::optional<UUID> space, std::optional<UUID> projectID = std::nullopt,
                   std::optional<UUID> taskID = std::nullopt, bool web = false) {
        auto t = web ? ProjectTab::makeWebBrowser(name) : ProjectTab::makeFreeTerminal(FreeTerminalTarget::local());
        t->name = name;
        t->spaceID = space;
        t->projectID = projectID;
        t->taskID = taskID;
        // Inserted at the end and not activated, so the list starts in the mixed order of the
        // calls.
        w->insert(t, false, w->tabs().size());
    };
    add("second-1", second);
    // The project lives in the second space although the tab says the first.
    add("q-own", first, elsewhere.id);
    add("X", first, project.id, yesterday->id);
    add("own", first, project.id);
    add("page", first, project.id, yesterday->id, true);
    add("gone", first, project.id, UUID::random());
    add("Y", first, project.id, today->id);
    add("first-1", first);
    add("own-later", first, project.id);
    int changes = 0;
    w->tabsChanged = [&] { ++changes; };

    // A project's space outranks the one noted on its tab, so q-own joins the second space. The
    // other tabs keep their order within their space, which leaves X, own, page, gone and Y as one
    // run of the project, with first-1 between that run and own-later.
    w->normalizeSpaceSpans(spaces);
    EXPECT_EQ(names(*w), (std::vector<std::string>{"X", "own", "page", "gone", "Y", "first-1", "own-later", "second-1",
                                                   "q-own"}));
    // Within the run the own tab goes first and the task's web page next. The task terminals
    // follow by last opening: Y of today, X of yesterday, then the tab whose task is not in the
    // store and so has no time.
    w->normalizeProjectSpans(projects);
    EXPECT_EQ(names(*w), (std::vector<std::string>{"own", "page", "Y", "X", "gone", "first-1", "own-later", "second-1",
                                                   "q-own"}))
        << "only the project's first run is ordered; a task no longer known goes last";
    // One notice for each of the two calls, however many tabs it moved. Running both again on the
    // ordered list adds none, so views are not rebuilt for nothing.
    EXPECT_EQ(changes, 2);
    w->normalizeSpaceSpans(spaces);
    w->normalizeProjectSpans(projects);
    EXPECT_EQ(changes, 2) << "a list in order is not written again";
    projects.remove(project.id);
    projects.remove(elsewhere.id);
}

TEST_F(WindowWorkspaceTest, AWorktreeFamilyIsTheLocalProjectTabsOfNoTaskInTheRepository) {
    auto repo = root_ / "repo";
    // Runs git in the test's repository with its output thrown away and gives back the exit
    // status, 0 for success.
    auto git = [&](const std::string& args) {
        return std::system(("git -C '" + repo.string() + "' " + args + " >/dev/null 2>&1").c_str());
    };
    fs::create_directories(repo);
    ASSERT_EQ(git("init -q -b main"), 0);
    // The home folder is a fresh one without a git configuration, so the author is passed along
    // with the command. A commit has to exist, even an empty one, because the linked worktree
    // needs something to check out.
    ASSERT_EQ(git("-c user.name=t -c user.email=t@t commit -q --allow-empty -m first"), 0);
    ASSERT_EQ(git("worktree add -q '" + (root_ / "linked").string() + "' -b feature"), 0);
    auto main = ProjectTab::makeProject(repo);
    auto family = WorktreeFamilies::family(*main);
    ASSERT_TRUE(family);

    auto task = ProjectTab::makeProject(root_ / "linked");
    task->taskID = UUID::random();
    SSHConnectionInfo info;
    info.host = "build.example";
    // Same folder as the main checkout; only the connection makes it a remote tab, so its path
    // must not be looked up on this machine.
    auto ssh = ProjectTab::makeProject(repo);
    ssh->sshConnection = info;
    auto web = ProjectTab::makeWebBrowser("w");
    // The folder is the repository's, so nothing but the kind of tab can keep it out of the
    // family.
    web->rootURL = repo;
    struct Case {
        std::shared_ptr<ProjectTab> tab;
        bool member;
        const char* why;
    } cases[] = {
        {main, true, "the main checkout"},
        {ProjectTab::makeProject(root_ / "linked"), true, "a linked worktree"},
        {task, false, "a task tab"},
        {ssh, false, "an SSH tab"},
        {web, false, "a web tab"},
        {ProjectTab::makeProject(root_ / "project"), false, "a folder outside git"},
    };
    for (auto& c : cases) EXPECT_EQ(WindowWorkspace::isWorktreeFamilyMember(*c.tab, family->common), c.member) << c.why;
}

TEST_F(WindowWorkspaceTest, WebTabsJoinTheRecentListWhenOpenedAndAreRefreshedInPlace) {
    auto w = workspace();
    RecentStores::webTabs().save({});
    auto docs = ProjectTab::makeWebBrowser("Docs", "http://127.0.0.1:9/docs");
    auto news = ProjectTab::makeWebBrowser("News", "http://127.0.0.1:9/news");
    auto secret = ProjectTab::makeWebBrowser("Bank", "http://127.0.0.1:9/", std::nullopt, std::nullopt, false,
                                             WebBrowserProfile::privateProfileID());
    // The tabs are opened and recorded in the order docs, news, secret. Each new entry goes to the
    // front and the private one is not recorded, so the list reads news, docs.
    for (auto& t : {docs, news, secret}) {
        w->insert(t);
        WindowWorkspace::recordRecentWebTab(*t);
    }
    auto ids = [] {
        // Read from the file's store and not from the list in memory, so the check covers what the
        // next launch will find.
        std::vector<UUID> out;
        for (auto& r : WebBrowserTabStore::shared().storedTabs()) out.push_back(r.id);
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<UUID>{*news->webTabStoreID, *docs->webTabStoreID})) << "newest first, none private";

    // Renaming and closing refresh the entry where it stands.
    ASSERT_TRUE(w->rename(docs->id, "Manual"));
    ASSERT_TRUE(w->closeTab(docs->id));
    auto list = WebBrowserTabStore::shared().storedTabs();
    ASSERT_EQ(list.size(), 2u);
    // The entry is still second with its new name. Had the rename or the close recorded the tab as
    // newly opened, it would have moved to the front.
    EXPECT_EQ(list[1].id, *docs->webTabStoreID);
    EXPECT_EQ(list[1].name, "Manual");
    EXPECT_EQ(list[1].lastURL, "http://127.0.0.1:9/docs");
    EXPECT_EQ(RecentStores::webTabs().items().size(), 2u) << "the welcome tab's list follows the file";
    RecentStores::webTabs().save({});
}
