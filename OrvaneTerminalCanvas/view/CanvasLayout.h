#pragma once

#include "CanvasApi.h"
#include "OrvaneUUID.h"

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace orvane::canvas {

// Geometry of a split area, in points, origin at the top left and y growing downward.
struct CanvasPoint {
    double x = 0, y = 0;
};

struct CanvasRect {
    double x = 0, y = 0, width = 0, height = 0;
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    // The minimum edges are inside, the maximum edges outside.
    bool contains(CanvasPoint p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    bool operator==(const CanvasRect&) const = default;
};

// A tab's split tree as the split area lays it out. Trees are shared and never changed in place.
class ORVANE_CANVAS_API CanvasLayoutNode {
public:
    enum class Kind { terminal, native };
    // horizontal: children side by side (a vertical split line); vertical: children stacked.
    enum class Axis { horizontal, vertical };
    struct Leaf {
        UUID id;
        Kind kind = Kind::terminal;
        bool operator==(const Leaf&) const = default;
    };
    struct Split {
        UUID id;
        Axis axis = Axis::horizontal;
        double ratio = 0.5; // share of the length given to `first`, clamped only when laid out
        std::shared_ptr<const CanvasLayoutNode> first, second;
        bool operator==(const Split& other) const;
    };

    static CanvasLayoutNode leaf(UUID id, Kind kind = Kind::terminal) { return CanvasLayoutNode(Leaf{id, kind}); }
    static CanvasLayoutNode split(UUID id, Axis axis, double ratio, CanvasLayoutNode first, CanvasLayoutNode second);

    const Leaf* asLeaf() const { return std::get_if<Leaf>(&value_); }
    const Split* asSplit() const { return std::get_if<Split>(&value_); }
    bool operator==(const CanvasLayoutNode&) const = default;

private:
    explicit CanvasLayoutNode(std::variant<Leaf, Split> value) : value_(std::move(value)) {}
    std::variant<Leaf, Split> value_;
};

// The rectangles of one leaf.
struct CanvasPaneRects {
    UUID leafID;
    CanvasLayoutNode::Kind kind = CanvasLayoutNode::Kind::terminal;
    CanvasRect card;                     // the chrome is drawn around it
    CanvasRect content;                  // the terminal or the view fills it
    std::optional<CanvasRect> statusBar; // terminal panes only, along the card's bottom
    bool isHiddenByZoom = false;
    CanvasRect collapsedCard; // what the pane shrinks into when it leaves (and grows out of)
    bool operator==(const CanvasPaneRects&) const = default;
};

struct CanvasDivider {
    UUID splitID;
    CanvasLayoutNode::Axis axis = CanvasLayoutNode::Axis::horizontal;
    CanvasRect hitRect; // where the pointer grabs it
    CanvasRect span;    // the whole split it divides
    bool operator==(const CanvasDivider&) const = default;
};

// The side of a pane on which a dropped pane is placed.
enum class CanvasDropZone { top, bottom, left, right };

// The split tree laid out in an area: a pure computation, recomputed whenever it is needed.
class ORVANE_CANVAS_API CanvasLayout {
public:
    static constexpr double areaPadding = 5;
    static constexpr double cardInset = 5;
    static constexpr double dividerThickness = 1;
    static constexpr double dividerHitThickness = 7;
    static constexpr double statusBarHeight = 22;
    static constexpr double minRatio = 0.2;
    static constexpr double maxRatio = 0.8;
    static constexpr double minPaneLength = 10;

    CanvasLayout() = default; // the empty layout
    CanvasLayout(const CanvasLayoutNode& tree, CanvasRect bounds, std::optional<UUID> zoomedLeafID = std::nullopt,
                 std::optional<std::pair<UUID, double>> ratioOverride = std::nullopt);
    static CanvasLayout empty() { return {}; }

    // Leaves in tree order (first before second), splits in pre-order.
    std::vector<CanvasPaneRects> panes;
    std::vector<CanvasDivider> dividers;

    // The first pane shown whose card holds the point.
    std::optional<CanvasPaneRects> pane(CanvasPoint at) const;
    // The first divider whose hit band holds the point: a parent's wins at a junction.
    std::optional<CanvasDivider> divider(CanvasPoint at) const;

    static CanvasRect content(CanvasRect card, CanvasLayoutNode::Kind kind);
    static CanvasRect statusBar(CanvasRect card);
    // The ratio a divider dragged by `delta` points along a span of `span` points gives.
    static double dragRatio(double startRatio, double delta, double span);
    // The handle at the top centre of a card by which a pane is dragged, where it is grabbed,
    // and the band across the card's top whose hover reveals it.
    static CanvasRect gripRect(CanvasRect card);
    static CanvasRect gripHitRect(CanvasRect card);
    static CanvasRect hoverBand(CanvasRect card);
    // The card edge nearest the point.
    static CanvasDropZone dropZone(CanvasPoint at, CanvasRect card);
    static double clampRatio(double ratio);

    bool operator==(const CanvasLayout&) const = default;
};

} // namespace orvane::canvas
