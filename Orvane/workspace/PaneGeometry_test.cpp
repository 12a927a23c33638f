/*
 * Checks the pane area's arithmetic, drag payload, terminal titles, context menu, detach plans,
 * remote banner and join picker. The geometry, title and letterbox cases are plain calls with
 * worked numbers, while the menu, detach, banner and join tests build ProjectTab objects and look
 * at them after each action. Tests share no tabs, but within a test the order matters, since later
 * expectations build on the splits and moves made before them.
 */
#include "workspace/PaneDetach.h"
#include "workspace/PaneDrag.h"
#include "workspace/PaneGeometry.h"
#include "workspace/JoinPanePicker.h"
#include "workspace/PaneMenu.h"
#include "workspace/ProjectTab.h"
#include "workspace/RemoteWorkspaceBanner.h"
#include "terminal/TerminalProcessServices.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orvane;
using PaneGeometry::Rect;
using Zone = SplitNode::DropZone;

// With the default limits, length 15 gives a lower bound of max(10, 3) = 10 and an upper bound of
// min(5, 12) = 5. The bounds cross, so whatever the delta, the position is 5 and the ratio 5/15.
// In the first row 500 + 400 is cut to 800, giving 0.8.
TEST(PaneGeometryTest, DividerDragKeepsRatioLimitsAndPaneMinimum) {
    PaneGeometry::SplitLimits limits;
    struct Case {
        double length, start, delta, want;
    } cases[] = {
        {1000, 0.5, 400, 0.8}, {1000, 0.5, -400, 0.2}, {1000, 0.5, 100, 0.6},
        // The pane minimum beats the ratio limit when the two cross.
        {15, 0.5, 0, 5.0 / 15}, {15, 0.5, 100, 5.0 / 15}, {15, 0.5, -100, 5.0 / 15},
    };
    for (auto& c : cases)
        EXPECT_DOUBLE_EQ(PaneGeometry::dragRatio(c.length, c.start, c.delta, limits), c.want)
            << c.length << " " << c.delta;
    // A stored ratio outside the limits is drawn clamped.
    EXPECT_DOUBLE_EQ(PaneGeometry::layout(1000, 0.1, limits).dividerAt, 200);
    // The divider's 1 point is taken half from each side: 500 - 0.5.
    auto even = PaneGeometry::layout(1000, 0.5, limits);
    EXPECT_DOUBLE_EQ(even.first, 499.5);
    EXPECT_DOUBLE_EQ(even.second, 499.5);
}

TEST(PaneGeometryTest, DropZonesAndTheirHighlights) {
    EXPECT_EQ(SplitNode::calculateDropZone(50, 50, 100, 100), Zone::left) << "centre ties go left";
    EXPECT_EQ(SplitNode::calculateDropZone(50, 10, 100, 100), Zone::top);
    EXPECT_EQ(SplitNode::calculateDropZone(90, 50, 100, 100), Zone::right);
    EXPECT_EQ(SplitNode::calculateDropZone(50, 90, 100, 100), Zone::bottom);
    EXPECT_EQ(SplitNode::calculateDropZone(5, 5, 0, 100), Zone::bottom);
    // The right half is {200, 0, 200, 200}; 6 points off each edge give {206, 6, 188, 188}. For
    // the 10 by 10 pane the top half is {0, 0, 10, 5}, whose inset would be -2 by -7, so it comes
    // back without one.
    EXPECT_EQ(PaneGeometry::dropRect(Zone::right, 400, 200), (Rect{206, 6, 188, 188}));
    EXPECT_EQ(PaneGeometry::dropRect(Zone::bottom, 400, 200), (Rect{6, 106, 388, 88}));
    // Too small to inset: the half itself.
    EXPECT_EQ(PaneGeometry::dropRect(Zone::top, 10, 10), (Rect{0, 0, 10, 5}));
}

TEST(PaneGeometryTest, PaneTransferRoundTripsAndRefusesOtherData) {
    auto id = UUID::random();
    auto json = PaneTransfer{id}.encoded();
    // The exact text is pinned, since decode finds the id by this key.
    EXPECT_EQ(json, "{\"leafID\":\"" + id.uuidString() + "\"}");
    ASSERT_TRUE(PaneTransfer::decode(json));
    EXPECT_EQ(PaneTransfer::decode(json)->leafID, id);
    // These fail at different steps: no key, not an object, a value that is not a string, a string
    // that is not a UUID, and text that is not JSON.
    for (const char* bad : {"", "{}", "[1]", "{\"leafID\":5}", "{\"leafID\":\"nope\"}", "/tmp/file"})
        EXPECT_FALSE(PaneTransfer::decode(bad)) << bad;
}

TEST(PaneGeometryTest, TerminalTitleSaysOnlyWhatIsNew) {
    // The line separator, the tab and the control character go, and a single space is left between
    // the words.
    EXPECT_EQ(TerminalTitle::normalise(std::string("  vim\u2028 main.cpp\t\x01 ")), "vim main.cpp");
    EXPECT_EQ(TerminalTitle::normalise(std::string(" \n ")), std::nullopt);
    EXPECT_EQ(TerminalTitle::normalise(std::string(100, 'x'))->size(), 80u);
    std::string dir = "/srv/work/orvane";
    struct Case {
        const char* title;
        bool want;
    } cases[] = {{"orvane", false}, {"ORVANE", false}, {"/srv/work/orvane", false},
                 {"user@host: /srv/work/orvane", false}, {"bash: orvane", false}, {"make test", true},
                 {"build", false}};
    // A title is not worth showing when it only repeats the directory's path or last component,
    // even after a "user@host:" or "bash:" prefix, or when it repeats the third argument. "ORVANE"
    // and "build" show that case is ignored.
    for (auto& c : cases)
        EXPECT_EQ(TerminalTitle::isWorthShowing(std::string(c.title), dir, std::string("Build")), c.want)
            << c.title;
    EXPECT_TRUE(TerminalTitle::isWorthShowing(std::string("anything"), std::nullopt, std::nullopt));
    EXPECT_FALSE(TerminalTitle::isWorthShowing(std::string(""), dir, std::nullopt));
}

namespace {
// Renders dividers as "-" so that one list comparison covers titles, order and grouping.
std::vector<std::string> titles(const std::vector<PaneMenuEntry>& entries) {
    std::vector<std::string> out;
    for (auto& e : entries) out.push_back(e.kind == PaneMenuEntry::Kind::divider ? "-" : e.title);
    return out;
}
} // namespace

TEST(PaneGeometryTest, PaneMenuFollowsTheTab) {
    auto tab = ProjectTab::makeProject(std::filesystem::temp_directory_path());
    ASSERT_TRUE(tab->splitRoot);
    auto first = tab->splitRoot->allLeaves().front();
    int renames = 0;
    PaneContextMenuItems items{first, tab, [&] { ++renames; }, [] {}};
    using V = std::vector<std::string>;
    EXPECT_EQ(titles(items.entries()), (V{"Split with Terminal", "Split with Browser", "Split with Canvas"}));
    // "Pane Below" of the terminal submenu splits vertically and focuses the new pane.
    items.entries()[0].entries[1].perform();
    ASSERT_TRUE(tab->isSplit());
    EXPECT_EQ(tab->splitRoot->splitData()->direction, SplitDirection::vertical);
    EXPECT_NE(tab->focusedLeafID(), first.id);
    // Fetched again because the list depends on the tab's present split state: rename and close
    // appear only now.
    auto entries = items.entries();
    EXPECT_EQ(titles(entries), (V{"Rename Pane...", "-", "Split with Terminal", "Split with Browser",
                                  "Split with Canvas", "-", "Close Pane"}));
    entries[0].perform();
    EXPECT_EQ(renames, 1);
    // Without a file prompt the drawing items change nothing, not even the focus.
    auto focused = tab->focusedLeafID();
    // Entry 4 is "Split with Canvas", counting the divider at index 1.
    entries[4].entries[0].perform();
    EXPECT_EQ(tab->focusedLeafID(), focused);
    EXPECT_EQ(tab->splitRoot->leafCount(), 2);
}

TEST(PaneGeometryTest, DetachPlansAndReturns) {
    auto tab = ProjectTab::makeProject(std::filesystem::temp_directory_path());
    // The id is kept from before the split and stays valid after it: the same pane goes from
    // wholeTab to extractPane once it has a sibling.
    auto only = tab->splitRoot->allLeaves().front().id;
    EXPECT_EQ(PaneDetach::plan(*tab, only).value, PaneDetach::Plan::Case::wholeTab);
    EXPECT_EQ(PaneDetach::plan(*tab, UUID::random()).value, PaneDetach::Plan::Case::refuse);
    tab->splitFocused(SplitDirection::horizontal);
    EXPECT_EQ(PaneDetach::plan(*tab, only), (PaneDetach::Plan{PaneDetach::Plan::Case::extractPane, only}));

    PaneDetach::Ticket ticket;
    ticket.sourceTabID = tab->id;
    // A random id will do, because returnPlan copies the focused leaf without looking it up in a
    // tree.
    auto leaf = UUID::random();
    EXPECT_EQ(PaneDetach::returnPlan(ticket, leaf).value, PaneDetach::Return::Case::reinsert);
    EXPECT_EQ(PaneDetach::returnPlan(ticket, leaf).leafID, leaf);
    EXPECT_EQ(PaneDetach::returnPlan(ticket, std::nullopt).value, PaneDetach::Return::Case::newTab);
    ticket.wasWholeTab = true;
    // wasWholeTab outranks the focused leaf, so leafID stays at its default.
    EXPECT_EQ(PaneDetach::returnPlan(ticket, leaf), (PaneDetach::Return{PaneDetach::Return::Case::restoreTab, tab->id, {}}));
}

TEST(PaneGeometryTest, RemoteBannerFollowsTheConnection) {
    using R = RemoteWorkspaceState;
    EXPECT_EQ(RemoteWorkspaceBanner::terminalOnlyLabel(R::TerminalOnlyReason::unsupportedArchitecture,
                                                       std::string("arm64")),
              "Remote workspace unavailable (arm64)");
    auto local = ProjectTab::makeProject(std::filesystem::temp_directory_path());
    local->remoteWorkspaceState = R::disconnected(std::string("gone"));
    EXPECT_FALSE(RemoteWorkspaceBanner::forTab(*local)) << "no SSH connection, no banner";
    auto ssh = ProjectTab::makeProject(std::filesystem::temp_directory_path());
    ssh->sshConnection = SSHConnectionInfo{};
    for (auto state : {R::ready(nullptr), R::none(), R::terminalConnecting()}) {
        ssh->remoteWorkspaceState = state;
        EXPECT_FALSE(RemoteWorkspaceBanner::forTab(*ssh));
    }
    ssh->remoteWorkspaceState = R::bootstrapping(RemoteWorkspaceBootstrapPhase::installing);
    EXPECT_EQ(RemoteWorkspaceBanner::forTab(*ssh)->text, "Installing remote agent...");
    // Disconnected with no live SSH session: the red connection-lost banner, with the reason.
    ssh->remoteWorkspaceState = R::disconnected(std::nullopt);
    auto down = RemoteWorkspaceBanner::forTab(*ssh);
    EXPECT_EQ(down->text, "SSH connection lost");
    EXPECT_EQ(down->style, RemoteWorkspaceBanner::Style::lost);
    EXPECT_EQ(down->button, "Reconnect");
    ssh->remoteWorkspaceState = R::disconnected(std::string("host went away"));
    EXPECT_EQ(RemoteWorkspaceBanner::forTab(*ssh)->text, "SSH connection lost: host went away");
    ssh->remoteWorkspaceState = R::bootstrapFailed("no space left");
    EXPECT_EQ(RemoteWorkspaceBanner::forTab(*ssh)->text, "Remote workspace failed: no space left");
    EXPECT_EQ(RemoteWorkspaceBanner::forTab(*ssh)->button, "Retry");
}

TEST(PaneGeometryTest, JoinPickerOffersOtherProjectTerminals) {
    auto dir = std::filesystem::temp_directory_path();
    auto current = ProjectTab::makeProject(dir, std::string("here"));
    auto other = ProjectTab::makeProject(dir / "x", std::string("there"));
    other->splitFocused(SplitDirection::horizontal);
    other->setPaneName(other->splitRoot->allLeaves()[1].id, std::string("server"));
    auto canvasEngine = ProjectTab::makeProject(dir, std::string("canvas"), false, false, std::nullopt,
                                                TerminalEngine::canvas);
    auto web = ProjectTab::makeWebBrowser("web");
    // current is skipped as the target, and web because it is no project tab. The two panes of
    // other come first, then the one of canvasEngine: rows follow the order of the tabs, then of
    // their leaves.
    auto rows = JoinPanePicker::rows({current, other, web, canvasEngine}, *current);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].tabName, "there");
    // An unnamed pane falls back to the last part of its working directory, here dir / "x".
    EXPECT_EQ(rows[0].detail, "x");
    EXPECT_EQ(rows[1].detail, "server");
    EXPECT_TRUE(rows[1].isEnabled);
    // A pane of another engine is still listed, disabled and with a reason, rather than left out.
    EXPECT_FALSE(rows[2].isEnabled);
    EXPECT_EQ(rows[2].reason, "Another terminal engine");
}

TEST(PaneGeometryTest, LetterboxKeepsAHeldGridOnlyWhenItDiffers) {
    using L = RemoteGridLetterbox;
    EXPECT_FALSE(L::place(std::nullopt, 800, 600));
    // Off by 1 and 1.5 points, both inside the tolerance; the next case is refused for its zero
    // width.
    EXPECT_FALSE(L::place(std::pair{801.0, 598.5}, 800, 600)) << "within 2 points fills the pane";
    EXPECT_FALSE(L::place(std::pair{0.0, 300.0}, 800, 600));
    // 900 is more than the pane's 600, so the bottom is aligned; the 300 below is not.
    auto tall = L::place(std::pair{400.0, 900.0}, 800, 600);
    ASSERT_TRUE(tall);
    EXPECT_TRUE(tall->alignBottom);
    EXPECT_FALSE(L::place(std::pair{400.0, 300.0}, 800, 600)->alignBottom);
}

TEST(PaneGeometryTest, JoinMovesTheSessionAndEmptiesOnlyALastPane) {
    auto dir = std::filesystem::temp_directory_path();
    auto into = ProjectTab::makeProject(dir, std::string("here"));
    auto split = ProjectTab::makeProject(dir, std::string("split"));
    split->splitFocused(SplitDirection::horizontal);
    auto single = ProjectTab::makeProject(dir, std::string("single"));
    auto canvas = ProjectTab::makeProject(dir, std::string("canvas"), false, false, std::nullopt,
                                          TerminalEngine::canvas);
    std::vector<std::string> removed;
    auto remove = [&](ProjectTab& t) { removed.push_back(t.name); };

    // Refusals move nothing.
    auto own = into->splitRoot->allLeaves()[0].id;
    // Same tab, different engines, unknown leaf: each is refused before join touches a tree.
    EXPECT_FALSE(JoinPanePicker::join(own, *into, *into, remove));
    EXPECT_FALSE(JoinPanePicker::join(canvas->splitRoot->allLeaves()[0].id, *canvas, *into, remove));
    EXPECT_FALSE(JoinPanePicker::join(UUID::random(), *split, *into, remove));
    EXPECT_EQ(into->splitRoot->leafCount(), 1);
    EXPECT_EQ(canvas->splitRoot->leafCount(), 1);

    // From a split tab: the same session object lands beside the focused pane and takes focus.
    auto moving = split->splitRoot->allLeaves()[1];
    // moving was copied before the join, so its session pointer can be compared with the one that
    // arrives.
    ASSERT_TRUE(JoinPanePicker::join(moving.id, *split, *into, remove));
    EXPECT_EQ(split->splitRoot->leafCount(), 1);
    ASSERT_EQ(into->splitRoot->leafCount(), 2);
    auto joined = into->splitRoot->findLeaf(into->focusedLeafID());
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->content.session(), moving.content.session());
    // split still has a pane, so the callback must not run.
    EXPECT_TRUE(removed.empty());

    // A tab's last pane takes the tab out of the window with it.
    auto last = single->splitRoot->allLeaves()[0];
    ASSERT_TRUE(JoinPanePicker::join(last.id, *single, *into, remove));
    EXPECT_EQ(removed, std::vector<std::string>{"single"});
    // join resets the tree before it calls removeTab, while the session itself goes on in into.
    EXPECT_FALSE(single->splitRoot);
    EXPECT_EQ(into->splitRoot->leafCount(), 3);
    EXPECT_EQ(into->splitRoot->findLeaf(into->focusedLeafID())->content.session(), last.content.session());
}
