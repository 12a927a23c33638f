/*
 * Drives the session-tab logic of one window against a real workspace, partly by direct calls and
 * partly by posting notifications on the shared centre. The fixture gives each test its own home
 * folder, session store and workspace, and functions placed in the shared builder answer for the
 * multiplexer. Builder, bookmarks, groups, recent projects and core machines are shared by the
 * process, so what a test puts there has to be taken out before the next one runs. The first test
 * runs the real tmux program and pumps the main loop until its result shows.
 */
#include "window/WindowSessionTabs.h"

#include "platform/MainLoopTestHelper.h"
#include "sessions/MulvoCore.h"
#include "sessions/MulvoWorkspaceBuilder.h"
#include "ssh/SSHBookmarkStore.h"
#include "ssh/Subprocess.h"
#include "terminal/GhosttySession.h"
#include "terminal/patches/TerminalSurface.h"
#include "workspace/TabGroupStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// The members are declared in the order they depend on each other: the workspace is built on the
// store, and the tabs object on the workspace. isKey_ is read through the captured this each time
// the predicate runs, so a test can change it between two posts without rebuilding anything.
class WindowSessionTabsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random part keeps two runs from sharing files or a tmux socket.
        root_ = fs::temp_directory_path() / ("orvane-sessions-" + UUID::random().uuidString());
        fs::create_directories(root_ / "home");
        // Set before the store and workspace exist, so a lookup of the home folder lands in the
        // test's tree. The open-request test depends on it when it expects this folder among the
        // recent projects.
        setenv("HOME", (root_ / "home").c_str(), 1);
        // A tmux server of the test's own, found by every tmux the test's shells run.
        setenv("TMUX_TMPDIR", root_.c_str(), 1);
        // Inside a running tmux this variable names that server's socket and wins over
        // TMUX_TMPDIR, so the test's commands would reach the user's own sessions.
        unsetenv("TMUX");
        store_ = std::make_unique<WindowSessionStore>(
            WindowSessionStore::Environment{root_ / "windows", "boot", "instance", 30.0, false});
        workspace_ = std::make_unique<WindowWorkspace>(UUID::random(), *store_);
        tabs_ = std::make_unique<WindowSessionTabs>(*workspace_, [this] { return isKey_; });
        // Drops functions an earlier test may have left in the shared builder.
        MulvoWorkspaceBuilder::shared() = {};
    }
    void TearDown() override {
        // Torn down in reverse order of construction, because the tabs object holds a reference to
        // the workspace, which was built on the store.
        tabs_.reset();
        workspace_.reset();
        store_.reset();
        // The test's lambdas capture locals of a test body that has already returned, so they must
        // not stay callable.
        MulvoWorkspaceBuilder::shared() = {};
        MulvoCoreMonitor::shared().machines.clear();
        // Has to come before the folder is removed: the server's socket lies under root_, and
        // without it tmux could no longer find the server to stop it.
        Subprocess::run({"tmux", "kill-server"}, std::chrono::seconds(5));
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the teardown.
        fs::remove_all(root_, ec);
    }
    // Inserts the tab as the active one, which the tests need where a session is to open beside
    // the focused pane of the tab shown.
    std::shared_ptr<ProjectTab> projectTab() {
        auto t = ProjectTab::makeProject(root_);
        workspace_->insert(t, true);
        return t;
    }
    fs::path root_;
    bool isKey_ = true;
    std::unique_ptr<WindowSessionStore> store_;
    std::unique_ptr<WindowWorkspace> workspace_;
    std::unique_ptr<WindowSessionTabs> tabs_;
};

TEST_F(WindowSessionTabsTest, ATmuxSessionOpensBesideTheFocusedPaneAndItsShellAttachesToIt) {
    // The session is made detached and kept alive by the sleep, so it exists with no client until
    // the pane attaches. A client seen later can therefore only come from the pane.
    ASSERT_EQ(Subprocess::run({"tmux", "new-session", "-d", "-s", "work", "sleep 600"}, std::chrono::seconds(5)).exitStatus, 0);
    // Without this factory the new pane would not be a GhosttySession and the cast below would
    // give null. The factory is global, so the test resets it once the pane has stopped.
    GhosttySession::installAsPaneFactory();
    auto tab = projectTab();
    tabs_->attachTmux("tmux attach-session -t =work", "work", std::nullopt, false, std::nullopt);
    ASSERT_EQ(tab->splitRoot->leafCount(), 2) << "a pane beside the focused one, no new tab";
    EXPECT_EQ(workspace_->tabs().size(), 1u);
    auto pane = std::dynamic_pointer_cast<GhosttySession>(tab->focusedSession());
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->tmuxSessionName(), "work");

    // The pane's shell types the command once it runs, and tmux sees a client on the session.
    HeadlessSurfaceView view;
    // The headless view has to be in place before start(), as the pane has no window to draw in
    // here.
    pane->surfaceContext().nsView = &view;
    pane->start();
    EXPECT_TRUE(runMainLoopUntil(
        [] {
            // Exit status 0 alone would not do: tmux also reports success for a session without
            // clients. It prints one line per client, so output that is not empty is the proof.
            auto r = Subprocess::run({"tmux", "list-clients", "-t", "=work"}, std::chrono::seconds(5));
            return r.exitStatus == 0 && !r.standardOutput.empty();
        },
        15));
    pane->stop();
    TerminalPane::setFactory(nullptr);

    // Without a project tab shown, nothing opens beside anything.
    auto web = ProjectTab::makeWebBrowser("w");
    // Makes the web tab active, so no project tab is shown. The count of two below is the project
    // tab plus this one.
    workspace_->insert(web, true);
    tabs_->attachTmux("tmux attach-session -t =work", "work", std::nullopt, false, std::nullopt);
    EXPECT_EQ(workspace_->tabs().size(), 2u);
}

TEST_F(WindowSessionTabsTest, ATmuxSessionOnAHostRunsTmuxOverSSHInATabOfItsOwn) {
    // Port 2222 stands only in the last text, "dev@box:2222", so finding it in the connection
    // shows that the key was read and not just "dev@box".
    HostEntry host{"config:box", "box", "dev@box", "network", "dev@box", "dev@box:2222", HostEntry::Section::sshConfig};
    tabs_->attachTmux("", "it's", "/srv/app", true, host);
    ASSERT_EQ(workspace_->tabs().size(), 1u);
    auto tab = workspace_->activeTab();
    ASSERT_TRUE(tab->sshConnection);
    EXPECT_EQ(tab->sshConnection->user, "dev");
    EXPECT_EQ(tab->sshConnection->port, 2222);
    auto pane = tab->terminal();
    EXPECT_EQ(pane->tmuxSessionName, "it's");
    ASSERT_FALSE(pane->launchArguments.empty());
    // The session name reaches the remote shell as one quoted word.
    auto line = pane->launchArguments.back();
    // A single quote can't stand inside single quotes, so the word closes, adds the quote in
    // double quotes and opens again: '=it' then "'" then 's'. The remote shell joins the three
    // into =it's, where the leading = asks tmux for an exact name match.
    EXPECT_TRUE(line.ends_with("tmux attach-session -t '=it'\"'\"'s'")) << line;
    // With our tmux settings, through the host's installed script when it has one.
    EXPECT_NE(line.find("tmux-attach --session '=it'\"'\"'s'"), std::string::npos) << line;
    tab->prepareForClose();
}

TEST_F(WindowSessionTabsTest, ATmuxOpenRequestIsForTheWindowItNames) {
    auto post = [](JSONValue info) { OrvaneNotificationCenter::shared().post("orvane.tmux.openRequest", {}, info); };
    // The same object is completed step by step: first no window, then the right window with a
    // number as session, then a valid request. Each refusal thus has one cause.
    JSONValue info{{"session", "build"}, {"command", "tmux attach-session -t =build"}};
    post(info);
    EXPECT_TRUE(workspace_->tabs().empty()) << "no window named: every window ignores it";
    info["windowID"] = workspace_->windowID.uuidString();
    info["session"] = 7;
    post(info);
    EXPECT_TRUE(workspace_->tabs().empty());
    info["session"] = "build";
    // Emptied first so the comparison with a one-item list below is exact, and emptied again at
    // the end because the store is shared.
    RecentStores::projects().save({});
    post(info);
    ASSERT_EQ(workspace_->tabs().size(), 1u);
    EXPECT_EQ(workspace_->tabs()[0]->name, "build");
    EXPECT_EQ(workspace_->tabs()[0]->focusedSession()->pendingCommand, "tmux attach-session -t =build");
    // The request has no directory and projectDirectory was never set, so the tab falls back to
    // the home folder from SetUp, and that folder joins the recent projects.
    EXPECT_EQ(RecentStores::projects().items(), std::vector<std::string>{(root_ / "home").string()});
    RecentStores::projects().save({});
}

TEST_F(WindowSessionTabsTest, APanelRowTakesItsBookmarksSettings) {
    SSHBookmark saved;
    saved.name = "build box";
    saved.host = "build.lan";
    saved.user = "ci";
    saved.identityFile = "/keys/ci";
    saved.remoteDirectory = "/work";
    SSHBookmarkStore::shared().put(saved);
    // Each case is a row, a session directory and the preference flag, followed by the expected
    // settings. The second and third cases differ only in the flag: false keeps the bookmark's
    // "/work", true takes the session's "/s". In the last one nothing stands before the @, so the
    // text is not split and "@host" remains the host with no user.
    struct Case {
        HostEntry row;
        std::optional<std::string> sessionDirectory;
        bool prefer;
        std::optional<std::string> user;
        std::string host;
        std::optional<int> port;
        std::optional<std::string> identity, directory;
    } cases[] = {
        // No bookmark has the key: everything from the row.
        {{"r", "a", "", "", "dev@box", "dev@box:2222", HostEntry::Section::sshConfig}, "/s", false, "dev", "box", 2222,
         std::nullopt, "/s"},
        // A bookmark without a port matches a key ending in ":22".
        {{"r", "b", "", "", "ci@build.lan", "ci@build.lan:22", HostEntry::Section::bookmarks}, "/s", false, "ci",
         "build.lan", 22, "/keys/ci", "/work"},
        {{"r", "b", "", "", "ci@build.lan", "ci@build.lan:22", HostEntry::Section::bookmarks}, "/s", true, "ci",
         "build.lan", 22, "/keys/ci", "/s"},
        // No key: the bookmark of that very host.
        {{"r", "c", "", "", "ci@build.lan", std::nullopt, HostEntry::Section::sshConfig}, std::nullopt, false, "ci",
         "build.lan", std::nullopt, "/keys/ci", "/work"},
        {{"r", "d", "", "", "@host", std::nullopt, HostEntry::Section::sshConfig}, std::nullopt, false, std::nullopt,
         "@host", std::nullopt, std::nullopt, std::nullopt},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.row.connectionString + " " + c.row.connectionKey.value_or("-"));
        auto info = WindowSessionTabs::sshConnectionInfo(c.row, c.sessionDirectory, c.prefer);
        EXPECT_EQ(info.user, c.user);
        EXPECT_EQ(info.host, c.host);
        EXPECT_EQ(info.port, c.port);
        EXPECT_EQ(info.identityFile, c.identity);
        EXPECT_EQ(info.remoteDirectory, c.directory);
        // The path differs by connection, so the test only requires that there is one.
        EXPECT_FALSE(info.controlSocketPath.empty());
    }
    SSHBookmarkStore::shared().remove(saved.id);
}

// The multiplexer itself is not on this computer: a stand-in fills the builder and records
// what the window asked of it.
TEST_F(WindowSessionTabsTest, MultiplexerRequestsReachOnlyTheirWindowAndOpenWhereTheyShould) {
    auto& b = MulvoWorkspaceBuilder::shared();
    int made = 0;
    bool attachWorks = false;
    // The counter tells a newly made tab from a pane or an existing tab brought forward, which
    // both leave it unchanged.
    b.makeMulvoTab = [&](const MulvoAttachRequest& r) {
        ++made;
        auto t = ProjectTab::makeFreeTerminal(FreeTerminalTarget::local());
        t->name = r.session;
        return t;
    };
    // Returns the local flag by reference, so the same request can first fail to attach and then
    // succeed.
    b.attachMulvo = [&](ProjectTab&, const std::string&, const std::optional<std::string>&,
                        const std::shared_ptr<TerminalPane>&, bool) { return attachWorks; };
    // The request travels as the notification's object and the window as an id in its info.
    // Without a window the key is left out altogether, which is the case where the key window
    // decides.
    auto post = [](MulvoAttachRequest r, std::optional<UUID> window) {
        JSONValue info = JSONValue::object();
        if (window) info["windowID"] = window->uuidString();
        OrvaneNotificationCenter::shared().post("orvane.mulvo.openRequest", MulvoOpenRequestBox{std::move(r)}, info);
    };
    MulvoAttachRequest inTab{.session = "agents", .inNewTab = true};
    post(inTab, UUID::random());
    EXPECT_EQ(made, 0) << "another window's request";
    isKey_ = false;
    post(inTab, std::nullopt);
    EXPECT_EQ(made, 0) << "no window named and this one is not the key window";
    isKey_ = true;
    post(inTab, workspace_->windowID);
    EXPECT_EQ(made, 1);

    // Not for a new tab, with a local project tab shown: a pane beside the focused one, gone
    // again when the session does not attach.
    auto project = projectTab();
    // inNewTab is left unset, which sends the request down the pane path. The maker's count
    // therefore stays at one through both attempts.
    MulvoAttachRequest here{.session = "agents"};
    tabs_->openMulvoSession(here);
    EXPECT_EQ(project->splitRoot->leafCount(), 1) << "the split is undone";
    attachWorks = true;
    tabs_->openMulvoSession(here);
    EXPECT_EQ(project->splitRoot->leafCount(), 2);
    EXPECT_EQ(made, 1);

    // After a grouped tab: right behind it, in its group.
    auto group = TabGroupStore::shared().create("g", "#FF0000", TabGroupIcon{});
    auto grouped = workspace_->tabs().front();
    grouped->setGroupID(group.id);
    MulvoAttachRequest after{.session = "next", .inNewTab = true, .placeAfterTabID = grouped->id};
    auto welcome = workspace_->presentWelcomeTab();
    tabs_->openMulvoSession(after, welcome->id);
    // Looked up after the open, since adding a tab and retiring the welcome tab can both shift
    // positions.
    auto idx = *workspace_->indexOf(grouped->id);
    EXPECT_EQ(workspace_->tabs()[idx + 1]->name, "next");
    EXPECT_EQ(workspace_->tabs()[idx + 1]->groupID(), group.id);
    EXPECT_FALSE(workspace_->tab(welcome->id)) << "the welcome tab that was shown is retired";

    // A session an open tab already shows: that tab comes forward, nothing new is made.
    b.tabShowingMulvo = [&](const WindowWorkspace&, const MulvoAttachRequest&) {
        return std::optional(std::pair{project, project->splitRoot->allLeaves()[0].id});
    };
    tabs_->openMulvoSession(inTab);
    EXPECT_EQ(workspace_->activeTabID(), project->id);
    // Two tabs were made in all, "agents" and "next". This last request added none.
    EXPECT_EQ(made, 2);
    TabGroupStore::shared().remove(group.id);
}

TEST_F(WindowSessionTabsTest, CoreEventsCloseEndedPanesMoveGroupedTabsAndFollowTheDocumentOnce) {
    // A core terminal that ended closes its pane, never a tab's only pane.
    auto tab = projectTab();
    auto only = tab->terminal();
    OrvaneNotificationCenter::shared().post("orvane.mulvoCore.terminalEnded", only);
    EXPECT_EQ(tab->splitRoot->leafCount(), 1);
    // The split moves the focus to the new pane, so the focused session is the second one and not
    // the one kept in only.
    tab->splitFocused(SplitDirection::horizontal);
    auto second = tab->focusedSession();
    OrvaneNotificationCenter::shared().post("orvane.mulvoCore.terminalEnded", second);
    EXPECT_EQ(tab->splitRoot->leafCount(), 1);
    EXPECT_EQ(tab->terminal(), only);

    // A tab that joins a group goes right after the group's last member here.
    for (int i = 0; i < 6; ++i)
        workspace_->insert(ProjectTab::makeFreeTerminal(FreeTerminalTarget::local()), false, workspace_->tabs().size());
    auto group = TabGroupStore::shared().create("g", "#00FF00", TabGroupIcon{});
    // A copy of the order before the move. The mover starts at 0 and the group's last member at 5.
    // Taking the mover out shifts that member to 4, so the place right after it is 5 again.
    auto t = workspace_->tabs();
    t[2]->setGroupID(group.id);
    t[5]->setGroupID(group.id);
    auto mover = t[0];
    JSONValue info{{"tabID", mover->id.uuidString()}, {"groupID", group.id.uuidString()}};
    OrvaneNotificationCenter::shared().post("orvane.mulvo.tabChangedGroup", {}, info);
    EXPECT_EQ(*workspace_->indexOf(mover->id), 5u) << "directly after the sixth tab";
    auto lone = TabGroupStore::shared().create("h", "#0000FF", TabGroupIcon{});
    auto stays = workspace_->tabs()[3];
    OrvaneNotificationCenter::shared().post("orvane.mulvo.tabChangedGroup", {},
                                            JSONValue{{"tabID", stays->id.uuidString()}, {"groupID", lone.id.uuidString()}});
    EXPECT_EQ(*workspace_->indexOf(stays->id), 3u) << "no other member: it keeps its place";
    // The group is set even where the tab has no reason to move.
    EXPECT_EQ(stays->groupID(), lone.id);

    // Two document changes close together: the follow compares with the first one's tabs and
    // waits while a core terminal is being made, at most six checks.
    std::vector<MulvoCore::AppTabs> followedFrom;
    MulvoWorkspaceBuilder::shared().followMulvoApp = [&](WindowWorkspace&, const MulvoCore::AppTabs& from,
                                                         const MulvoCore::AppTabs&) { followedFrom.push_back(from); };
    // Six checks 0.02 s apart take about 0.12 s, so the look after 0.06 s falls before the limit.
    tabs_->followCheckDelay = 0.02;
    // Never set back to false, so the follow seen below comes from the limit on checks and not
    // from the terminal being finished.
    only->coreTerminalPending = true;
    MulvoCore::AppTabs first{{"a", {"a"}}}, later{{"b", {"b"}}};
    OrvaneNotificationCenter::shared().post("orvane.mulvoApp.tabsChanged", first);
    OrvaneNotificationCenter::shared().post("orvane.mulvoApp.tabsChanged", later);
    runMainLoopFor(0.06);
    EXPECT_TRUE(followedFrom.empty()) << "a core terminal is still pending";
    ASSERT_TRUE(runMainLoopUntil([&] { return !followedFrom.empty(); }, 2));
    // One call for two changes, and it carries the tabs from before the second change replaced
    // them.
    EXPECT_EQ(followedFrom, std::vector{first});
    EXPECT_FALSE(tabs_->isFollowPending());
    TabGroupStore::shared().remove(group.id);
    TabGroupStore::shared().remove(lone.id);
}

TEST_F(WindowSessionTabsTest, ANewCoreTabFollowsItsSourceOrIsDroppedWhenNoTerminalIsMade) {
    auto source = projectTab();
    workspace_->insert(ProjectTab::makeFreeTerminal(FreeTerminalTarget::local()), false);
    std::optional<std::string> askedMachine, askedDirectory;
    bool works = false;
    MulvoWorkspaceBuilder::shared().makeMulvoCoreTerminal =
        [&](ProjectTab&, const std::shared_ptr<TerminalPane>&, const std::optional<std::string>& dir,
            const std::optional<std::string>&, const std::optional<std::string>& machine, const MulvoAppPlace&) {
            askedMachine = machine;
            askedDirectory = dir;
            return works;
        };
    // A machine reached through another one has no SSH tab of its own: a local tab asks for it.
    MulvoCoreMonitor::shared().machines = {{"far", "dev@far", "far", "up", std::nullopt, true}};
    // The folder does not exist on this computer. It belongs to the other machine, so it must
    // reach the maker unchanged, as checked below.
    JSONValue info{{"machine", "far"}, {"directory", (root_ / "missing").string()}};
    // The notification's object is the id of the source tab. It decides which window reacts and
    // where the new tab goes.
    OrvaneNotificationCenter::shared().post("orvane.mulvoCore.newTab", source->id, info);
    EXPECT_EQ(workspace_->tabs().size(), 2u) << "no terminal made, no tab";
    EXPECT_EQ(askedMachine, "far");
    works = true;
    OrvaneNotificationCenter::shared().post("orvane.mulvoCore.newTab", source->id, info);
    ASSERT_EQ(workspace_->tabs().size(), 3u);
    EXPECT_EQ(workspace_->tabs()[1]->id, workspace_->activeTabID()) << "right after the source tab";
    EXPECT_FALSE(workspace_->tabs()[1]->sshConnection);
    EXPECT_EQ(askedDirectory, (root_ / "missing").string());
    // Another window's tab: nothing here.
    OrvaneNotificationCenter::shared().post("orvane.mulvoCore.newTab", UUID::random(), info);
    EXPECT_EQ(workspace_->tabs().size(), 3u);
}

} // namespace
