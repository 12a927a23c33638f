#pragma once

#include "CanvasApi.h"
#include "GlyphAtlas.h"
#include "RunShaper.h"

#include <vector>

namespace orvane::vt {
struct Row;
}

namespace orvane::canvas {

// The glyph each cell of a row samples: the row is shaped into runs (ligatures, combining
// marks), the glyphs whose ink crosses cell edges are drawn together into one atlas picture,
// and every cell it covers samples its own slice. Sprites and cells that could not be shaped
// keep the per-character entries.
class ORVANE_CANVAS_API RowGlyphs {
public:
    explicit RowGlyphs(GlyphAtlas& atlas);
    // One entry per column; the entry's offset already places the cell's slice.
    const std::vector<AtlasEntry>& build(const vt::Row& row, int cols);
    RunShaper& shaper() { return shaper_; }

private:
    struct Placed {
        ShapedGlyph glyph;
        char32_t scalar = 0; // the cluster's only scalar, for icon constraints; 0 otherwise
        int constraintWidth = 1;
        int firstCell = 0, lastCell = 0; // cells its ink covers
        bool bitmap = false; // from a fixed-size bitmap face: scaled into its cells
    };
    void drawGroup(const std::vector<Placed>& glyphs, std::size_t from, std::size_t to, int firstCell, int lastCell);
    GlyphAtlas& atlas_;
    RunShaper shaper_;
    std::vector<AtlasEntry> out_;
    std::vector<RunShaper::Grapheme> graphemes_;
    struct Ink {
        int left = 0, right = 0; // pixels from the pen
    };
    std::unordered_map<std::uint64_t, Ink> ink_;
};

} // namespace orvane::canvas
