/*
 * Works out, as plain values and without drawing, how each shown pane of a split area is
 * decorated. paneChrome walks the layout once and combines application state with pointer state
 * into one record per pane. It relies on isSplitVisible to decide on dimming and on gripColor for
 * the grip, which applies that same test first. Nothing is kept between calls.
 */
#include "view/CanvasSplitChrome.h"

#include <algorithm>
#include <cmath>

namespace orvane::canvas {

CanvasRGBA CanvasRGBA::at(double factor) const {
    // Clamped before the cast, because converting an out-of-range double to uint8_t is undefined.
    // Alpha 255 at 0.45 gives 114.75, stored as 115.
    auto alpha = std::round(a * factor); // std::round takes halves away from zero
    return {r, g, b, static_cast<std::uint8_t>(std::clamp(alpha, 0.0, 255.0))};
}

bool isSplitVisible(const CanvasSplitState& state, const CanvasLayout& layout, const UUID& leaf) {
    if (!state.isSplit || state.zoomedLeafID == leaf) return false;
    return std::ranges::any_of(layout.panes, [&](const auto& p) { return p.leafID == leaf && !p.isHiddenByZoom; });
}

std::optional<CanvasRGBA> gripColor(const CanvasSplitState& state, const CanvasLayout& layout,
                                    const CanvasPointerState& pointer, const UUID& leaf) {
    // A pressed grip keeps its colour even after the pointer has moved off the pane.
    const bool pressed = pointer.gripPressLeaf == leaf;
    if (!isSplitVisible(state, layout, leaf) || !(pressed || pointer.hoverLeaf == leaf)) return std::nullopt;
    const auto& bg = state.colors.terminalBackground;
    // Weighted brightness scaled to 0..1: a background of 28, 28, 28 gives about 0.11, so the grip
    // is white.
    const double brightness = (299.0 * bg.r + 587.0 * bg.g + 114.0 * bg.b) / 1000.0 / 255.0;
    // A light grip on a dark terminal, a dark one on a light terminal.
    const CanvasRGBA base = brightness <= 0.5 ? CanvasRGBA{255, 255, 255, 255} : CanvasRGBA{0, 0, 0, 255};
    return base.at(pressed ? 0.85 : pointer.hoverOnGrip ? 0.7 : 0.4);
}

std::unordered_map<UUID, CanvasPaneChrome> paneChrome(const CanvasSplitState& state, const CanvasLayout& layout,
                                                      const CanvasPointerState& pointer,
                                                      const std::function<UUID(const UUID&)>& keyOf) {
    std::unordered_map<UUID, CanvasPaneChrome> out;
    const auto& c = state.colors;
    for (const auto& pane : layout.panes) {
        if (pane.isHiddenByZoom) continue;
        CanvasPaneChrome chrome;
        chrome.card = pane.card;
        chrome.content = pane.content;
        chrome.border = c.separator;
        // A native pane draws itself: it only gets a separator border.
        if (pane.kind == CanvasLayoutNode::Kind::terminal) {
            const UUID& leaf = pane.leafID;
            const bool focused = state.focusedLeafID == leaf;
            // In an inactive area the focused pane keeps the separator border, yet it still
            // escapes the dimming below.
            if (state.isActive && focused) chrome.border = c.accent.at(0.7);
            // Both rings can apply at once; the solid one then comes first in the list.
            if (state.syncInput) chrome.rings.push_back({CanvasPaneChrome::Ring::Style::solid, c.orange});
            if (state.markedLeafID == leaf) chrome.rings.push_back({CanvasPaneChrome::Ring::Style::dashed, c.cyan});
            if (!focused && isSplitVisible(state, layout, leaf)) chrome.dim = c.terminalBackground.at(0.45);
            if (state.closingLeafID == leaf) chrome.tint = c.red.at(0.2);
            if (auto grip = gripColor(state, layout, pointer, leaf)) chrome.grip = CanvasPaneChrome::Grip{*grip};
            if (pointer.dropTarget && pointer.dropTarget->first == leaf) chrome.dropZone = pointer.dropTarget->second;
            chrome.dropZoneColor = c.accent.at(0.25);
            chrome.clipsContent = true;
        }
        out.insert_or_assign(keyOf(pane.leafID), std::move(chrome));
    }
    return out;
}

} // namespace orvane::canvas
