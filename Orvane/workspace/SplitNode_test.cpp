/*
 * Checks edits, walks, resizing and drop zones on small pane trees, then the saved form of a tree
 * and the reading and writing of colours. Most trees are built from named terminal leaves: names
 * show the order of the panes, and IDs show whether a node kept its identity. Because edits return
 * new trees, the same leaves and trees serve many checks without being rebuilt.
 */
#include "workspace/SplitNode.h"

#include "browser/WebBrowserViewModel.h"
#include "workspace/Color.h"
#include "workspace/SavedSplitNode.h"
#include "workspace/TerminalPane.h"

#include <gtest/gtest.h>

using namespace orvane;
using Zone = SplitNode::DropZone;

namespace {

// Each call makes a new pane under a random leaf ID, so two leaves with the same name would still
// be different nodes.
SplitNode term(const char* name) {
    return SplitNode::leaf(SplitNode::PaneContent::terminal(TerminalPane::make()), name);
}

std::vector<std::string> names(const SplitNode& n) {
    std::vector<std::string> out;
    for (auto& l : n.allLeaves())
        out.push_back(l.paneName.value_or("?"));
    return out;
}

} // namespace

TEST(SplitNode, RemovingAndInserting) {
    auto a = term("A"), b = term("B"), c = term("C");
    // Removing the only leaf leaves no tree at all.
    EXPECT_FALSE(a.removing(a.nodeID()));
    auto ab = SplitNode::split(SplitDirection::horizontal, 0.3, a, b);
    auto rest = ab.removing(a.nodeID());
    // With A gone the split has one side left, so B stands alone under its own ID and the ratio of
    // 0.3 disappears with the split.
    ASSERT_TRUE(rest && rest->isLeaf());
    EXPECT_EQ(rest->nodeID(), b.nodeID());

    // The sibling subtree moves up whole, with its ratio.
    auto bc = SplitNode::split(SplitDirection::vertical, 0.7, b, c);
    auto tree = SplitNode::split(SplitDirection::horizontal, 0.4, a, bc);
    auto moved = tree.removing(a.nodeID());
    ASSERT_TRUE(moved && !moved->isLeaf());
    EXPECT_EQ(moved->splitData()->id, bc.splitData()->id);
    // The 0.7 belongs to the inner split; the 0.4 went away with the outer one.
    EXPECT_DOUBLE_EQ(moved->splitData()->ratio, 0.7);

    // An unknown target ID inserts nothing and reports no error, so the names stay the same.
    auto same = tree.inserting(TerminalPane::make(), UUID::random(), SplitDirection::vertical);
    EXPECT_EQ(names(same), names(tree));
    auto grown = a.inserting(TerminalPane::make(), a.nodeID(), SplitDirection::vertical);
    // The leaf that was split stays first under its old ID, and the new pane comes second.
    EXPECT_EQ(grown.splitData()->first->nodeID(), a.nodeID());
    EXPECT_DOUBLE_EQ(grown.splitData()->ratio, 0.5);

    struct Case {
        Zone zone;
        SplitDirection dir;
        bool movedFirst;
    };
    // Left and top put the moved leaf first, right and bottom put it second; the axis follows the
    // edge.
    for (auto c2 : {Case{Zone::left, SplitDirection::horizontal, true},
                    Case{Zone::right, SplitDirection::horizontal, false},
                    Case{Zone::top, SplitDirection::vertical, true},
                    Case{Zone::bottom, SplitDirection::vertical, false}}) {
        auto t = b.insertingExisting(c, b.nodeID(), c2.zone);
        EXPECT_EQ(t.splitData()->direction, c2.dir);
        EXPECT_EQ(t.splitData()->first->nodeID() == c.nodeID(), c2.movedFirst);
    }
}

TEST(SplitNode, WalksSwapsRotationAndResize) {
    auto a = term("A"), b = term("B"), c = term("C");
    auto tree = SplitNode::split(SplitDirection::horizontal, 0.5, a,
                                 SplitNode::split(SplitDirection::vertical, 0.5, b, c));
    // The leaf order is A, B, C, so stepping on from C and back from A both wrap around.
    EXPECT_EQ(tree.nextLeaf(c.nodeID())->id, a.nodeID());
    EXPECT_EQ(tree.previousLeaf(a.nodeID())->id, c.nodeID());
    // An unknown ID acts like a position outside the list: next gives the first leaf and previous
    // gives the last.
    EXPECT_EQ(tree.nextLeaf(UUID::random())->id, a.nodeID());
    EXPECT_EQ(tree.previousLeaf(UUID::random())->id, c.nodeID());
    // The answer is the split that directly holds B, not the root above it.
    EXPECT_EQ(tree.splitID(b.nodeID()), tree.splitData()->second->splitData()->id);

    auto swapped = tree.swappingLeaves(a.nodeID(), c.nodeID());
    EXPECT_EQ(names(swapped), (std::vector<std::string>{"C", "B", "A"}));
    // The first place now shows C but still has A's leaf ID, because a swap moves content and name
    // only.
    EXPECT_EQ(swapped.allLeaves()[0].id, a.nodeID());
    EXPECT_EQ(names(tree.swappingLeaves(a.nodeID(), UUID::random())), names(tree));

    // B is the first child of the vertical split, so 0.5 + 0.5 would be 1.0 and is held at 0.85.
    // The horizontal split above it keeps its 0.5.
    auto [grown, handled] = tree.resizingLeafInner(b.nodeID(), SplitDirection::vertical, 0.5);
    EXPECT_TRUE(handled);
    EXPECT_DOUBLE_EQ(grown.splitData()->second->splitData()->ratio, 0.85);
    EXPECT_DOUBLE_EQ(grown.splitData()->ratio, 0.5);
    auto [shrunk, h2] = tree.resizingLeafInner(c.nodeID(), SplitDirection::vertical, 0.1);
    EXPECT_TRUE(h2);
    // C is the second child, so growing it by 0.1 lowers the first child's share from 0.5 to 0.4.
    EXPECT_DOUBLE_EQ(shrunk.splitData()->second->splitData()->ratio, 0.4);
    auto single = SplitNode::split(SplitDirection::vertical, 0.5, a, b);
    // The only split above A is vertical, so a horizontal resize finds nothing to change and says
    // so.
    EXPECT_FALSE(single.resizingLeafInner(a.nodeID(), SplitDirection::horizontal, 0.1).second);

    auto chain = LayoutPresets::buildEvenChain({a, b, c}, SplitDirection::horizontal);
    // A takes a third, and the inner split halves the other two thirds between B and C.
    EXPECT_DOUBLE_EQ(chain.splitData()->ratio, 1.0 / 3);
    EXPECT_DOUBLE_EQ(chain.splitData()->second->splitData()->ratio, 0.5);

    // All four distances are 0.5 here, and the tie goes to left, the edge compared first.
    EXPECT_EQ(SplitNode::calculateDropZone(50, 50, 100, 100), Zone::left);
    // A pane without width gives bottom before any division takes place.
    EXPECT_EQ(SplitNode::calculateDropZone(50, 50, 0, 100), Zone::bottom);
    EXPECT_EQ(SplitNode::calculateDropZone(90, 40, 100, 100), Zone::right);
    // The bottom edge is 0.05 away, while the next nearest, left and right, are both 0.5 away.
    EXPECT_EQ(SplitNode::calculateDropZone(50, 95, 100, 100), Zone::bottom);
    EXPECT_FALSE(dropZoneFromRaw("middle"));

    auto web =
        SplitNode::leaf(SplitNode::PaneContent::web(std::make_shared<WebBrowserViewModel>(UUID::random())));
    // A tree with only web panes has nothing to keep.
    EXPECT_FALSE(web.prunedToTerminalLeaves());
    // With the web pane gone, the split closes up and the terminal leaf itself becomes the root.
    EXPECT_EQ(SplitNode::split(SplitDirection::vertical, 0.5, web, a).prunedToTerminalLeaves()->nodeID(),
              a.nodeID());
}

TEST(SplitNode, SavedTreeKeepsPanesButNotPrivateAddresses) {
    auto shell = TerminalPane::make();
    shell->workingDirectory = "/home/u";
    auto ssh = TerminalPane::make();
    // The same directory as the first shell, so the launch command is the only thing that can
    // explain why it is missing from the saved leaf.
    ssh->workingDirectory = "/home/u";
    ssh->launchCommand = "ssh host";
    auto priv = std::make_shared<WebBrowserViewModel>(*UUID::parse("00000000-0000-0000-0000-0000000000FF"));
    // This is the address that has to be absent after cleaning; the one below has to stay.
    priv->currentURL = "https://secret.example";
    auto pub = std::make_shared<WebBrowserViewModel>(UUID::random());
    pub->currentURL = "https://public.example";
    auto tree = SplitNode::split(
        SplitDirection::horizontal, 0.5, SplitNode::leaf(SplitNode::PaneContent::terminal(shell)),
        SplitNode::split(SplitDirection::vertical, 0.5,
                         SplitNode::leaf(SplitNode::PaneContent::terminal(ssh)),
                         SplitNode::split(SplitDirection::vertical, 0.5,
                                          SplitNode::leaf(SplitNode::PaneContent::web(priv)),
                                          SplitNode::leaf(SplitNode::PaneContent::web(pub)))));
    auto saved = SavedSplitNode::from(tree);
    EXPECT_EQ(saved->first->workingDirectory, "/home/u");
    EXPECT_EQ(saved->first->sessionID, shell->id);
    EXPECT_FALSE(saved->second->first->workingDirectory); // runs a launch command
    // Both web panes are saved, the private one included; only its address is dropped later.
    EXPECT_EQ(saved->webLeafCount(), 2);
    EXPECT_EQ(saved->firstNonPrivateWebURL(), "https://public.example");
    auto cleaned = SavedSplitNode::withoutPrivateWebURLs(saved);
    std::vector<std::optional<std::string>> urls;
    cleaned->forEachLeaf([&](const SavedSplitNode& n) {
        if (n.paneKind == "web") urls.push_back(n.webURL);
    });
    // The cleaned tree still has two web leaves in their old order, the first without an address,
    // so the layout survives.
    EXPECT_EQ(urls, (std::vector<std::optional<std::string>>{std::nullopt, "https://public.example"}));
    auto plain = SavedSplitNode::from(SplitNode::leaf(SplitNode::PaneContent::terminal(shell)));
    EXPECT_EQ(SavedSplitNode::withoutPrivateWebURLs(plain), plain); // same nodes
}

TEST(Color, HexRules) {
    // Surrounding white space and letter case do not matter for the label colour, which is written
    // back as a word and not as digits.
    EXPECT_TRUE(Color::fromHex("  LABEL \n")->isLabel);
    EXPECT_EQ(Color::label().toHex(), "label");
    // The leading hash sign is optional on input.
    EXPECT_EQ(Color::fromHex("ff8800"), Color::fromHex("#ff8800"));
    auto half = Color::fromHex("FF880080");
    ASSERT_TRUE(half);
    // The fourth pair of digits is the alpha: hex 80 is 128, out of 255.
    EXPECT_DOUBLE_EQ(half->alpha, 128.0 / 255);
    // The short three-digit form is not accepted.
    EXPECT_FALSE(Color::fromHex("f80"));
    EXPECT_TRUE(Color::fromHex("12345z")); // six characters, leading digits read
    // Channels are cut off, not rounded: 0.999 * 255 is about 254.7, which gives 254, or FE.
    EXPECT_EQ(Color::rgb(0.999, 0, 0).toHex(), "#FE0000");
    // Passing true appends the alpha, FF for a colour given without one.
    EXPECT_EQ(Color::fromHex("#FF8800")->toHex(true), "#FF8800FF");
    EXPECT_DOUBLE_EQ(Color::rgb(1, 1, 1).perceivedBrightness(), 1);
    EXPECT_DOUBLE_EQ(Color::rgb(0, 0, 0).perceivedBrightness(), 0);
    // Green alone counts for 0.587 of the brightness, while white, with all three channels full,
    // comes to 1.
    EXPECT_DOUBLE_EQ(Color::rgb(0, 1, 0).perceivedBrightness(), 0.587);
}
