/*
 * Groups graphemes into runs of one font face, shapes each run with HarfBuzz and returns glyphs
 * placed by cell. A run closes when the face changes, a sprite appears or the input ends; its text
 * is then looked up in a cache and shaped only on a miss. Cached glyphs hold cells relative to the
 * run's start, and the start is added back on output. The HarfBuzz fonts and the single text
 * buffer live as long as the shaper and are shared by its calls.
 */
#include "RunShaper.h"

#include "Sprites.h"
#include "vt/VtWidth.h"

#include <hb.h>

#include <algorithm>
#include <cmath>

namespace orvane::canvas {

namespace {
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull, kFnvPrime = 0x100000001b3ull;
std::uint64_t mix(std::uint64_t d, std::uint64_t v) { return (d ^ v) * kFnvPrime; }
// The variation selectors that ask for text or emoji presentation.
bool isSelector(char32_t c) { return c == 0xFE0E || c == 0xFE0F; }
} // namespace

RunShaper::RunShaper(FontFace& fonts) : fonts_(fonts), buffer_(hb_buffer_create()) {}

RunShaper::~RunShaper() {
    // Slots stay null for faces that were never shaped with or have no file.
    for (void* f : hbFonts_)
        if (f) hb_font_destroy(static_cast<hb_font_t*>(f));
    hb_buffer_destroy(static_cast<hb_buffer_t*>(buffer_));
}

void* RunShaper::hbFont(int face) {
    if (face < 0) return nullptr;
    if (static_cast<std::size_t>(face) >= hbFonts_.size()) hbFonts_.resize(static_cast<std::size_t>(face) + 1, nullptr);
    void*& slot = hbFonts_[static_cast<std::size_t>(face)];
    if (!slot) {
        auto [file, index] = fonts_.faceFile(face);
        // The slot stays null, so shapeUncached returns no glyphs for this face and the file is
        // asked for again next time.
        if (file.empty()) return nullptr;
        hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
        hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(index));
        // HarfBuzz objects are reference counted: the face keeps the blob and the font keeps the
        // face, so these calls drop just the local references.
        hb_blob_destroy(blob);
        hb_font_t* font = hb_font_create(hbFace);
        hb_face_destroy(hbFace);
        // Positions in 26.6 pixels, the units FreeType draws in.
        int scale = static_cast<int>(std::lround(fonts_.pixelSize() * 64));
        hb_font_set_scale(font, scale, scale);
        slot = font;
    }
    return slot;
}

// The face for a grapheme: the face of its first scalar when that face also has the others,
// else the first face of the others that has them all; U+FFFD, then a space, when none does.
int RunShaper::faceFor(const std::u32string& scalars, bool bold, std::u32string& toShape) {
    toShape.clear();
    // Selectors are left out so that a face lacking a glyph for them can still cover the grapheme.
    for (char32_t c : scalars)
        if (!isSelector(c)) toShape.push_back(c);
    // A grapheme made of selectors alone keeps its first one, so front() below is valid. The
    // caller must pass at least one scalar.
    if (toShape.empty()) toShape.push_back(scalars.front());
    // The joiner needs no glyph of its own, but it stays in toShape so HarfBuzz can still form
    // joined emoji.
    auto coversAll = [&](int face) {
        for (char32_t c : toShape)
            if (c != 0x200D && !fonts_.hasGlyph(face, c)) return false;
        return true;
    };
    int first = fonts_.faceFor(toShape.front(), bold);
    if (first >= 0 && (toShape.size() == 1 || coversAll(first))) return first;
    for (std::size_t i = 1; i < toShape.size(); ++i) {
        if (toShape[i] == 0x200D) continue;
        int f = fonts_.faceFor(toShape[i], bold);
        if (f >= 0 && coversAll(f)) return f;
    }
    for (char32_t stand : {char32_t(0xFFFD), char32_t(' ')}) {
        if (int f = fonts_.faceFor(stand, bold); f >= 0) {
            toShape.assign(1, stand);
            return f;
        }
    }
    toShape.assign(1, ' ');
    return 0;
}

std::vector<ShapedGlyph> RunShaper::shape(const std::vector<Grapheme>& graphemes, int cellCount, FontStyle style) {
    std::vector<ShapedGlyph> out;
    bool bold = style == FontStyle::bold || style == FontStyle::boldItalic;
    Run run;
    std::u32string toShape;
    for (const Grapheme& g : graphemes) {
        if (g.cell >= cellCount || g.scalars.empty()) continue;
        // A wide grapheme in the last column is cut at the row's end: cell 79 of 80 with width 2
        // ends at 80, not 81.
        int end = std::min(g.cell + std::max(g.width, 1), cellCount);
        if (g.scalars.size() == 1 && isSprite(g.scalars[0])) {
            flush(run, out); // sprites are drawn per cell and split runs
            continue;
        }
        int face;
        // Single ASCII characters skip the selector and coverage work unless no face is found.
        if (g.scalars.size() == 1 && g.scalars[0] < 128) {
            face = fonts_.faceFor(g.scalars[0], bold);
            toShape.assign(1, g.scalars[0]);
            if (face < 0) face = faceFor(g.scalars, bold, toShape);
        } else {
            face = faceFor(g.scalars, bold, toShape);
        }
        // A fresh run has face -1, so its first grapheme also passes here and sets the face;
        // flushing an empty run adds nothing.
        if (run.face != face) {
            flush(run, out);
            run.face = face;
        }
        // All scalars of a grapheme carry its cell, which keeps marks and joined parts in one
        // cluster.
        for (char32_t c : toShape) {
            run.text.push_back(c);
            run.clusters.push_back(g.cell);
        }
        run.end = std::max(run.end, end);
    }
    flush(run, out);
    return out;
}

void RunShaper::flush(Run& run, std::vector<ShapedGlyph>& out) {
    if (run.face >= 0 && !run.text.empty()) {
        // Text at cells 7 and 8 ending at 9 is stored as clusters 0 and 1 with end 2, so it
        // matches the same text at any other column.
        int base = run.clusters.front();
        Key key{run.face, run.end - base, run.text, run.clusters};
        std::uint64_t digest = mix(mix(kFnvOffset, static_cast<std::uint64_t>(key.face)), static_cast<std::uint64_t>(key.end));
        for (auto& c : key.clusters)
            c -= base;
        for (auto u : key.text)
            digest = mix(digest, u);
        for (auto c : key.clusters)
            digest = mix(digest, static_cast<std::uint64_t>(c));
        const std::vector<ShapedGlyph>* glyphs = nullptr;
        auto [from, to] = cache_.equal_range(digest);
        // Different runs can share a digest, so the full key decides.
        for (auto it = from; it != to; ++it)
            if (it->second.key == key) {
                glyphs = &it->second.glyphs;
                ++cachedRuns_;
                break;
            }
        if (!glyphs) {
            ++shapedRuns_;
            // Bounded by starting over, not by evicting entries one by one.
            if (cache_.size() >= kCacheLimit) cache_.clear();
            // Clearing comes before the new entry is added, so the pointer taken below stays
            // valid. The key is moved into the cache after shaping has read it. Empty results are
            // cached as well.
            auto shaped = shapeUncached(key);
            glyphs = &cache_.emplace(digest, CacheEntry{std::move(key), std::move(shaped)})->second.glyphs;
        }
        for (ShapedGlyph g : *glyphs) {
            g.cellOffset = static_cast<std::uint16_t>(std::clamp(g.cellOffset + base, 0, 65535));
            out.push_back(g);
        }
    }
    // Back to face -1, so the next grapheme starts a new run even on the same face.
    run = Run{};
}

std::vector<ShapedGlyph> RunShaper::shapeUncached(const Key& key) {
    std::vector<ShapedGlyph> out;
    auto* font = static_cast<hb_font_t*>(hbFont(key.face));
    if (!font) return out;
    auto* buf = static_cast<hb_buffer_t*>(buffer_);
    // Clearing also resets the content type and direction, which is why they are set again for
    // each run.
    hb_buffer_clear_contents(buf);
    // Each scalar's cluster value is its cell, so HarfBuzz reports the cell of every glyph and
    // merges the cells of a ligature into its first one.
    for (std::size_t i = 0; i < key.text.size(); ++i)
        hb_buffer_add(buf, key.text[i], static_cast<unsigned>(key.clusters[i]));
    // Adding scalars one by one does not set the content type, and guessing the properties
    // requires it to be Unicode.
    hb_buffer_set_content_type(buf, HB_BUFFER_CONTENT_TYPE_UNICODE);
    // Fills in script, language and direction. The direction guessed for Hebrew, for example,
    // would be right to left and is replaced next.
    hb_buffer_guess_segment_properties(buf);
    // Terminal cells are laid out left to right whatever the script.
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
    hb_shape(font, buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    struct Record {
        unsigned glyph;
        int cell;
        double x, y;
    };
    std::vector<Record> records;
    double pen = 0, origin = 0;
    int cell = -1, furthest = -1;
    for (unsigned i = 0; i < n; ++i) {
        int c = static_cast<int>(info[i].cluster);
        // A glyph opens a new cluster only past every cell seen, so marks reordered behind
        // their base stay with it.
        if (c != cell && c > furthest) {
            cell = c;
            // Offsets restart at each cluster, so the font's advances never add up across the row
            // and every cluster snaps to its cell. A second glyph in a cluster, after an advance
            // of 8, gets x = 8 plus its own offset.
            origin = pen;
        }
        records.push_back({info[i].codepoint, cell, pen - origin + pos[i].x_offset / 64.0, pos[i].y_offset / 64.0});
        furthest = std::max(furthest, c);
        pen += pos[i].x_advance / 64.0;
    }
    // The span search below and the forward walk in RowGlyphs::build need ascending cells;
    // stability keeps the glyph order within a cell.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.cell < b.cell; });
    for (std::size_t i = 0; i < records.size(); ++i) {
        // A cluster reaches to the next different cell, or to the run's end. Cells 0, 2 and 3 with
        // end 4 give spans 2, 1 and 1, and a mark gets the same span as its base.
        int next = key.end;
        for (std::size_t j = i + 1; j < records.size(); ++j)
            if (records[j].cell != records[i].cell) {
                next = records[j].cell;
                break;
            }
        int span = std::max(next, records[i].cell + 1) - records[i].cell;
        ShapedGlyph g;
        g.face = key.face;
        g.glyph = records[i].glyph;
        g.cellOffset = static_cast<std::uint16_t>(std::clamp(records[i].cell, 0, 65535));
        g.cellSpan = static_cast<std::uint8_t>(std::clamp(span, 1, 255));
        // Whole pixels here mean that the integer casts in RowGlyphs::drawGroup lose nothing.
        g.xOffsetPx = static_cast<float>(std::round(records[i].x));
        g.yOffsetPx = static_cast<float>(std::round(records[i].y));
        out.push_back(g);
    }
    return out;
}

std::vector<RunShaper::Grapheme> RunShaper::graphemes(const std::u32string& text) {
    std::vector<Grapheme> out;
    int cell = 0;
    bool join = false;
    for (char32_t c : text) {
        int w = vt::charWidth(c);
        // Marks, selectors and the scalar after a joiner belong to the grapheme before them.
        if (!out.empty() && (w == 0 || join || isSelector(c))) {
            out.back().scalars.push_back(c);
            // A joiner pulls in the next scalar whatever its width; any other scalar clears the
            // flag.
            join = c == 0x200D;
            continue;
        }
        join = false;
        int width = std::max(w, 1);
        out.push_back({std::u32string(1, c), cell, width});
        cell += width;
    }
    return out;
}

} // namespace orvane::canvas
