/*
 * Drives ProjectTab through its pane tree, focus and zoom, web panes, freezing, saved records and
 * closing, using real tabs and sessions. Tests mostly build a tab, name its panes and compare the
 * names in tree order, so a pane's position stands in for its place in the layout. Some also go
 * through process-wide objects: the pinned tab registry, the SSH connection manager, the parked
 * sessions and the pending identity. Their state outlives a test, so what a test leaves there can
 * reach the next one.
 */
#include "workspace/ProjectTab.h"

#include "browser/WebBrowserProfile.h"
#include "browser/WebBrowserViewModel.h"
#include "canvas/CanvasViewModel.h"
#include "platform/MainLoopTestHelper.h"
#include "ssh/SSHConnectionManager.h"
#include "workspace/ParkedSessions.h"
#include "workspace/TerminalPane.h"

#include <gtest/gtest.h>

#include "AtomicFileWriter.h"
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

SSHConnectionInfo sshInfo(std::string host, std::optional<std::string> user, std::optional<int> port,
                          std::optional<std::string> dir, std::string socket) {
    SSHConnectionInfo i;
    i.host = std::move(host);
    i.user = std::move(user);
    i.port = port;
    i.remoteDirectory = std::move(dir);
    i.controlSocketPath = std::move(socket);
    return i;
}

// Gives each test its own randomly named home folder with a "proj" folder inside, so that tests
// don't meet each other's files.
class TabTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = fs::temp_directory_path() / ("orvane-tab-" + UUID::random().uuidString());
        fs::create_directories(home / "proj");
        // This has to happen before a test makes its first tab, because local free terminals and
        // terminals split off a web tab are expected to start in this folder.
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    fs::path home;
};

// Needs a live split tree, so it can't be called on a frozen or deferred tab. An unnamed pane
// shows up as "?" and fails the comparison instead of vanishing from it.
std::vector<std::string> names(const ProjectTab& tab) {
    std::vector<std::string> out;
    for (auto& l : tab.splitRoot->allLeaves())
        out.push_back(l.paneName.value_or("?"));
    return out;
}

// A project tab with named terminal panes side by side.
std::shared_ptr<ProjectTab> projectWith(const fs::path& root, std::vector<std::string> panes) {
    // Needs at least one name. The pane the tab starts with takes the first name, and each split
    // focuses its new pane, so the next split lands after it: the tree order follows the list and
    // the last pane ends up focused.
    auto tab = ProjectTab::makeProject(root);
    tab->setPaneName(tab->focusedLeafID(), panes[0]);
    for (std::size_t i = 1; i < panes.size(); ++i) {
        auto leaf = tab->splitFocused(SplitDirection::horizontal);
        tab->setPaneName(*leaf, panes[i]);
    }
    return tab;
}

// Positions shift when panes close, move or rotate, so the id has to be looked up again after such
// a change unless the same pane is meant.
UUID leafAt(const ProjectTab& tab, std::size_t i) {
    return tab.splitRoot->allLeaves()[i].id;
}

} // namespace

TEST_F(TabTest, ClosingPanesMovesFocusAndEndsOnlyTheClosedZoom) {
    struct Case {
        int panes, close, focusBefore;
        bool zoomClosed;
        std::vector<std::string> left;
        std::string focusAfter;
    };
    // Closing an unfocused pane leaves focus on A. Closing the focused B of A, B, C hands focus to
    // C, the pane that takes its place.
    for (auto c : {Case{2, 1, 0, false, {"A"}, "A"}, Case{3, 1, 1, true, {"A", "C"}, "C"},
                   Case{3, 2, 0, false, {"A", "B"}, "A"}}) {
        std::vector<std::string> all = {"A", "B", "C"};
        all.resize(c.panes);
        auto tab = projectWith(home / "proj", all);
        auto closed = leafAt(*tab, c.close);
        // The session is held here because the leaf can't be found in the tree once it is closed.
        auto closedSession = tab->splitRoot->findLeaf(closed)->content.sessionPtr();
        tab->setFocusedLeafID(leafAt(*tab, c.focusBefore));
        // When the zoom isn't on the closed pane it sits on pane 0, which no such case closes, so
        // it must survive.
        tab->zoomedLeafID = c.zoomClosed ? closed : leafAt(*tab, 0);
        tab->closeLeaf(closed);
        EXPECT_EQ(names(*tab), c.left);
        EXPECT_EQ(tab->splitRoot->findLeaf(tab->focusedLeafID())->paneName, c.focusAfter);
        EXPECT_EQ(tab->zoomedLeafID.has_value(), !c.zoomClosed);
        EXPECT_TRUE(closedSession->wasStopped());
    }
    // Closing the last pane does nothing: the leaf stays in the tree and its shell keeps running.
    auto single = ProjectTab::makeProject(home / "proj");
    auto only = single->terminal();
    single->closeLeaf(single->focusedLeafID());
    EXPECT_EQ(single->splitRoot->leafCount(), 1);
    EXPECT_FALSE(only->wasStopped());
}

TEST_F(TabTest, SplittingQuotesTheFolderAndRefusesWhatItCannotPlace) {
    auto tab = ProjectTab::makeProject(home / "proj");
    auto first = tab->focusedLeafID();
    // The apostrophe can't stand inside a single-quoted shell word, so the expected command closes
    // the quotes after "it", adds the apostrophe in double quotes and opens them again. The "--"
    // keeps a folder starting with a dash from being read as an option.
    auto leaf = tab->splitFocused(SplitDirection::vertical, std::string("/tmp/it's here"));
    ASSERT_TRUE(leaf);
    auto s = tab->splitRoot->findLeaf(*leaf)->content.sessionPtr();
    EXPECT_EQ(s->pendingCommand, "cd -- '/tmp/it'\"'\"'s here'");
    EXPECT_EQ(tab->focusedLeafID(), *leaf);

    // The final false splits without moving focus, and the third argument picks the pane to split
    // instead of the focused one. Without a folder there is no cd to queue, hence no pending
    // command.
    auto quiet = tab->splitFocused(SplitDirection::horizontal, std::nullopt, first, std::nullopt, 0,
                                   std::nullopt, false);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(tab->focusedLeafID(), *leaf);
    EXPECT_FALSE(tab->splitRoot->findLeaf(*quiet)->content.session()->pendingCommand);

    // An unknown target adds no pane, but the zoom ends all the same, so a caller can't assume
    // that a refused split left the tab untouched.
    tab->zoomedLeafID = first;
    EXPECT_FALSE(tab->splitFocused(SplitDirection::horizontal, std::nullopt, UUID::random()));
    EXPECT_EQ(tab->splitRoot->leafCount(), 3);
    EXPECT_FALSE(tab->zoomedLeafID);

    // A web tab made without a folder still accepts a terminal, which falls back to the home
    // folder.
    auto web = ProjectTab::makeWebBrowser("Web");
    auto term = web->splitFocused(SplitDirection::horizontal);
    ASSERT_TRUE(term);
    EXPECT_EQ(web->splitRoot->findLeaf(*term)->content.session()->workingDirectory, home.string());

    // A project tab has no such fallback: without a root folder the split is refused, even though
    // the tree holds a pane to split.
    auto noFolder = ProjectTab::make(TabKind::project);
    noFolder->splitRoot = SplitNode::leaf(SplitNode::PaneContent::terminal(TerminalPane::make()));
    EXPECT_FALSE(noFolder->splitFocused(SplitDirection::horizontal));
}

TEST_F(TabTest, LayoutsRotationMarksAndJumps) {
    auto tab = projectWith(home / "proj", {"A", "B", "C", "D", "E"});
    tab->applyLayout(LayoutPreset::tiled);
    auto* top = tab->splitRoot->splitData();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->direction, SplitDirection::vertical);
    // Five panes tile as three and two, each group getting half. Within the group of three the
    // first split gives 1/3 to one pane, leaving 2/3 for the other two, so equal shares need that
    // uneven ratio.
    EXPECT_DOUBLE_EQ(top->ratio, 0.5);
    EXPECT_EQ(top->first->leafCount(), 3);
    EXPECT_NEAR(top->first->splitData()->ratio, 1.0 / 3, 1e-9);
    EXPECT_EQ(top->second->leafCount(), 2);
    EXPECT_EQ(names(*tab), (std::vector<std::string>{"A", "B", "C", "D", "E"}));

    auto three = projectWith(home / "proj", {"A", "B", "C"});
    // True moves the last pane to the front, A B C to C A B. False moves the first to the end, so
    // two calls go through A B C to B C A.
    three->rotatePanes(true);
    EXPECT_EQ(names(*three), (std::vector<std::string>{"C", "A", "B"}));
    three->rotatePanes(false);
    three->rotatePanes(false);
    EXPECT_EQ(names(*three), (std::vector<std::string>{"B", "C", "A"}));

    auto two = projectWith(home / "proj", {"A", "B"});
    two->setFocusedLeafID(leafAt(*two, 0));
    // One command plays two parts. Without a mark it marks the focused pane; with another pane
    // marked it swaps the two and clears the mark, so the third call below marks again. Focus is
    // in second position after the swap, where A now stands.
    two->markOrSwap();
    EXPECT_EQ(two->markedLeafID, leafAt(*two, 0));
    two->setFocusedLeafID(leafAt(*two, 1));
    two->markOrSwap();
    EXPECT_EQ(names(*two), (std::vector<std::string>{"B", "A"}));
    EXPECT_FALSE(two->markedLeafID);
    two->markOrSwap();
    EXPECT_EQ(two->markedLeafID, leafAt(*two, 1));

    two->zoomedLeafID = leafAt(*two, 0);
    // With two panes only 0 and 1 are valid. An index outside that range is ignored and must not
    // end the zoom, while a valid jump ends it and moves focus.
    for (int bad : {-1, 2})
        two->jumpToPane(bad);
    EXPECT_TRUE(two->zoomedLeafID);
    two->jumpToPane(0);
    EXPECT_FALSE(two->zoomedLeafID);
    EXPECT_EQ(two->focusedLeafID(), leafAt(*two, 0));

    auto single = ProjectTab::makeProject(home / "proj");
    // With a single pane there is nothing to arrange, so the root node must remain the very same
    // one and not be rebuilt.
    auto before = single->splitRoot->nodeID();
    single->applyLayout(LayoutPreset::evenVertical);
    EXPECT_EQ(single->splitRoot->nodeID(), before);
}

TEST_F(TabTest, WebPaneCapsMergesAndBreakOuts) {
    auto tab = ProjectTab::makeWebBrowser("Web", std::string("https://a.example/"));
    // The tab starts with one web pane, so three of these five splits succeed and the last two
    // meet the cap of four.
    for (int i = 0; i < 5; ++i)
        tab->splitFocusedWithWebPane(SplitDirection::horizontal);
    EXPECT_EQ(tab->splitRoot->webLeafCount(), 4);
    EXPECT_TRUE(tab->isAtWebPaneCap());
    EXPECT_FALSE(ProjectTab::makeCanvas(home / "d.excalidraw")->isAtWebPaneCap());

    // Absorbed panes land right of the anchor, in reverse order.
    auto x = ProjectTab::makeWebBrowser("X");
    x->setPaneName(x->focusedLeafID(), "X");
    auto other = ProjectTab::makeWebBrowser("O");
    other->setPaneName(other->focusedLeafID(), "A");
    auto b = other->splitFocused(SplitDirection::horizontal);
    other->setPaneName(*b, "B");
    EXPECT_TRUE(x->mergeWebTabContent(*other));
    EXPECT_EQ(names(*x), (std::vector<std::string>{"X", "B", "A"}));
    EXPECT_FALSE(other->splitRoot);
    // The pane keeps its leaf id across the merge, so the id obtained from the other tab finds it
    // here. Its session must also point to the new tab, as the old one has given up its tree.
    auto absorbed = x->splitRoot->findLeaf(*b)->content.sessionPtr();
    EXPECT_EQ(absorbed->parentTab.lock(), x);

    auto frozen = ProjectTab::makeWebBrowser("F");
    frozen->freeze();
    auto project = ProjectTab::makeProject(home / "proj");
    // A frozen tab, a tab of another kind and the tab itself can't be merged in.
    for (auto* refused : {frozen.get(), project.get(), x.get()})
        EXPECT_FALSE(x->mergeWebTabContent(*refused));

    // Switching a pane to the profile it already uses reports false.
    auto model = x->splitRoot->allLeaves()[2].content.webPtr();
    auto sameProfile = x->switchWebPaneProfile(x->splitRoot->allLeaves()[2].id, model->profileID());
    EXPECT_FALSE(sameProfile);

    auto leafA = x->splitRoot->allLeaves()[2].id;
    // Breaking out moves the existing browser model into the new tab, so the page isn't loaded
    // into a fresh one. The new tab takes the default name and not the pane's "A". The terminal
    // leaf tried afterwards is refused.
    auto broken = x->breakOutWebLeaf(leafA);
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->name, "Web Tab");
    EXPECT_EQ(broken->webBrowser, model);
    EXPECT_FALSE(x->breakOutWebLeaf(*b));
}

TEST_F(TabTest, ExtractingAndReturningPanes) {
    auto tab = projectWith(home / "proj", {"A", "B", "C"});
    tab->setFocusedLeafID(leafAt(*tab, 0));
    auto c = leafAt(*tab, 2);
    // Extraction hands the running session to the caller: unlike closing, it must not stop the
    // shell. Taking an unfocused pane leaves focus where it was.
    auto taken = tab->extractLeaf(c);
    ASSERT_TRUE(taken);
    EXPECT_EQ(tab->focusedLeafID(), leafAt(*tab, 0));
    EXPECT_FALSE(taken->first->wasStopped());

    // Here the pane taken is the focused one, so focus has to pass to the pane that remains. That
    // one can't be extracted, as the tab would be left without panes.
    tab->setFocusedLeafID(leafAt(*tab, 1));
    auto last = tab->extractPane(leafAt(*tab, 1));
    ASSERT_TRUE(last);
    EXPECT_EQ(tab->focusedLeafID(), leafAt(*tab, 0));
    EXPECT_FALSE(tab->extractPane(leafAt(*tab, 0)));

    // A returning pane whose neighbour has gone lands right of the focused pane.
    EXPECT_TRUE(
        tab->adoptReturningPane(SplitNode::PaneContent::terminal(taken->first), UUID::random(), "back"));
    EXPECT_EQ(names(*tab), (std::vector<std::string>{"A", "back"}));
    EXPECT_EQ(taken->first->parentTab.lock(), tab);

    // One pane plus three splits puts the tab at its cap, so a returning web pane is refused even
    // though its neighbour still exists.
    auto web = ProjectTab::makeWebBrowser("W");
    for (int i = 0; i < 3; ++i)
        web->splitFocusedWithWebPane(SplitDirection::horizontal);
    auto stray = std::make_shared<WebBrowserViewModel>(web->webBrowserProfileID);
    EXPECT_FALSE(
        web->adoptReturningPane(SplitNode::PaneContent::web(stray), web->focusedLeafID(), std::nullopt));
    // Both of these calls turn down a web leaf; web panes leave through breakOutWebLeaf.
    EXPECT_FALSE(web->extractLeaf(web->focusedLeafID()));
    EXPECT_FALSE(web->breakOutLeaf(web->focusedLeafID()));
}

TEST_F(TabTest, FreezeKeepsTheTreeAndThawRebuildsFourWebPanes) {
    auto tab = ProjectTab::makeWebBrowser("W", std::string("https://0.example/"));
    for (int i = 1; i < 4; ++i)
        tab->splitFocusedWithWebPane(SplitDirection::horizontal,
                                     "https://" + std::to_string(i) + ".example/");
    // Six web panes: the cap holds for splits, so grow the tree directly.
    auto tree = *tab->splitRoot;
    for (int i = 4; i < 6; ++i) {
        auto m = std::make_shared<WebBrowserViewModel>(tab->webBrowserProfileID);
        m->navigate("https://" + std::to_string(i) + ".example/");
        // Inserting returns a new tree and leaves the receiver as it was, so the result has to be
        // assigned back before the next round looks up the last leaf.
        tree = tree.inserting(m, tree.allLeaves().back().id, SplitDirection::vertical);
    }
    tab->restoreSplitTree(tree);
    tab->zoomedLeafID = tab->focusedLeafID();
    // Held separately because freezing drops the tree, and the test still needs the model to see
    // that it was torn down.
    auto first = tab->splitRoot->allLeaves().front().content.webPtr();
    tab->freeze();
    EXPECT_TRUE(tab->isFrozen);
    EXPECT_FALSE(tab->splitRoot);
    EXPECT_FALSE(tab->zoomedLeafID);
    EXPECT_TRUE(first->isTornDown());
    EXPECT_EQ(tab->frozenSnapshot->webLeafCount(), 6);
    // The snapshot records all six panes, but thawing rebuilds only the first four in tree order,
    // which brings the tab back under the cap. Focus goes to the first pane.
    tab->thaw();
    ASSERT_TRUE(tab->splitRoot);
    EXPECT_EQ(tab->splitRoot->webLeafCount(), 4);
    std::vector<std::string> urls;
    for (auto& l : tab->splitRoot->allLeaves())
        urls.push_back(l.content.webModel()->requestedURL().value_or(""));
    EXPECT_EQ(urls, (std::vector<std::string>{"https://0.example/", "https://1.example/",
                                              "https://2.example/", "https://3.example/"}));
    EXPECT_EQ(tab->focusedLeafID(), tab->splitRoot->allLeaves().front().id);

    // A terminal pane rules out freezing a web tab. The freeze call then returns without effect,
    // so callers that need to know must look at canFreeze or isFrozen.
    auto withTerminal = ProjectTab::makeWebBrowser("T");
    withTerminal->splitFocused(SplitDirection::horizontal);
    EXPECT_FALSE(withTerminal->canFreeze());
    withTerminal->freeze();
    EXPECT_FALSE(withTerminal->isFrozen);

    // A snapshot with nothing in it still thaws into one usable web pane, which takes the tab's
    // own profile.
    auto empty = ProjectTab::makeWebBrowser("E", std::nullopt, std::nullopt, std::nullopt, false,
                                            std::nullopt, std::make_shared<SavedSplitNode>());
    empty->thaw();
    EXPECT_EQ(empty->splitRoot->webLeafCount(), 1);
    EXPECT_EQ(empty->splitRoot->allLeaves()[0].content.webModel()->profileID(), empty->webBrowserProfileID);
}

TEST_F(TabTest, WindowRecordsByTabKind) {
    auto welcome = ProjectTab::makeWelcome();
    auto a = ProjectTab::makeProject(home / "proj");
    auto b = ProjectTab::makeWebBrowser("B", std::string("https://b.example/"));
    // Welcome tabs aren't written, so the active index counts written tabs only: B is third in the
    // input but has index 1 in the record. When the active tab is the welcome tab itself, no index
    // is saved.
    auto s = SavedSessionState::makeStates({welcome, a, b}, b->id);
    ASSERT_EQ(s.tabs.size(), 2u);
    EXPECT_EQ(s.activeTabIndex, 1);
    EXPECT_EQ(s.tabs[0].splitTree->leafCount(), 1);
    EXPECT_TRUE(s.tabs[0].splitTree->sessionID);
    // A web tab with one pane needs no tree, because its address is kept on the tab record. A
    // project tab writes its tree even for a single pane, to keep the session id.
    EXPECT_FALSE(s.tabs[1].splitTree);
    EXPECT_EQ(s.tabs[1].webURL, "https://b.example/");
    EXPECT_FALSE(SavedSessionState::makeStates({welcome}, welcome->id).activeTabIndex);

    auto priv = ProjectTab::makeWebBrowser("P", std::string("https://secret.example/"), std::nullopt,
                                           std::nullopt, false, WebBrowserProfile::privateProfileID());
    // The second pane forces a split tree into the record, giving addresses another place to turn
    // up. The layout is kept, but neither the tab nor a leaf may carry an address, and the name is
    // replaced by "Private".
    priv->splitFocusedWithWebPane(SplitDirection::horizontal, std::string("https://secret2.example/"));
    auto pr = SavedSessionState::savedState(*priv);
    ASSERT_TRUE(pr);
    EXPECT_FALSE(pr->webURL);
    EXPECT_EQ(pr->webName, "Private");
    ASSERT_TRUE(pr->splitTree);
    pr->splitTree->forEachLeaf([](const SavedSplitNode& n) { EXPECT_FALSE(n.webURL); });

    // A hub is written as an ordinary project record without a tree; its project id is what ties
    // it to its project.
    auto hub =
        ProjectTab::makeProjectHub({UUID::random(), "Hub", (home / "proj").string(), "#FF0000", false});
    auto hr = SavedSessionState::savedState(*hub);
    ASSERT_TRUE(hr);
    EXPECT_EQ(hr->kind, TabKind::project);
    EXPECT_EQ(hr->projectID, hub->projectID);
    EXPECT_FALSE(hr->splitTree);

    // A canvas without a file has nothing to reopen, so it yields no record at all.
    auto drawing = ProjectTab::makeCanvas(home / "d.excalidraw");
    drawing->canvas->filePath.reset();
    EXPECT_FALSE(SavedSessionState::savedState(*drawing));

    // A frozen tab writes its kept record with its current group.
    SavedTabState kept;
    kept.kind = TabKind::project;
    kept.rootPath = (home / "proj").string();
    kept.groupID = UUID::random();
    kept.frozen = SavedFrozenState{SavedDates::now(), std::nullopt};
    ProjectTab::pendingIdentity = UUID::random();
    auto placeholder =
        ProjectTab::makeFrozenPlaceholder(kept, *ProjectTab::pendingIdentity, "Old", "#00FF00");
    // The group comes from the tab as it is now and not from the kept record, and that includes
    // having none: clearing it must not bring the old group back.
    auto group = UUID::random();
    placeholder->setGroupID(group);
    EXPECT_EQ(SavedSessionState::savedState(*placeholder)->groupID, group);
    placeholder->setGroupID(std::nullopt);
    auto fr = SavedSessionState::savedState(*placeholder);
    EXPECT_FALSE(fr->groupID);
    EXPECT_EQ(fr->frozen->tabID, placeholder->id);
}

TEST_F(TabTest, ClosingReleasesOnceAndLeavesParkedShellsAndFreeConnections) {
    auto tab = projectWith(home / "proj", {"A", "B"});
    auto parked = tab->splitRoot->allSessions()[0];
    auto live = tab->splitRoot->allSessions()[1];
    // A parked shell is waiting for another window to take it over, so closing its tab must leave
    // it running while the other shell is stopped.
    parked->isParked = true;
    tab->prepareForClose();
    EXPECT_FALSE(parked->wasStopped());
    EXPECT_TRUE(live->wasStopped());
    // The shell is started again so that a second close has something it could wrongly end; the
    // tab has already released its panes.
    live->restart("/");
    tab->prepareForClose();
    EXPECT_FALSE(live->wasStopped() && live->childExited());

    auto info = sshInfo("build", std::string("dev"), 2222, std::nullopt, "/nowhere.sock");
    auto key = SSHConnectionManager::connectionKey("build", std::string("dev"), 2222);
    EXPECT_EQ(key, "dev@build:2222");
    auto& manager = SSHConnectionManager::shared();
    // Retained twice so that one release still leaves a count to read. A free terminal doesn't
    // give back a use on closing, so the count stays 2; the project tab with the same connection
    // gives back one, leaving 1.
    manager.retain(key);
    manager.retain(key);
    auto free = ProjectTab::makeFreeTerminal(FreeTerminalTarget::ssh(info, "build"));
    free->prepareForClose();
    EXPECT_EQ(manager.useCount(key), 2);
    auto project = ProjectTab::make(TabKind::project);
    project->sshConnection = info;
    project->prepareForClose();
    EXPECT_EQ(manager.useCount(key), 1);
}

TEST_F(TabTest, ParkedShellsRoundAccount) {
    auto& parked = ParkedSessions::shared();
    std::vector<std::string> lines;
    parked.noteLine = [&](const std::string& l) { lines.push_back(l); };
    auto tab = projectWith(home / "proj", {"A", "B", "C"});
    auto sessions = tab->splitRoot->allSessions();
    // Only shells that have started and not exited count as live, so the sessions are marked by
    // hand. The exited shell X is parked along with them but left out of the total: three, not
    // four.
    for (auto& s : sessions)
        s->markStarted();
    auto exited = projectWith(home / "proj", {"X"});
    exited->terminal()->markStarted();
    exited->terminal()->markChildExited();
    parked.park({tab, exited});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "parked 3 live shell(s) for the next window.");
    EXPECT_TRUE(sessions[0]->isParked);
    tab->prepareForClose();
    EXPECT_FALSE(sessions[0]->wasStopped());
    // Adoption returns the same session object, so the shell carries on across windows. Closing
    // the old tab just before must not have stopped it.
    EXPECT_EQ(parked.adopt(sessions[0]->id), sessions[0]);
    EXPECT_EQ(parked.adopt(sessions[1]->id), sessions[1]);
    // The report names the shells nobody asked for by the first eight characters of their ids.
    // Asking again with nothing changed adds no line.
    parked.noteRestoreFinished();
    auto rest = sessions[2]->id.uuidString().substr(0, 8);
    EXPECT_EQ(lines.back(),
              "adopted 2 of 3 parked shell(s); 1 still parked with no pane asking for them. still "
              "parked: " +
                  rest + ".");
    parked.noteRestoreFinished();
    EXPECT_EQ(lines.size(), 2u);
    // A shell that exits while parked can't be adopted, on the first try or later.
    sessions[2]->markChildExited();
    EXPECT_FALSE(parked.adopt(sessions[2]->id));
    EXPECT_FALSE(parked.adopt(sessions[2]->id));
}

TEST_F(TabTest, ConstructorsAndIndicators) {
    ProjectTab::pendingIdentity = UUID::random();
    auto reserved = *ProjectTab::pendingIdentity;
    // The reserved identity goes to the next tab made and is used up by it, so the welcome tab
    // below gets a different id. This tab is deferred and has no split tree yet; queries about its
    // panes must cope with that.
    auto deferred = ProjectTab::makeProject(home / "proj", std::string("Named"), true, true);
    EXPECT_EQ(deferred->id, reserved);
    EXPECT_NE(ProjectTab::makeWelcome()->id, reserved);
    EXPECT_FALSE(deferred->splitRoot);
    EXPECT_TRUE(deferred->webLeafIDs().empty());
    EXPECT_FALSE(deferred->hasAnyUnreadNotification());
    EXPECT_EQ(deferred->name, "Named");
    EXPECT_FALSE(deferred->hasCustomName);

    auto local = ProjectTab::makeFreeTerminal(FreeTerminalTarget::local());
    EXPECT_EQ(local->name, "Terminal");
    EXPECT_EQ(local->rootURL, home);
    auto info = sshInfo("build", std::nullopt, std::nullopt, std::nullopt, "/x.sock");
    // The canvas engine is requested here, but an SSH terminal uses the ghostty one regardless.
    auto ssh = ProjectTab::makeFreeTerminal(FreeTerminalTarget::ssh(info, "build"), nullptr, std::nullopt,
                                            false, TerminalEngine::canvas);
    EXPECT_EQ(ssh->terminalEngine, TerminalEngine::ghostty);
    auto pane = ssh->terminal();
    EXPECT_EQ(pane->sshHost, "build");
    EXPECT_FALSE(pane->workingDirectory);
    ASSERT_FALSE(pane->launchArguments.empty());

    // The registry is shared across tests, so only the difference counts. Pinning twice is one
    // change and unpinning another, hence 2 for three calls.
    int before = PinnedTabsRegistry::shared().revision;
    local->setIsPinned(true);
    local->setIsPinned(true);
    local->setIsPinned(false);
    EXPECT_EQ(PinnedTabsRegistry::shared().revision, before + 2);

    auto web = ProjectTab::makeWebBrowser("W");
    web->webBrowser->usesMicrophone = true;
    // The indicator doesn't follow the microphone flag by itself; it changes when it is refreshed.
    web->refreshCaptureIndicator();
    EXPECT_TRUE(web->isCapturingMedia);
    web->webBrowser->usesMicrophone = false;
    web->refreshCaptureIndicator();
    EXPECT_FALSE(web->isCapturingMedia);

    auto sshTab = ProjectTab::make(TabKind::project);
    sshTab->sshConnection = info;
    // Both attempts count as disconnected, but the remote tree is called stale only from the
    // second one, so a brief drop doesn't mark it at once.
    sshTab->remoteWorkspaceState = RemoteWorkspaceState::reconnecting(1);
    EXPECT_TRUE(sshTab->sshDisconnected());
    EXPECT_FALSE(sshTab->isRemoteTreeStale());
    sshTab->remoteWorkspaceState = RemoteWorkspaceState::reconnecting(2);
    EXPECT_TRUE(sshTab->isRemoteTreeStale());
}

TEST_F(TabTest, WebTitlesFollowTheFocusedPaneOnly) {
    auto tab = ProjectTab::makeWebBrowser("W");
    auto firstLeaf = tab->focusedLeafID();
    tab->splitFocusedWithWebPane(SplitDirection::horizontal);
    auto second = tab->webBrowser;
    auto first = tab->splitRoot->findLeaf(firstLeaf)->content.webPtr();
    // The unfocused pane keeps this title without touching the tab's name. It surfaces later, when
    // focus returns to the pane and the tab takes the name over.
    first->noteTitle("Not focused");
    EXPECT_EQ(tab->name, "W");
    // An empty title, such as a page may report before it has one, must not blank the tab's name.
    second->noteTitle("");
    EXPECT_EQ(tab->name, "W");
    second->noteTitle("Focused page");
    EXPECT_EQ(tab->name, "Focused page");
    tab->setFocusedLeafID(firstLeaf);
    EXPECT_EQ(tab->webBrowser, first);
    EXPECT_EQ(tab->name, "Not focused");
    // Focusing a terminal leaves webBrowser on the web pane focused last, so the tab still has a
    // current page.
    auto term = tab->splitFocused(SplitDirection::horizontal);
    tab->setFocusedLeafID(*term);
    EXPECT_EQ(tab->webBrowser, first);
}

TEST_F(TabTest, MulvoStateRootAndHandoffRoot) {
    auto folder = home / "proj";
    // Without an ".orvane" folder in the project, state is kept under "mulvo-workspaces" in a
    // folder named after the whole path. Once ".orvane" exists, the project folder itself is the
    // root.
    auto root = ProjectTab::mulvoStateRoot(folder);
    EXPECT_EQ(root.parent_path().filename(), "mulvo-workspaces");
    std::string expected;
    // Everything but letters and digits is escaped, separators included, so "/a-b" becomes
    // "%2Fa%2Db". The unsigned type matters: isalnum is undefined for negative values, which bytes
    // beyond ASCII could give.
    for (unsigned char c : folder.string())
        expected += std::isalnum(c) ? std::string(1, c) : fmt::format("%{:02X}", c);
    EXPECT_EQ(root.filename().string(), expected);
    fs::create_directories(folder / ".orvane");
    EXPECT_EQ(ProjectTab::mulvoStateRoot(folder), folder);

    auto scratch = ProjectTab::makeFreeTerminal(FreeTerminalTarget::local());
    EXPECT_FALSE(scratch->handoffStateRoot());
    EXPECT_EQ(ProjectTab::makeProject(folder)->handoffStateRoot(), folder);
    EXPECT_TRUE(scratch->adoptMulvoContext(folder));
    EXPECT_EQ(scratch->handoffStateRoot(), folder);
    // The home folder, the file system root and a missing folder are refused. The last entry is
    // the folder adopted above, and adopting it again reports false because nothing changes.
    for (auto bad : {home, fs::path("/"), home / "missing", folder})
        EXPECT_FALSE(scratch->adoptMulvoContext(bad));
}

TEST_F(TabTest, OnlyPlainProjectTabsSleepAndAFrozenWebTabIsDormant) {
    auto project = ProjectTab::makeProject(home / "proj");
    auto task = ProjectTab::makeProject(home / "proj");
    task->taskID = UUID::random();
    auto web = ProjectTab::makeWebBrowser("W");
    auto canvas = ProjectTab::makeCanvas(home / "d.excalidraw");
    auto welcome = ProjectTab::makeWelcome();
    struct Case {
        const char* what;
        std::shared_ptr<ProjectTab> tab;
        bool hibernates;
    } cases[] = {{"project", project, true},
                 {"task", task, false},
                 {"web", web, false},
                 {"canvas", canvas, false},
                 {"welcome", welcome, false}};
    for (auto& c : cases) {
        EXPECT_EQ(c.tab->canHibernate(), c.hibernates) << c.what;
        EXPECT_EQ(c.tab->canPause(), c.hibernates) << c.what << ": its panes have no foreground job";
        EXPECT_FALSE(c.tab->isDormant()) << c.what;
    }
    auto remote = ProjectTab::makeProject(home / "proj");
    remote->sshConnection = sshInfo("h.example", std::nullopt, std::nullopt, std::nullopt, "/tmp/s");
    EXPECT_FALSE(remote->canPause()) << "its processes run on another host";
    auto attached = ProjectTab::makeProject(home / "proj");
    ASSERT_TRUE(attached->splitRoot && !attached->splitRoot->allSessions().empty());
    // A pane attached to a named tmux session rules out pausing, although the tab is otherwise a
    // plain local project.
    attached->splitRoot->allSessions()[0]->tmuxSessionName = "work";
    EXPECT_FALSE(attached->canPause());

    // A tab can be dormant in two ways. Freezing a web tab leaves its hibernation state live, so
    // code asking whether a tab is asleep should use isDormant and not hibernation alone.
    web->freeze();
    EXPECT_EQ(web->hibernation, TabHibernation::live);
    EXPECT_TRUE(web->isDormant());
    project->hibernation = TabHibernation::paused;
    EXPECT_TRUE(project->isDormant());

    // Nothing recorded: neither the ledger nor any process is touched, the record still empties.
    auto ledger = home / "paused" / "processes.json";
    project->pausedPreStoppedPIDs = {12345};
    project->continuePausedProcesses(ledger);
    EXPECT_TRUE(project->pausedPreStoppedPIDs.empty());
    EXPECT_FALSE(fs::exists(ledger));
    EXPECT_EQ(project->hibernation, TabHibernation::paused) << "the life state is the caller's";
}
