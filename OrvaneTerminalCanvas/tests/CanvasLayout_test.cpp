/*
 * Checks the rectangles computed for a tree of panes and the borders, veils, rings and grips drawn
 * on them. A CanvasLayout turns a tree and its bounds into panes and dividers, which the tests
 * compare with worked-out numbers or query by point. The chrome tests go a step further: a
 * CanvasSplitState carries the tree, focus and zoom, a layout is built from that same tree, and
 * both go with a pointer state into paneChrome or gripColor. The expected numbers rest on a
 * 5-point margin round the whole area and another 5 points inside each pane.
 */
#include "view/CanvasLayout.h"
#include "view/CanvasSplitChrome.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::canvas;
using Axis = CanvasLayoutNode::Axis;
using Kind = CanvasLayoutNode::Kind;

namespace {

// The IDs differ on each run, so a test can compare them but must not depend on their order. S
// names the outer split and T the nested one, which makes T an ID that matches no split in a
// two-pane tree.
const UUID A = UUID::random(), B = UUID::random(), C = UUID::random(), S = UUID::random(), T = UUID::random();
// Less the margin, this leaves an area of 790 by 590 at (5, 5), the lengths that the split ratios
// below are applied to.
const CanvasRect kBounds{0, 0, 800, 600};

CanvasLayoutNode sideBySide(double ratio, Kind second = Kind::terminal) {
    return CanvasLayoutNode::split(S, Axis::horizontal, ratio, CanvasLayoutNode::leaf(A),
                                   CanvasLayoutNode::leaf(B, second));
}

// A | (B over C)
CanvasLayoutNode threePanes() {
    return CanvasLayoutNode::split(
        S, Axis::horizontal, 0.5, CanvasLayoutNode::leaf(A),
        CanvasLayoutNode::split(T, Axis::vertical, 0.5, CanvasLayoutNode::leaf(B), CanvasLayoutNode::leaf(C)));
}

// Compares side by side with a small floating-point tolerance, so a failure shows which number is
// off. Comparisons of whole layouts with EXPECT_EQ go through their own operator instead.
void expectRect(CanvasRect got, CanvasRect want) {
    EXPECT_DOUBLE_EQ(got.x, want.x);
    EXPECT_DOUBLE_EQ(got.y, want.y);
    EXPECT_DOUBLE_EQ(got.width, want.width);
    EXPECT_DOUBLE_EQ(got.height, want.height);
}

} // namespace

TEST(CanvasLayout, OnePaneFillsThePaddedAreaWithItsStatusBarBelow) {
    CanvasLayout layout(CanvasLayoutNode::leaf(A), kBounds);
    // An ASSERT, since the lines below index panes[0] and must not run on an empty list.
    ASSERT_EQ(layout.panes.size(), 1u);
    EXPECT_TRUE(layout.dividers.empty());
    const auto& p = layout.panes[0];
    expectRect(p.card, {10, 10, 780, 580});
    // The status bar takes 22 points off the bottom of the card: 580 - 22 = 558 for the content,
    // and the bar starts at 10 + 558 = 568.
    expectRect(p.content, {10, 10, 780, 558});
    ASSERT_TRUE(p.statusBar);
    expectRect(*p.statusBar, {10, 568, 780, 22});
    // With no split there is no side to collapse toward, so the card shrinks to its own centre: 10
    // + 780 / 2 = 400 and 10 + 580 / 2 = 300.
    expectRect(p.collapsedCard, {400, 300, 0, 0});
    EXPECT_NE(layout, CanvasLayout::empty());

    CanvasLayout native(CanvasLayoutNode::leaf(A, Kind::native), kBounds);
    expectRect(native.panes[0].content, native.panes[0].card);
    EXPECT_FALSE(native.panes[0].statusBar);
}

TEST(CanvasLayout, ASplitLeavesElevenPointsBetweenCardsAndADividerOnTheLine) {
    CanvasLayout layout(sideBySide(0.5), kBounds);
    ASSERT_EQ(layout.panes.size(), 2u);
    ASSERT_EQ(layout.dividers.size(), 1u);
    // Half of 790 puts the split line at x = 400. Each half gives up 0.5 to the line, leaving
    // 394.5, and 5 points of inset on both sides leave 384.5. The gap is thus 5 + 1 + 5 = 11.
    expectRect(layout.panes[0].card, {10, 10, 384.5, 580});
    expectRect(layout.panes[1].card, {405.5, 10, 384.5, 580});
    EXPECT_DOUBLE_EQ(layout.panes[1].card.minX() - layout.panes[0].card.maxX(), 11);
    // The area that takes the pointer is 3.5 points to either side of the line at 400, narrower
    // than the gap between the cards. The span is the full area the split divides.
    expectRect(layout.dividers[0].hitRect, {396.5, 5, 7, 590});
    expectRect(layout.dividers[0].span, {5, 5, 790, 590});
    // Each pane collapses toward the outer edge of its half.
    expectRect(layout.panes[0].collapsedCard, {10, 10, 0, 580});
    expectRect(layout.panes[1].collapsedCard, {790, 10, 0, 580});
    EXPECT_EQ(layout.divider({400, 300})->splitID, S);
    EXPECT_FALSE(layout.divider({300, 300}));
    EXPECT_EQ(layout.pane({300, 300})->leafID, A);
    EXPECT_FALSE(layout.pane({400, 300})); // in the gap
}

TEST(CanvasLayout, RatiosAreClampedWhenLaidOutButKeptInTheTree) {
    struct Case {
        // firstWidth is the first pane's width before its insets, hence the 10 taken off in the
        // check. A ratio of 0.05 is laid out as 0.2: 790 * 0.2 - 0.5 = 157.5, so the card is 147.5
        // wide.
        double ratio, firstWidth;
    } cases[] = {{0.05, 790 * 0.2 - 0.5}, {0.2, 790 * 0.2 - 0.5}, {0.95, 790 * 0.8 - 0.5}, {0.6, 790 * 0.6 - 0.5}};
    for (auto c : cases) {
        CanvasLayout layout(sideBySide(c.ratio), kBounds);
        EXPECT_DOUBLE_EQ(layout.panes[0].card.width, c.firstWidth - 10) << c.ratio;
    }
    // Both ratios clamp to 0.2 and give equal layouts, while the trees still compare as different
    // because they store the ratio as given.
    EXPECT_EQ(CanvasLayout(sideBySide(0.05), kBounds), CanvasLayout(sideBySide(0.1), kBounds));
    EXPECT_NE(sideBySide(0.05), sideBySide(0.1));
    // An override for the tree's split moves it; one for another split changes nothing.
    EXPECT_EQ(CanvasLayout(sideBySide(0.5), kBounds, std::nullopt, std::pair{S, 0.7}), CanvasLayout(sideBySide(0.7), kBounds));
    EXPECT_EQ(CanvasLayout(sideBySide(0.5), kBounds, std::nullopt, std::pair{T, 0.7}), CanvasLayout(sideBySide(0.5), kBounds));
}

TEST(CanvasLayout, NestedSplitsListLeavesInTreeOrderAndTheParentDividerWinsAtAJunction) {
    CanvasLayout layout(threePanes(), kBounds);
    ASSERT_EQ(layout.panes.size(), 3u);
    EXPECT_EQ(layout.panes[0].leafID, A);
    EXPECT_EQ(layout.panes[1].leafID, B);
    EXPECT_EQ(layout.panes[2].leafID, C);
    ASSERT_EQ(layout.dividers.size(), 2u);
    EXPECT_EQ(layout.dividers[0].splitID, S);
    EXPECT_EQ(layout.dividers[1].splitID, T);
    // B collapses up, C down (a vertical split).
    expectRect(layout.panes[1].collapsedCard, {layout.panes[1].card.x, layout.panes[1].card.minY(), layout.panes[1].card.width, 0});
    expectRect(layout.panes[2].collapsedCard, {layout.panes[2].card.x, layout.panes[2].card.maxY(), layout.panes[2].card.width, 0});
    // One point in from its left end, the inner divider lies within the outer divider's hit rect,
    // which reaches to x = 403.5. Both hold the point, and the parent, listed first, must be the
    // answer. At the middle of the inner divider there is no such overlap.
    const auto& inner = layout.dividers[1].hitRect;
    EXPECT_EQ(layout.divider({inner.minX() + 1, inner.midY()})->splitID, S);
    EXPECT_EQ(layout.divider({inner.midX(), inner.midY()})->splitID, T);
}

TEST(CanvasLayout, ZoomShowsOnePaneOverTheWholeAreaAndNoDividers) {
    CanvasLayout layout(threePanes(), kBounds, B);
    EXPECT_TRUE(layout.dividers.empty());
    CanvasLayout plain(threePanes(), kBounds);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(layout.panes[i].isHiddenByZoom, layout.panes[i].leafID != B);
        // The collapsed card still comes from the unzoomed split, for hidden panes and the zoomed
        // one alike. Hidden panes also stay in the list, so indexes match those of the plain
        // layout.
        EXPECT_EQ(layout.panes[i].collapsedCard, plain.panes[i].collapsedCard);
    }
    expectRect(layout.panes[1].card, {10, 10, 780, 580});
    expectRect(*layout.panes[1].statusBar, {10, 568, 780, 22});
    // Only the zoomed pane is found, even where a hidden card holds the point.
    EXPECT_EQ(layout.pane({50, 50})->leafID, B);
    // Zooming a leaf that is not in the tree changes nothing.
    EXPECT_EQ(CanvasLayout(threePanes(), kBounds, UUID::random()), plain);
}

TEST(CanvasLayout, PanesTooSmallCollapseToZeroLengthsNeverNegativeOnes) {
    // 6 points wide after the split: a zero-width card on its centre line.
    auto tiny = CanvasLayoutNode::split(S, Axis::horizontal, 0.5, CanvasLayoutNode::leaf(A), CanvasLayoutNode::leaf(B));
    // The margin leaves 13 points, so each half is 6.5 - 0.5 = 6 wide, less than the 10 points its
    // insets need. The card then sits at the middle of those 6 points, x = 5 + 3 = 8.
    CanvasLayout narrow(tiny, {0, 0, 23, 100});
    EXPECT_DOUBLE_EQ(narrow.panes[0].card.width, 0);
    EXPECT_DOUBLE_EQ(narrow.panes[0].card.x, 5 + (6.5 - 0.5) / 2);
    CanvasLayout zero(CanvasLayoutNode::leaf(A), {0, 0, 0, 0});
    // Empty bounds still move the origin by the margin, but the lengths stop at zero.
    expectRect(zero.panes[0].card, {5, 5, 0, 0});
    EXPECT_DOUBLE_EQ(zero.panes[0].statusBar->height, 0);
    // A card under the status bar's height is all status bar.
    CanvasLayout low(CanvasLayoutNode::leaf(A), {0, 0, 200, 30});
    // A height of 30 leaves a card of 10, less than the bar's 22, so the bar is cut to 10 and the
    // content gets nothing.
    EXPECT_DOUBLE_EQ(low.panes[0].content.height, 0);
    EXPECT_DOUBLE_EQ(low.panes[0].statusBar->height, 10);
}

TEST(CanvasLayout, DraggedDividersKeepTenPointsAndAFifthOnEachSide) {
    struct Case {
        // The start ratio is clamped before the drag is added, and a zero span adds nothing. At a
        // span of 30 the 10-point minimum outweighs the fifth: 10 / 30 to 20 / 30. At 15 both
        // sides cannot have 10 points, and the first side wins with 10 / 15.
        double start, delta, span, want;
    } cases[] = {
        {0.5, 0, 0, 0.5},        {0.05, 0, 0, 0.2},        {0.5, 100, 1000, 0.6},     {0.5, -900, 1000, 0.2},
        {0.5, 900, 1000, 0.8},   {0.5, -100, 30, 10.0 / 30}, {0.5, 100, 30, 20.0 / 30}, {0.5, 0, 15, 10.0 / 15},
    };
    for (auto c : cases)
        EXPECT_DOUBLE_EQ(CanvasLayout::dragRatio(c.start, c.delta, c.span), c.want)
            << c.start << " " << c.delta << " " << c.span;
}

TEST(CanvasLayout, DropZonesAreTheNearestEdgeWithTiesToLeftRightTop) {
    // Distances count as fractions of the card's width or height, not as points. At the centre
    // (200, 150) the top is 50 points away and the left edge 100, yet both are half the card, so
    // the tie goes to left.
    const CanvasRect card{100, 100, 200, 100};
    struct Case {
        CanvasPoint at;
        CanvasDropZone want;
    } cases[] = {
        {{200, 150}, CanvasDropZone::left},  {{110, 150}, CanvasDropZone::left},  {{290, 150}, CanvasDropZone::right},
        {{200, 105}, CanvasDropZone::top},   {{200, 195}, CanvasDropZone::bottom}, {{300, 150}, CanvasDropZone::right},
    };
    for (auto c : cases) EXPECT_EQ(CanvasLayout::dropZone(c.at, card), c.want) << c.at.x << "," << c.at.y;
    // A card without width has no usable fractions, and the result is bottom even for a point on
    // its top edge.
    EXPECT_EQ(CanvasLayout::dropZone({100, 100}, {100, 100, 0, 50}), CanvasDropZone::bottom);
    // The grip is centred: 100 + (200 - 80) / 2 = 160. Its hit rect adds 4 points at each end and
    // 2 above and below. The hover band is 20 high, or the whole card when that is shorter.
    expectRect(CanvasLayout::gripRect(card), {160, 102, 80, 12});
    expectRect(CanvasLayout::gripHitRect(card), {156, 100, 88, 16});
    expectRect(CanvasLayout::hoverBand(card), {100, 100, 200, 20});
    expectRect(CanvasLayout::hoverBand({0, 0, 100, 8}), {0, 0, 100, 8});
}

namespace {

// The values are matched to the fields by position, so reordering ChromeColors changes what these
// tests set.
ChromeColors colors(CanvasRGBA background = {30, 30, 30, 255}) {
    return {{0, 100, 200, 255}, {80, 80, 80, 255}, {255, 150, 0, 255}, {0, 200, 200, 255},
            {220, 0, 0, 255},   background,         {10, 10, 10, 255}, std::nullopt};
}

CanvasSplitState stateOf(CanvasLayoutNode tree, std::optional<UUID> focused, bool active = true) {
    CanvasSplitState s;
    // Must be read before the next line moves the tree away.
    s.isSplit = tree.asSplit() != nullptr;
    s.tree = std::move(tree);
    s.focusedLeafID = focused;
    s.isActive = active;
    s.colors = colors();
    return s;
}

std::unordered_map<UUID, CanvasPaneChrome> chromeOf(const CanvasSplitState& s, CanvasPointerState pointer = {}) {
    // The layout is built from the state's own tree and zoom, so the two cannot disagree. The
    // callback returns the leaf ID itself, which lets the tests look up the chrome by A, B or C.
    return paneChrome(s, CanvasLayout(s.tree, kBounds, s.zoomedLeafID), pointer, [](const UUID& leaf) { return leaf; });
}

CanvasPointerState hovering(UUID leaf, bool onGrip = false) {
    CanvasPointerState p;
    p.hoverLeaf = leaf;
    p.hoverOnGrip = onGrip;
    return p;
}

// Leaves hoverLeaf unset, so a grip shown for this state is due to the press alone.
CanvasPointerState pressing(UUID leaf) {
    CanvasPointerState p;
    p.gripPressLeaf = leaf;
    return p;
}

} // namespace

TEST(CanvasSplitChrome, FocusBorderFollowsTheActiveAreaAndUnfocusedSplitPanesAreVeiled) {
    auto single = chromeOf(stateOf(CanvasLayoutNode::leaf(A), A)).at(A);
    // The focus colour is drawn at alpha 179, about 70% of 255.
    EXPECT_EQ(single.border, (CanvasRGBA{0, 100, 200, 179}));
    EXPECT_FALSE(single.dim);
    EXPECT_FALSE(single.grip);
    EXPECT_TRUE(single.rings.empty());
    EXPECT_TRUE(single.clipsContent);

    auto two = chromeOf(stateOf(sideBySide(0.5), B));
    // The veil is the terminal background at alpha 115, about 45%, so an unfocused pane fades
    // toward its own background.
    EXPECT_EQ(two.at(A).dim, (CanvasRGBA{30, 30, 30, 115}));
    EXPECT_EQ(two.at(A).border, colors().separator);
    EXPECT_FALSE(two.at(B).dim);
    EXPECT_EQ(two.at(B).border.a, 179);

    auto inactive = chromeOf(stateOf(sideBySide(0.5), B, false));
    // Losing the active area takes the focus border from B but leaves the veil on A.
    EXPECT_EQ(inactive.at(B).border, colors().separator);
    EXPECT_TRUE(inactive.at(A).dim);

    // A zoomed pane is never veiled, and panes hidden by the zoom get no chrome.
    auto zoomState = stateOf(threePanes(), A);
    // Focus stays on A, so B is unfocused and would be veiled if it were not zoomed.
    zoomState.zoomedLeafID = B;
    auto zoomed = chromeOf(zoomState);
    ASSERT_EQ(zoomed.size(), 1u);
    EXPECT_FALSE(zoomed.at(B).dim);
}

TEST(CanvasSplitChrome, RingsTintAndNativePanes) {
    auto s = stateOf(sideBySide(0.5, Kind::native), A);
    s.syncInput = true;
    s.markedLeafID = A;
    s.closingLeafID = A;
    CanvasPointerState dropping;
    dropping.dropTarget = std::pair{B, CanvasDropZone::left};
    auto chrome = chromeOf(s, dropping);
    // Both rings can be present at once, and their order is part of the result: solid first, then
    // dashed.
    ASSERT_EQ(chrome.at(A).rings.size(), 2u);
    EXPECT_EQ(chrome.at(A).rings[0], (CanvasPaneChrome::Ring{CanvasPaneChrome::Ring::Style::solid, colors().orange}));
    EXPECT_EQ(chrome.at(A).rings[1], (CanvasPaneChrome::Ring{CanvasPaneChrome::Ring::Style::dashed, colors().cyan}));
    EXPECT_EQ(chrome.at(A).tint, (CanvasRGBA{220, 0, 0, 51}));
    // B is unfocused and is the drop target, yet a native pane gets nothing but the separator
    // border, and its content is not clipped.
    const auto& native = chrome.at(B);
    EXPECT_EQ(native.border, colors().separator);
    EXPECT_TRUE(native.rings.empty());
    EXPECT_FALSE(native.dim || native.tint || native.grip || native.dropZone || native.clipsContent);
    EXPECT_EQ(native.dropZoneColor, CanvasRGBA{});
}

TEST(CanvasSplitChrome, GripsShowOnHoverOrPressInSplitsLightOnDarkDarkOnLight) {
    auto s = stateOf(sideBySide(0.5), A);
    CanvasLayout layout(s.tree, kBounds);
    struct Case {
        // The alpha rises from 102 when the pane is hovered to 179 on the grip and 217 while
        // pressed. White turns to black between the greys 127 and 128. Hovering B shows no grip on
        // A.
        CanvasRGBA background;
        CanvasPointerState pointer;
        std::optional<CanvasRGBA> want;
    } cases[] = {
        {{30, 30, 30, 255}, {}, std::nullopt},
        {{30, 30, 30, 255}, hovering(B), std::nullopt},
        {{30, 30, 30, 255}, hovering(A), CanvasRGBA{255, 255, 255, 102}},
        {{30, 30, 30, 255}, hovering(A, true), CanvasRGBA{255, 255, 255, 179}},
        {{30, 30, 30, 255}, pressing(A), CanvasRGBA{255, 255, 255, 217}},
        {{127, 127, 127, 255}, hovering(A), CanvasRGBA{255, 255, 255, 102}},
        {{128, 128, 128, 255}, hovering(A), CanvasRGBA{0, 0, 0, 102}},
    };
    for (const auto& c : cases) {
        // The colours play no part in the geometry, so one layout serves all the cases.
        s.colors.terminalBackground = c.background;
        EXPECT_EQ(gripColor(s, layout, c.pointer, A), c.want);
    }
    // A lone pane has no grip however it is hovered.
    auto lone = stateOf(CanvasLayoutNode::leaf(A), A);
    EXPECT_FALSE(gripColor(lone, CanvasLayout(lone.tree, kBounds), pressing(A), A));
}
