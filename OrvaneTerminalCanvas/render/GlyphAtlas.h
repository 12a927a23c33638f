#pragma once

#include "CanvasApi.h"
#include "Sprites.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane::canvas {

// Integer pixel cell size with the baseline measured down from the cell's top.
struct CellMetrics {
    int width = 0, height = 0, baseline = 0;
    int underlinePosition = 0, underlineThickness = 1;
    // The face's own unrounded box, for placing icons: its width and height, its bottom edge's
    // height above the cell's bottom, and the target heights of icons spanning the line and of
    // single-cell icons.
    double faceWidth = 0, faceHeight = 0, faceY = 0, iconHeight = 0, iconHeightSingle = 0;
    bool operator==(const CellMetrics&) const = default;
};

enum class FontStyle { regular, bold, italic, boldItalic };

// One font (fontconfig match, FreeType face) at a pixel size, with its fallbacks for code points
// it lacks.
class ORVANE_CANVAS_API FontFace {
public:
    // `family` as fontconfig names it ("monospace"); `pixelSize` the em size in pixels.
    static std::unique_ptr<FontFace> open(const std::string& family, double pixelSize);
    ~FontFace();
    const CellMetrics& metrics() const { return metrics_; }
    const std::string& fileName() const { return file_; }

    struct Bitmap {
        int width = 0, height = 0;
        int bearingX = 0, bearingY = 0; // from the pen position; y upward to the bitmap's top
        std::vector<std::uint8_t> pixels;
    };
    // The rendered glyph of a code point, from this face or a fallback; nothing when no
    // installed font has it.
    std::optional<Bitmap> render(char32_t cp, bool bold);

    // Faces by index: 0 the regular face, 1 the bold one (the regular face again when the family
    // has none), then fallbacks in the order they were found. Indices stay valid.
    int faceCount() const;
    double pixelSize() const;
    // The face that has `cp` (the styled face first, then fallbacks); -1 when none has it.
    int faceFor(char32_t cp, bool bold);
    bool hasGlyph(int face, char32_t cp) const;
    // A face of fixed-size bitmaps (colour emoji), drawn scaled to its cells.
    bool isBitmapFace(int face) const;
    // The font file and index of a face, for the shaper to open its own copy.
    std::pair<std::string, int> faceFile(int face) const;
    // A glyph by identifier, optionally scaled and placed by `place`, which gets the glyph's
    // box (width, height, x from the pen, y of its bottom above the cell's bottom) and returns
    // the box it should fill.
    struct Box {
        double width = 0, height = 0, x = 0, y = 0;
    };
    std::optional<Bitmap> renderGlyph(int face, unsigned glyph, const std::function<Box(Box)>& place = {});

private:
    FontFace() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    CellMetrics metrics_;
    std::string file_;
};

struct AtlasEntry {
    int x = 0, y = 0, width = 0, height = 0;
    int offsetX = 0, offsetY = 0; // the bitmap's top-left inside the cell, from the cell's top-left
};

// Glyphs and sprites packed into one 8-bit texture. Consumers compare `generation` instead of
// being told when the texture was rebuilt; `uploadGeneration` says when its pixels changed.
class ORVANE_CANVAS_API GlyphAtlas {
public:
    GlyphAtlas(FontFace& face, int size = 1024);
    // The entry of a code point, added on first use; an empty entry for blanks and glyphs no
    // font has.
    const AtlasEntry& entry(char32_t cp, bool bold);
    // An entry drawn by `draw` on first use under `key` (a key of its own space: it never
    // meets the code point entries).
    const AtlasEntry& entry(std::uint64_t key, const std::function<FontFace::Bitmap()>& draw);
    FontFace& face() { return face_; }
    int size() const { return size_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    std::uint64_t generation() const { return generation_; }       // bumped when entries moved
    std::uint64_t contentVersion() const { return contentVersion_; } // bumped when pixels changed

private:
    bool place(int w, int h, int& x, int& y);
    const AtlasEntry& store(std::uint64_t key, AtlasEntry e, int w, int h, const std::vector<std::uint8_t>& pixels);
    void reset();
    FontFace& face_;
    int size_;
    std::vector<std::uint8_t> pixels_;
    std::unordered_map<std::uint64_t, AtlasEntry> entries_;
    int shelfX_ = 1, shelfY_ = 1, shelfH_ = 0;
    std::uint64_t generation_ = 1, contentVersion_ = 1;
};

} // namespace orvane::canvas
