/*
 * Checks the operations that change a tab in place: a scratch terminal taking a folder, a canvas
 * file being renamed, web panes opening links in new splits, a stored layout replacing the pane
 * tree, and a parked shell moving to a new pane. Results are mostly read back from
 * splitRoot->allLeaves(), where a split's first child comes before its second, so a leaf's index
 * also tells where it was inserted. The tests touch process-wide state (HOME, the tab model
 * factory, the notification center and the parked sessions), so whatever a test installs there can
 * reach the next one unless it is undone.
 */
#include "workspace/ProjectTab.h"

#include "browser/WebBrowserViewModel.h"
#include "platform/OrvaneNotificationCenter.h"
#include "workspace/ParkedSessions.h"
#include "workspace/TerminalPane.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// Gives each test a home folder of its own with an empty "proj" inside, so code that looks up HOME
// works there and not in the user's real home.
class TabOperations : public ::testing::Test {
protected:
    void SetUp() override {
        // The random UUID keeps runs that share the temp directory from meeting in one folder.
        home = fs::temp_directory_path() / ("orvane-tabops-" + UUID::random().uuidString());
        fs::create_directories(home / "proj");
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        // The factory outlives the test, so a store hook left in place would hand this test's
        // layouts to the next one.
        TabModelFactory::shared().makeWorkspaceStore = nullptr;
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // TearDown.
        fs::remove_all(home, ec);
    }
    fs::path home;
};

// The layouts a project keeps: "Review" is a terminal beside a web pane, focus on the web pane.
class TwoPaneLayouts : public TabWorkspaceStore {
public:
    int loads = 0;
    void load() override { ++loads; }
    std::pair<std::optional<SplitNode>, std::optional<UUID>> toSplitNode(
        const WorkspaceTemplate&, const fs::path& root,
        const std::function<std::shared_ptr<WebBrowserViewModel>(std::optional<std::string>)>& makeWebPane,
        int maxWebPanes) override {
        // The limit is chosen by the tab, so the fake store checks the value it is handed.
        EXPECT_EQ(maxWebPanes, 4);
        auto terminal = TerminalPane::make();
        terminal->workingDirectory = root.string();
        // The web model has to come from the caller's makeWebPane: that is the tab's chance to
        // attach its callbacks, which the activation test looks for afterwards.
        auto web =
            SplitNode::leaf(SplitNode::PaneContent::web(makeWebPane(std::string("https://review.example/"))),
                            std::string("Docs"));
        // Read the id before the split takes the node. Braced initialisers run left to right, so
        // asking for it in the return statement would read a moved-from node.
        auto focus = web.nodeID();
        return {SplitNode::split(
                    SplitDirection::horizontal, 0.5,
                    SplitNode::leaf(SplitNode::PaneContent::terminal(terminal), std::string("Shell")),
                    std::move(web)),
                focus};
    }
};

// The index is a position in allLeaves() and is not range-checked, so assert the number of leaves
// before calling.
std::shared_ptr<WebBrowserViewModel> webModelAt(const ProjectTab& tab, std::size_t i) {
    return tab.splitRoot->allLeaves()[i].content.webPtr();
}

} // namespace

TEST_F(TabOperations, FolderTerminalTakesAFolderOnceAndOnlyFromAPlainTerminal) {
    std::vector<UUID> announced;
    auto token =
        OrvaneNotificationCenter::shared().addObserver("orvane.tabContextChanged", [&](const auto& n) {
            // The pointer form of any_cast yields null for another type, so notices that carry
            // something other than a UUID are passed over without an exception.
            if (const auto* id = std::any_cast<UUID>(&n.object)) announced.push_back(*id);
        });
    auto tab = ProjectTab::makeFreeTerminal(FreeTerminalTarget::local());
    ASSERT_TRUE(tab->isScratch);
    auto session = tab->terminal();
    // The trailing "." tests normalisation: paths compare element by element, so "proj/." would
    // not equal the "proj" expected below.
    EXPECT_TRUE(tab->becomeFolderTerminal(home / "proj" / "."));
    EXPECT_FALSE(tab->isScratch);
    EXPECT_EQ(tab->rootURL, home / "proj");
    EXPECT_EQ(tab->terminal(), session) << "the running shell stays";
    EXPECT_EQ(announced, std::vector<UUID>{tab->id});
    // A folder tab, a web tab and an SSH tab never become folder terminals.
    EXPECT_FALSE(tab->becomeFolderTerminal(home));
    EXPECT_FALSE(ProjectTab::makeWebBrowser("Web")->becomeFolderTerminal(home / "proj"));
    EXPECT_FALSE(ProjectTab::makeProject(home / "proj")->becomeFolderTerminal(home));
    // The three refused calls announced nothing; the count is still the one from the successful
    // change.
    EXPECT_EQ(announced.size(), 1u);
    // The observer writes to a local vector by reference, so it must be removed before the test
    // returns.
    OrvaneNotificationCenter::shared().removeObserver(token);
}

TEST_F(TabOperations, CanvasFileFollowsOnlyOnCanvasTabs) {
    auto canvas = ProjectTab::makeCanvas(home / "a.excalidraw");
    canvas->updateCanvasFileURL(home / "renamed.excalidraw");
    EXPECT_EQ(canvas->rootURL, home / "renamed.excalidraw");
    auto project = ProjectTab::makeProject(home / "proj");
    project->updateCanvasFileURL(home / "renamed.excalidraw");
    EXPECT_EQ(project->rootURL, home / "proj");
}

TEST_F(TabOperations, ProjectWebPanesOpenLinksBesideThemselvesAndTakeFocus) {
    auto tab = ProjectTab::makeProject(home / "proj");
    // The project starts with one terminal, so the new web pane becomes leaf 1.
    tab->splitFocusedWithWebPane(SplitDirection::horizontal, std::string("https://a.example/"));
    ASSERT_EQ(tab->splitRoot->allLeaves().size(), 2u);
    auto model = webModelAt(*tab, 1);
    tab->wireProjectWebPaneCallbacks(model);
    // A project's web pane does not rename the tab after its page.
    EXPECT_FALSE(model->onTitleChanged);

    auto terminalLeaf = tab->splitRoot->allLeaves()[0].id;
    // Focus goes to the terminal first, otherwise the web pane might already hold it and the
    // callback would prove nothing.
    tab->setFocusedLeafID(terminalLeaf);
    ASSERT_TRUE(model->onDidBecomeFirstResponder);
    model->onDidBecomeFirstResponder();
    EXPECT_EQ(tab->focusedLeafID(), tab->splitRoot->allLeaves()[1].id);

    // With the terminal focused, the two possible behaviours differ in order: splitting beside the
    // web pane gives terminal, web, new, while splitting beside the focus would give terminal,
    // new, web.
    tab->setFocusedLeafID(terminalLeaf);
    ASSERT_TRUE(model->onOpenURLInSplit);
    model->onOpenURLInSplit("https://b.example/", SplitDirection::vertical);
    auto leaves = tab->splitRoot->allLeaves();
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_EQ(leaves[0].id, terminalLeaf)
        << "the split is made beside the web pane, not the focused terminal";
    EXPECT_EQ(leaves[1].content.webPtr(), model);
    EXPECT_TRUE(leaves[2].isWeb());

    // A model that left the tree does nothing.
    auto stray = std::make_shared<WebBrowserViewModel>(tab->webBrowserProfileID);
    // The stray model gets the same callbacks but sits in no leaf, so there is no pane to split
    // and the count stays at 3.
    tab->wireProjectWebPaneCallbacks(stray);
    stray->onOpenURLInSplit("https://c.example/", SplitDirection::vertical);
    EXPECT_EQ(tab->splitRoot->allLeaves().size(), 3u);
}

TEST_F(TabOperations, ActivatingAWorkspaceReplacesTheTreeWithTheLayout) {
    auto layouts = std::make_shared<TwoPaneLayouts>();
    TabModelFactory::shared().makeWorkspaceStore = [layouts](const fs::path&) { return layouts; };
    auto tab = ProjectTab::makeProject(home / "proj");
    auto earlier = tab->terminal();
    // A second pane and a zoomed leaf are state the layout must discard; a zoom that survived
    // would name a leaf no longer in the tree.
    tab->splitFocused(SplitDirection::vertical);
    tab->zoomedLeafID = tab->focusedLeafID();

    tab->activateWorkspace({UUID::random(), "Review"});
    EXPECT_EQ(tab->activeWorkspaceName, "Review");
    auto leaves = tab->splitRoot->allLeaves();
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[0].paneName, "Shell");
    EXPECT_EQ(leaves[1].paneName, "Docs");
    EXPECT_EQ(tab->focusedLeafID(), leaves[1].id);
    EXPECT_FALSE(tab->zoomedLeafID);
    auto shell = leaves[0].content.sessionPtr();
    EXPECT_NE(shell, earlier);
    EXPECT_EQ(shell->parentTab.lock(), tab);
    // The layout's web pane behaves as the project's own.
    auto web = leaves[1].content.webPtr();
    ASSERT_TRUE(web && web->onOpenURLInSplit);
    EXPECT_FALSE(web->onTitleChanged);

    // Only project tabs have layouts.
    auto other = ProjectTab::makeWebBrowser("Web");
    auto before = other->splitRoot->allLeaves().size();
    other->activateWorkspace({UUID::random(), "Review"});
    EXPECT_FALSE(other->activeWorkspaceName);
    EXPECT_EQ(other->splitRoot->allLeaves().size(), before);
}

TEST_F(TabOperations, ParkedCanvasShellsAreAdoptedOrEndedAtQuit) {
    auto tab = ProjectTab::makeProject(home / "proj", std::nullopt, false, false, std::nullopt,
                                       TerminalEngine::canvas);
    auto session = tab->terminal();
    auto shell = std::make_shared<CanvasShell>();
    shell->started = true;
    shell->setPtyAlive(true);
    shell->title = "vim notes.md";
    // It was last shown by a pane of a closed window.
    auto previous = TerminalPane::make();
    // Pane and shell point at each other through weak references, so adoption has to redirect both
    // ends and also clear the old pane's.
    previous->canvasBacking = shell;
    shell->bridge = previous;

    tab->adoptParkedCanvasSession(shell, session);
    EXPECT_EQ(tab->canvasSessions.at(session->id), shell);
    EXPECT_EQ(session->canvasBacking.lock(), shell);
    EXPECT_EQ(shell->bridge.lock(), session);
    EXPECT_TRUE(shell->outputTeeEnabled());
    EXPECT_EQ(session->title, "vim notes.md");
    EXPECT_FALSE(previous->canvasBacking.lock()) << "the old pane no longer claims the shell";

    // At quit, shells still parked for closed windows end; nothing keeps their sessions.
    auto& parked = ParkedSessions::shared();
    auto orphan = std::make_shared<CanvasShell>();
    orphan->started = true;
    orphan->setPtyAlive(true);
    auto orphanSession = TerminalPane::make();
    orphanSession->isParked = true;
    // Both maps use the pane's session id as key, which is how the shell and its pane are matched
    // when the shells are ended.
    parked.canvasShells[orphanSession->id] = orphan;
    parked.sessions[orphanSession->id] = orphanSession;
    parked.endCanvasShellsAtQuit();
    EXPECT_TRUE(orphan->terminated);
    EXPECT_FALSE(orphan->hasPtyHost());
    EXPECT_FALSE(orphanSession->isParked);
    EXPECT_TRUE(parked.canvasShells.empty());
    EXPECT_FALSE(parked.sessions.contains(orphanSession->id));
    EXPECT_TRUE(shell->hasPtyHost()) << "a shell adopted by a pane is not parked and goes on";
}
