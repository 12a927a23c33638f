#pragma once

#include "CanvasApi.h"
#include "view/CanvasLayout.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orvane::canvas {

// 8 bits a channel, not premultiplied.
struct CanvasRGBA {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    // The same colour with its alpha scaled (rounded, halves away from zero).
    CanvasRGBA at(double factor) const;
    bool operator==(const CanvasRGBA&) const = default;
};

struct AreaGradient {
    CanvasRGBA from, to;
    std::array<float, 2> start{}, end{};
    bool operator==(const AreaGradient&) const = default;
};

// The colours of a split area's chrome, taken from the theme and the desktop on every update.
struct ChromeColors {
    CanvasRGBA accent;             // focus border, drop highlight
    CanvasRGBA separator;          // every other border
    CanvasRGBA orange;             // ring while input is synchronised
    CanvasRGBA cyan;               // ring of the marked pane
    CanvasRGBA red;                // tint of the pane about to close
    CanvasRGBA terminalBackground; // veil of unfocused panes; light or dark grips
    CanvasRGBA plane;              // the area behind the cards
    std::optional<AreaGradient> planeGradient;
    bool operator==(const ChromeColors&) const = default;
};

// What is drawn around and over one pane's card.
struct CanvasPaneChrome {
    struct Ring {
        enum class Style { solid, dashed } style = Style::solid;
        CanvasRGBA color;
        bool operator==(const Ring&) const = default;
    };
    struct Grip {
        CanvasRGBA color;
        bool operator==(const Grip&) const = default;
    };
    static constexpr double cornerRadius = 10;
    static constexpr double borderWidth = 1;
    static constexpr double ringWidth = 2;

    CanvasRect card;
    CanvasRGBA border;
    std::vector<Ring> rings;
    std::optional<CanvasRGBA> dim;
    std::optional<CanvasRGBA> tint;
    std::optional<Grip> grip;
    std::optional<CanvasDropZone> dropZone;
    CanvasRGBA dropZoneColor;
    CanvasRect content;
    bool clipsContent = false; // drawn on the area's surface, clipped to the card
    bool operator==(const CanvasPaneChrome&) const = default;
};

// What the application wants the split area to show.
struct CanvasSplitState {
    CanvasLayoutNode tree = CanvasLayoutNode::leaf(UUID());
    std::optional<UUID> zoomedLeafID;
    std::optional<UUID> focusedLeafID;
    bool isActive = false;
    bool isSplit = false; // the root is a split
    bool syncInput = false;
    std::optional<UUID> markedLeafID;
    std::optional<UUID> closingLeafID;
    ChromeColors colors;
    bool operator==(const CanvasSplitState&) const = default;
};

// Where the pointer is and what it holds, as the split area's interaction keeps it.
struct CanvasPointerState {
    std::optional<UUID> hoverLeaf; // the pane whose grip band is hovered
    bool hoverOnGrip = false;
    std::optional<UUID> gripPressLeaf;
    std::optional<std::pair<UUID, CanvasDropZone>> dropTarget;
};

// The leaf is one pane of a split that shows (never a lone or zoomed pane).
ORVANE_CANVAS_API bool isSplitVisible(const CanvasSplitState& state, const CanvasLayout& layout, const UUID& leaf);
ORVANE_CANVAS_API std::optional<CanvasRGBA> gripColor(const CanvasSplitState& state, const CanvasLayout& layout,
                                                      const CanvasPointerState& pointer, const UUID& leaf);
// Every shown pane's chrome, under the key `keyOf` gives its leaf (the surface's pane id for a
// terminal), in layout order; a later pane with the same key replaces an earlier one.
ORVANE_CANVAS_API std::unordered_map<UUID, CanvasPaneChrome> paneChrome(const CanvasSplitState& state,
                                                                        const CanvasLayout& layout,
                                                                        const CanvasPointerState& pointer,
                                                                        const std::function<UUID(const UUID&)>& keyOf);

} // namespace orvane::canvas
