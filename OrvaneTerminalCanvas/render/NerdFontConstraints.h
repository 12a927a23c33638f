#pragma once

#include "CanvasApi.h"
#include "GlyphAtlas.h"

#include <cstdint>
#include <optional>

namespace orvane::canvas {

// A glyph box in pixels: x from the face box's left edge in the first cell, y of its bottom
// edge above the cell's bottom.
struct GlyphSize {
    double width = 0, height = 0, x = 0, y = 0;
};

enum class GlyphConstraint { none, fit, emoji, nerdFont };

// How an icon glyph is scaled and placed in its cell(s) so that icons from fonts with other
// metrics fit the grid.
struct ORVANE_CANVAS_API Constraint {
    enum class Size { none, fit, cover, fitCover1, stretch };
    enum class Height { cell, icon };
    enum class Align { none, start, end, center, center1 }; // vertical start is the bottom
    Size size = Size::none;
    Height height = Height::cell;
    Align alignVertical = Align::none, alignHorizontal = Align::none;
    double padTop = 0, padLeft = 0, padRight = 0, padBottom = 0;
    // The glyph's box inside the box of the group of icons that scale together.
    double relativeWidth = 1, relativeHeight = 1, relativeX = 0, relativeY = 0;
    std::optional<double> maxXYRatio;
    int maxConstraintWidth = 2;
    bool operator==(const Constraint&) const = default;

    // The rule for a glyph; `nerdIndex` is what nerdFontIndex answered for its scalar.
    static Constraint make(GlyphConstraint rule, int nerdIndex = 0);
    GlyphSize constrain(GlyphSize glyph, const CellMetrics& metrics, int constraintWidth) const;
};

// The built-in table of icon codepoints and their constraints.
namespace nerd_font {
ORVANE_CANVAS_API std::optional<std::uint16_t> constraintIndex(char32_t cp);
ORVANE_CANVAS_API const Constraint& constraint(std::uint16_t index);
} // namespace nerd_font

} // namespace orvane::canvas
