#pragma once

#include "CanvasApi.h"
#include "GlyphAtlas.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane::canvas {

// One glyph of a shaped run: the face it comes from, the cell its cluster starts at, how many
// cells the cluster covers, and its offset in pixels from the cluster's pen origin (y up).
struct ShapedGlyph {
    int face = 0;
    unsigned glyph = 0;
    std::uint16_t cellOffset = 0;
    std::uint8_t cellSpan = 1;
    float xOffsetPx = 0, yOffsetPx = 0;
    bool operator==(const ShapedGlyph&) const = default;
};

// Turns the text of a row into positioned glyphs with HarfBuzz: graphemes are grouped into
// runs of one face, each run is shaped once and cached by its text relative to its first cell,
// so the same text anywhere on screen reuses one result. Used from one thread only.
class ORVANE_CANVAS_API RunShaper {
public:
    struct Grapheme {
        std::u32string scalars; // never empty
        int cell = 0;
        int width = 1;
    };

    explicit RunShaper(FontFace& fonts);
    ~RunShaper();
    RunShaper(const RunShaper&) = delete;
    RunShaper& operator=(const RunShaper&) = delete;

    // Graphemes in cell order; sprites (box, block, braille, Powerline) give no glyphs.
    std::vector<ShapedGlyph> shape(const std::vector<Grapheme>& graphemes, int cellCount, FontStyle style);
    // A string split into graphemes with their cells.
    static std::vector<Grapheme> graphemes(const std::u32string& text);

    std::uint64_t shapedRuns() const { return shapedRuns_; }
    std::uint64_t cachedRuns() const { return cachedRuns_; }
    static constexpr std::size_t kCacheLimit = 2048;

private:
    struct Run {
        int face = -1;
        std::vector<std::uint32_t> text; // scalars
        std::vector<int> clusters;       // absolute cell of each scalar
        int end = 0;
    };
    struct Key {
        int face;
        int end;
        std::vector<std::uint32_t> text;
        std::vector<int> clusters;
        bool operator==(const Key&) const = default;
    };
    struct CacheEntry {
        Key key;
        std::vector<ShapedGlyph> glyphs;
    };
    void flush(Run& run, std::vector<ShapedGlyph>& out);
    std::vector<ShapedGlyph> shapeUncached(const Key& key);
    int faceFor(const std::u32string& scalars, bool bold, std::u32string& toShape);
    void* hbFont(int face); // hb_font_t*, made on first use

    FontFace& fonts_;
    std::vector<void*> hbFonts_;
    void* buffer_ = nullptr; // hb_buffer_t*, reused
    std::unordered_multimap<std::uint64_t, CacheEntry> cache_;
    std::uint64_t shapedRuns_ = 0, cachedRuns_ = 0;
};

} // namespace orvane::canvas
