/*
 * Checks neighbour lookup on trees of one, two and five panes. Expected values are written as
 * PaneNeighbors in the order left, right, up, down, with {} for a side that has no neighbour.
 */
#include "workspace/PaneNeighbors.h"
#include "workspace/TerminalPane.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {
SplitNode leaf() { return SplitNode::leaf(SplitNode::PaneContent::terminal(TerminalPane::make())); }
UUID idOf(const SplitNode& n) { return n.nodeID(); }
} // namespace

TEST(PaneNeighborsTest, SinglePaneAndUnknownPaneHaveNone) {
    auto only = leaf();
    // Here the root is the pane itself, so its path exists but has no steps. The random id further
    // down has no path at all. Both must give an empty result.
    EXPECT_TRUE(PaneNeighborFinder::neighbors(idOf(only), only).isEmpty());
    EXPECT_FALSE(PaneNeighborFinder::neighborsJSON(idOf(only), only).has_value());
    auto a = leaf(), b = leaf();
    auto tree = SplitNode::split(SplitDirection::horizontal, 0.5, a, b);
    EXPECT_TRUE(PaneNeighborFinder::neighbors(UUID::random(), tree).isEmpty());
}

TEST(PaneNeighborsTest, SideBySideAndStacked) {
    auto a = leaf(), b = leaf();
    auto row = SplitNode::split(SplitDirection::horizontal, 0.5, a, b);
    EXPECT_EQ(PaneNeighborFinder::neighbors(idOf(a), row), (PaneNeighbors{{}, idOf(b), {}, {}}));
    EXPECT_EQ(PaneNeighborFinder::neighbors(idOf(b), row), (PaneNeighbors{idOf(a), {}, {}, {}}));
    auto column = SplitNode::split(SplitDirection::vertical, 0.5, a, b);
    EXPECT_EQ(PaneNeighborFinder::neighbors(idOf(a), column), (PaneNeighbors{{}, {}, {}, idOf(b)}));
    EXPECT_EQ(PaneNeighborFinder::neighbors(idOf(b), column), (PaneNeighbors{{}, {}, idOf(a), {}}));
    auto json = PaneNeighborFinder::neighborsJSON(idOf(a), column);
    ASSERT_TRUE(json);
    // Comparing the whole dump also proves that unset directions leave no key behind, not even a
    // null.
    EXPECT_EQ(json->dump(), JSONValue({{"down", idOf(b).uuidString()}}).dump());
}

// a | (b over (c | d)), and e below everything: the nearest split decides each direction and
// the neighbour along a shared edge is its top-most or left-most pane.
TEST(PaneNeighborsTest, NestedTreePicksTheEdgePaneNearestTheCorner) {
    auto a = leaf(), b = leaf(), c = leaf(), d = leaf(), e = leaf();
    auto cd = SplitNode::split(SplitDirection::horizontal, 0.5, c, d);
    auto bcd = SplitNode::split(SplitDirection::vertical, 0.5, b, cd);
    auto top = SplitNode::split(SplitDirection::horizontal, 0.5, a, bcd);
    auto root = SplitNode::split(SplitDirection::vertical, 0.7, top, e);
    // Two rows show the edge rule. Below b lies c | d, and the top edge of a horizontal split goes
    // to its first half, so b's down is c. Above e lies a | (b over ...), so e's up is a, although
    // b's column touches e as well.
    struct Case {
        UUID pane;
        PaneNeighbors want;
    } cases[] = {
        {idOf(a), {{}, idOf(b), {}, idOf(e)}},
        {idOf(b), {idOf(a), {}, {}, idOf(c)}},
        {idOf(c), {idOf(a), idOf(d), idOf(b), idOf(e)}},
        {idOf(d), {idOf(c), {}, idOf(b), idOf(e)}},
        {idOf(e), {{}, {}, idOf(a), {}}},
    };
    for (auto& c : cases) EXPECT_EQ(PaneNeighborFinder::neighbors(c.pane, root), c.want);
    // The same id on different sides must not compare equal.
    EXPECT_NE((PaneNeighbors{idOf(a), {}, {}, {}}), (PaneNeighbors{{}, idOf(a), {}, {}}));
    EXPECT_EQ(PaneNeighbors{}, PaneNeighbors{});
}
