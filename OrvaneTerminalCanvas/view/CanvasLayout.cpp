/*
 * Turns a split tree and a rectangle into the card, content and status bar of each leaf and the
 * grab band of each divider, and answers hit tests and drag arithmetic on the result. The
 * constructor pads the bounds, lets Placer walk the tree recursively to fill panes and dividers,
 * and then applies zoom on top of the finished layout. Split ratios are clamped during that walk,
 * not when the tree is built. The static helpers need no layout and work from a card or a span
 * alone.
 */
#include "view/CanvasLayout.h"

#include <algorithm>

namespace orvane::canvas {

using Axis = CanvasLayoutNode::Axis;
using Kind = CanvasLayoutNode::Kind;

// Compares subtrees by value, since comparing the shared pointers would only compare addresses.
// Identical pointers end the recursion early, which makes trees that share parts cheap to compare;
// a null child equals only another null.
bool CanvasLayoutNode::Split::operator==(const Split& other) const {
    auto same = [](const std::shared_ptr<const CanvasLayoutNode>& a, const std::shared_ptr<const CanvasLayoutNode>& b) {
        return a == b || (a && b && *a == *b);
    };
    return id == other.id && axis == other.axis && ratio == other.ratio && same(first, other.first) &&
           same(second, other.second);
}

// The children are moved into new shared nodes, while any subtrees below them stay shared. The
// ratio is stored as given.
CanvasLayoutNode CanvasLayoutNode::split(UUID id, Axis axis, double ratio, CanvasLayoutNode first,
                                         CanvasLayoutNode second) {
    return CanvasLayoutNode(Split{id, axis, ratio, std::make_shared<const CanvasLayoutNode>(std::move(first)),
                                  std::make_shared<const CanvasLayoutNode>(std::move(second))});
}

namespace {

struct Parent {
    Axis axis;
    bool first;
};

// A leaf's card: its rectangle inset, or, in a dimension too short for that, a zero length on
// the centre line (never a negative size).
CanvasRect cardIn(CanvasRect r) {
    // With an inset of 5, a width of 30 leaves a card 20 wide, while a width of 8 gives a
    // zero-width card at its middle.
    const double inset = CanvasLayout::cardInset, twice = 2 * inset;
    return {r.width < twice ? r.midX() : r.x + inset, r.height < twice ? r.midY() : r.y + inset,
            std::max(r.width - twice, 0.0), std::max(r.height - twice, 0.0)};
}

// Appends to the layout it refers to. The override replaces the ratio of the one split with that
// id, so a new ratio can be laid out without building a new tree.
struct Placer {
    std::optional<std::pair<UUID, double>> override_;
    CanvasLayout& out;

    void place(const CanvasLayoutNode& node, CanvasRect r, std::optional<Parent> parent) {
        if (auto* split = node.asSplit()) {
            const bool vertical = split->axis == Axis::vertical;
            const double length = vertical ? r.height : r.width;
            double ratio = override_ && override_->first == split->id ? override_->second : split->ratio;
            // v is the centre of the divider line, and each child gives up half its thickness. A
            // length of 401 at ratio 0.5 gives v = 200.5: the first child is 200 long, and the
            // second starts at 201 and is also 200 long.
            const double v = length * CanvasLayout::clampRatio(ratio);
            const double half = CanvasLayout::dividerThickness / 2, band = CanvasLayout::dividerHitThickness;
            CanvasRect first = r, second = r;
            if (vertical) {
                first.height = std::max(v - half, 0.0);
                second.y = r.y + v + half;
                second.height = std::max(length - v - half, 0.0);
            } else {
                first.width = std::max(v - half, 0.0);
                second.x = r.x + v + half;
                second.width = std::max(length - v - half, 0.0);
            }
            // The grab band is wider than the line and overlaps both children: for v = 200.5 it
            // runs from 197 to 204.
            CanvasRect hit = vertical ? CanvasRect{r.x, r.y + v - band / 2, r.width, band}
                                      : CanvasRect{r.x + v - band / 2, r.y, band, r.height};
            // Must come before the recursion: divider() returns the first match, so this order
            // lets a parent win over the splits inside it.
            out.dividers.push_back({split->id, split->axis, hit, r});
            if (split->first) place(*split->first, first, Parent{split->axis, true});
            if (split->second) place(*split->second, second, Parent{split->axis, false});
            return;
        }
        // A node holds either a split or a leaf, so the pointer is not null here.
        const auto* leaf = node.asLeaf();
        CanvasPaneRects pane;
        pane.leafID = leaf->id;
        pane.kind = leaf->kind;
        pane.card = cardIn(r);
        pane.content = CanvasLayout::content(pane.card, leaf->kind);
        if (leaf->kind == Kind::terminal) pane.statusBar = CanvasLayout::statusBar(pane.card);
        const CanvasRect& c = pane.card;
        // Each pane collapses toward the outer edge of its own half, away from its sibling.
        if (!parent)
            pane.collapsedCard = {c.midX(), c.midY(), 0, 0};
        else if (parent->axis == Axis::vertical)
            pane.collapsedCard = {c.x, parent->first ? c.minY() : c.maxY(), c.width, 0};
        else
            pane.collapsedCard = {parent->first ? c.minX() : c.maxX(), c.y, 0, c.height};
        out.panes.push_back(pane);
    }
};

} // namespace

CanvasLayout::CanvasLayout(const CanvasLayoutNode& tree, CanvasRect bounds, std::optional<UUID> zoomedLeafID,
                           std::optional<std::pair<UUID, double>> ratioOverride) {
    const CanvasRect area{bounds.x + areaPadding, bounds.y + areaPadding, std::max(bounds.width - 2 * areaPadding, 0.0),
                          std::max(bounds.height - 2 * areaPadding, 0.0)};
    // Runs before the zoom step even for a zoomed layout, so hidden panes keep their normal
    // rectangles and the zoomed one its usual collapsedCard.
    Placer{ratioOverride, *this}.place(tree, area, std::nullopt);
    if (!zoomedLeafID) return;
    auto zoomed = std::ranges::find(panes, *zoomedLeafID, &CanvasPaneRects::leafID);
    // An id that is not in the tree leaves the normal, unzoomed layout.
    if (zoomed == panes.end()) return;
    for (auto& pane : panes) pane.isHiddenByZoom = pane.leafID != *zoomedLeafID;
    zoomed->card = cardIn(area);
    zoomed->content = content(zoomed->card, zoomed->kind);
    zoomed->statusBar = zoomed->kind == Kind::terminal ? std::optional(statusBar(zoomed->card)) : std::nullopt;
    // The zoomed card covers the whole area, so no divider may be grabbed through it.
    dividers.clear();
}

std::optional<CanvasPaneRects> CanvasLayout::pane(CanvasPoint at) const {
    for (const auto& p : panes)
        if (!p.isHiddenByZoom && p.card.contains(at)) return p;
    return std::nullopt;
}

std::optional<CanvasDivider> CanvasLayout::divider(CanvasPoint at) const {
    for (const auto& d : dividers)
        if (d.hitRect.contains(at)) return d;
    return std::nullopt;
}

CanvasRect CanvasLayout::statusBar(CanvasRect card) {
    // A card lower than the bar gives it all its height, which leaves the content a height of 0,
    // not a negative one.
    const double h = std::min(card.height, statusBarHeight);
    return {card.x, card.maxY() - h, card.width, h};
}

CanvasRect CanvasLayout::content(CanvasRect card, Kind kind) {
    if (kind == Kind::native) return card;
    return {card.x, card.y, card.width, card.height - statusBar(card).height};
}

double CanvasLayout::clampRatio(double ratio) { return ratio <= minRatio ? minRatio : ratio > maxRatio ? maxRatio : ratio; }

double CanvasLayout::dragRatio(double startRatio, double delta, double span) {
    // Also avoids dividing by zero below.
    if (!(span > 0)) return clampRatio(startRatio);
    // The ratio limits and the minimum pane length both apply. A span of 1000 allows 200 to 800; a
    // span of 30 allows 10 to 20, as the minimum length is stricter there. In a span of 15 both
    // panes cannot have 10, so hi is raised to lo and the first pane gets its 10.
    const double lo = std::max(minRatio * span, minPaneLength);
    const double hi = std::max(lo, std::min(maxRatio * span, span - minPaneLength));
    return std::min(std::max(startRatio * span + delta, lo), hi) / span;
}

CanvasRect CanvasLayout::gripRect(CanvasRect card) { return {card.midX() - 40, card.minY() + 2, 80, 12}; }

// Extends the grip by 4 points on the left and right and 2 above and below.
CanvasRect CanvasLayout::gripHitRect(CanvasRect card) { return {card.midX() - 44, card.minY(), 88, 16}; }

CanvasRect CanvasLayout::hoverBand(CanvasRect card) {
    // A fifth of the height, at least 12 points but no more than the card: 400 gives 80, 40 gives
    // 12 and 8 gives 8.
    return {card.x, card.y, card.width, std::min(std::max(0.2 * card.height, 12.0), card.height)};
}

CanvasDropZone CanvasLayout::dropZone(CanvasPoint at, CanvasRect card) {
    if (!(card.width > 0) || !(card.height > 0)) return CanvasDropZone::bottom;
    const double fx = (at.x - card.x) / card.width, fy = (at.y - card.y) / card.height;
    double m = fx;
    // Distances are fractions of the card's size, not points. On a 200 by 100 card, (180, 20) is
    // 20 points from both the right and the top edge, but 0.1 against 0.2 makes it right. m ends
    // up as a copy of one of the four values, so the exact comparisons below find its edge.
    if (1 - fx < m) m = 1 - fx;
    if (fy < m) m = fy;
    if (1 - fy < m) m = 1 - fy;
    // Ties go to left, then right, then top.
    if (m == fx) return CanvasDropZone::left;
    if (m == 1 - fx) return CanvasDropZone::right;
    if (m == fy) return CanvasDropZone::top;
    return CanvasDropZone::bottom;
}

} // namespace orvane::canvas
