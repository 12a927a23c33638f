/*
 * Turns one terminal row into an atlas entry per column. The row is split into runs of equal
 * boldness, the shaper positions their glyphs, and each glyph gets the range of cells its picture
 * must cover. Glyphs with overlapping ranges are rasterised together into one atlas picture, keyed
 * by a hash of what is drawn and where, and each cell receives a slice of it. Sprites and
 * characters no shaped glyph covers take the per-character entry. The result buffer is a member
 * reused between calls, so the returned reference holds a row only until the next build.
 */
#include "RowGlyphs.h"

#include "NerdFontConstraints.h"
#include "Sprites.h"
#include "vt/VtCore.h"

#include <algorithm>
#include <cmath>

namespace orvane::canvas {

namespace {
// One FNV-1a step taken over a whole 64-bit word instead of a byte. The result depends on the
// order in which values are mixed.
std::uint64_t mix(std::uint64_t d, std::uint64_t v) { return (d ^ v) * 0x100000001b3ull; }

// Arrows to miscellaneous symbols, the private use areas and the emoji blocks: characters that may
// spread into a blank cell on their right.
bool isSymbol(char32_t c) {
    return (c >= 0x2190 && c <= 0x2BFF) || (c >= 0xE000 && c <= 0xF8FF) || (c >= 0x1F300 && c <= 0x1FAFF) ||
           c >= 0xF0000;
}
// Colour emoji come in one large size: scaled down, centred, between small side margins.
void fitBitmap(FontFace::Bitmap& b, const CellMetrics& m, int cells) {
    if (b.width <= 0 || b.height <= 0) return;
    // The box's y is its bottom edge measured up from the cell's bottom. With height 20, baseline
    // 15, bearingY 12 and a bitmap 14 high, that is 20 - 15 + 12 - 14 = 3.
    GlyphSize box{double(b.width), double(b.height), double(b.bearingX), double(m.height - m.baseline + b.bearingY - b.height)};
    GlyphSize to = Constraint::make(GlyphConstraint::emoji).constrain(box, m, cells);
    int w = std::max(1, static_cast<int>(std::lround(to.width))), h = std::max(1, static_cast<int>(std::lround(to.height)));
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h));
    // Each target pixel averages the source pixels it covers.
    for (int y = 0; y < h; ++y) {
        // Shrinking 128 source rows to 20 makes row 0 average rows 0 to 5 and row 1 rows 6 to 11.
        // The max keeps at least one source row when enlarging, so the division below never sees
        // zero.
        int y0 = y * b.height / h, y1 = std::max(y0 + 1, (y + 1) * b.height / h);
        for (int x = 0; x < w; ++x) {
            int x0 = x * b.width / w, x1 = std::max(x0 + 1, (x + 1) * b.width / w);
            unsigned sum = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    sum += b.pixels[static_cast<std::size_t>(sy * b.width + sx)];
            pixels[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint8_t>(sum / unsigned((y1 - y0) * (x1 - x0)));
        }
    }
    // A narrower face is centred: cell 10, face 8 shifts by 1. A wider one keeps only the
    // fraction, so face 13 gives -1.5 and shifts by -0.5, not by whole pixels.
    double o = (m.width - m.faceWidth) / 2;
    b.bearingX = static_cast<int>(std::lround(to.x + (o >= 0 ? o : o - std::trunc(o))));
    // Reverses the conversion above: a top edge 17 above the cell's bottom, with the baseline 5
    // above it, gives a bearing of 12.
    b.bearingY = static_cast<int>(std::lround(to.y + to.height)) - (m.height - m.baseline);
    b.width = w, b.height = h;
    b.pixels = std::move(pixels);
}
} // namespace

RowGlyphs::RowGlyphs(GlyphAtlas& atlas) : atlas_(atlas), shaper_(atlas.face()) {}

const std::vector<AtlasEntry>& RowGlyphs::build(const vt::Row& row, int cols) {
    // A row that stores fewer cells than asked for gives a shorter result; a negative count gives
    // an empty one.
    cols = std::min(cols, static_cast<int>(row.cells.size()));
    out_.assign(static_cast<std::size_t>(std::max(cols, 0)), AtlasEntry{});
    FontFace& fonts = atlas_.face();
    const CellMetrics& m = fonts.metrics();
    std::vector<Placed> placed;
    // Marks the cells a shaped glyph claims, spaces included, so the last loop can find text the
    // shaper returned nothing for.
    std::vector<bool> covered(out_.size(), false);
    // A column past the end does not count as blank, so a symbol in the last column stays one cell
    // wide.
    auto blank = [&](int x) { return x < cols && row.cells[static_cast<std::size_t>(x)].cp <= ' '; };

    // Runs of one style are shaped together.
    for (int x = 0; x < cols;) {
        bool bold = row.cells[static_cast<std::size_t>(x)].attrs & vt::Bold;
        graphemes_.clear();
        for (; x < cols; ++x) {
            const vt::Cell& c = row.cells[static_cast<std::size_t>(x)];
            // The wide character before it already counts two cells. Skipping comes before the
            // weight test, so a spacer's attributes cannot split a run.
            if (c.attrs & vt::WideSpacer) continue;
            if (static_cast<bool>(c.attrs & vt::Bold) != bold) break;
            RunShaper::Grapheme g{std::u32string(1, c.cp > ' ' ? c.cp : U' '), x, c.isWide() ? 2 : 1};
            if (const std::u32string* extra = row.extra(x)) g.scalars += *extra;
            // The sprite is still passed to the shaper, which ends its run there; left out, the
            // text on either side could be shaped as neighbours.
            if (g.scalars.size() == 1 && isSprite(c.cp)) out_[static_cast<std::size_t>(x)] = atlas_.entry(c.cp, bold);
            graphemes_.push_back(std::move(g));
        }
        auto glyphs = shaper_.shape(graphemes_, cols, bold ? FontStyle::bold : FontStyle::regular);
        std::size_t gi = 0;
        for (const ShapedGlyph& s : glyphs) {
            // The grapheme the glyph's cluster starts at (graphemes and glyphs are both in cell order).
            while (gi + 1 < graphemes_.size() && graphemes_[gi + 1].cell <= s.cellOffset)
                ++gi;
            const RunShaper::Grapheme& g = graphemes_[gi];
            // lastCell is inclusive: offset 3 with span 2 covers cells 3 and 4. Clusters longer
            // than two cells get no scalar and so no icon constraint.
            Placed p{s, g.scalars.size() == 1 && s.cellSpan <= 2 ? g.scalars[0] : 0, 1, s.cellOffset, s.cellOffset + s.cellSpan - 1};
            for (int c = p.firstCell; c <= p.lastCell && c < cols; ++c)
                covered[static_cast<std::size_t>(c)] = true;
            if (fonts.isBitmapFace(s.face)) {
                // Without a scalar drawGroup applies no icon placement; fitBitmap scales the
                // picture instead.
                p.scalar = 0;
                p.bitmap = true;
                p.constraintWidth = g.width;
                p.lastCell = std::min(cols - 1, std::max(p.lastCell, s.cellOffset + g.width - 1));
            } else if (p.scalar && isSymbol(p.scalar)) {
                // A narrow icon may use the blank cell after it. That blank has no ink and is
                // dropped below, so it does not overwrite the icon's second half.
                p.constraintWidth = g.width >= 2 || blank(g.cell + 1) ? 2 : 1;
                p.lastCell = std::max(p.lastCell, std::min(cols - 1, s.cellOffset + p.constraintWidth - 1));
            } else {
                p.scalar = 0;
                std::uint64_t key = (std::uint64_t(s.face) << 32) | s.glyph;
                auto it = ink_.find(key);
                if (it == ink_.end()) {
                    // A glyph that fails to render or is empty is stored with zero width too, so
                    // it is rendered for measuring just once.
                    Ink ink;
                    if (auto b = fonts.renderGlyph(s.face, s.glyph); b && b->width > 0 && b->height > 0)
                        ink = {b->bearingX, b->bearingX + b->width};
                    it = ink_.emplace(key, ink).first;
                }
                if (it->second.right <= it->second.left) continue; // nothing to draw (a space)
                // Ink past a cell edge by more than a quarter cell joins the neighbour's picture;
                // smaller overhangs are cut at the edge as single glyphs always were.
                double left = s.cellOffset * m.width + s.xOffsetPx + it->second.left;
                double right = s.cellOffset * m.width + s.xOffsetPx + it->second.right;
                int slack = m.width / 4;
                // With cells 10 wide the slack is 2. A glyph in cell 3 with ink from 29 to 42
                // stays in cell 3, while ink reaching 43 extends it to cell 4. The clamp matters
                // because drawGroup indexes out_ with these values unchecked.
                p.firstCell = std::clamp(std::min(p.firstCell, static_cast<int>(std::floor((left + slack) / m.width))), 0, cols - 1);
                p.lastCell = std::clamp(std::max(p.lastCell, static_cast<int>(std::ceil((right - slack) / m.width)) - 1), 0, cols - 1);
            }
            placed.push_back(p);
        }
    }
    // Glyphs whose cells overlap are drawn into one picture.
    for (std::size_t i = 0; i < placed.size();) {
        // The range grows as glyphs join, so overlaps chain: 2..3, 3..4 and 4..5 become one group
        // over 2..5.
        int first = placed[i].firstCell, last = placed[i].lastCell;
        std::size_t j = i + 1;
        for (; j < placed.size() && placed[j].firstCell <= last; ++j) {
            first = std::min(first, placed[j].firstCell);
            last = std::max(last, placed[j].lastCell);
        }
        drawGroup(placed, i, j, first, last);
        i = j;
    }
    // Text no run could shape keeps its per-character glyph.
    for (int x = 0; x < cols; ++x) {
        // This happens, for example, when a face has no font file and its run yields no glyphs.
        // Just the base character is drawn here, without its combining marks.
        const vt::Cell& c = row.cells[static_cast<std::size_t>(x)];
        if (!covered[static_cast<std::size_t>(x)] && c.cp > ' ' && !(c.attrs & vt::WideSpacer) && !isSprite(c.cp))
            out_[static_cast<std::size_t>(x)] = atlas_.entry(c.cp, c.attrs & vt::Bold);
    }
    return out_;
}

void RowGlyphs::drawGroup(const std::vector<Placed>& glyphs, std::size_t from, std::size_t to, int firstCell, int lastCell) {
    FontFace& fonts = atlas_.face();
    const CellMetrics m = fonts.metrics();
    // Cells are hashed relative to firstCell, so the same group at another column or row gets the
    // same key. Anything that changes the pixels has to be part of this hash, or different
    // pictures would share an entry.
    std::uint64_t key = mix(0xcbf29ce484222325ull, static_cast<std::uint64_t>(lastCell - firstCell));
    for (std::size_t i = from; i < to; ++i) {
        const Placed& p = glyphs[i];
        for (std::uint64_t v : {std::uint64_t(p.glyph.face), std::uint64_t(p.glyph.glyph),
                                std::uint64_t(p.glyph.cellOffset - firstCell), std::uint64_t(std::int64_t(p.glyph.xOffsetPx)),
                                std::uint64_t(std::int64_t(p.glyph.yOffsetPx)), std::uint64_t(p.scalar),
                                std::uint64_t(p.constraintWidth)})
            key = mix(key, v);
    }
    key &= ~(1ull << 63);
    // The callback captures locals by reference, so it must run before drawGroup returns.
    const AtlasEntry& e = atlas_.entry(key, [&] {
        FontFace::Bitmap out;
        out.width = (lastCell - firstCell + 1) * m.width;
        out.height = m.height;
        out.pixels.assign(static_cast<std::size_t>(out.width * out.height), 0);
        for (std::size_t i = from; i < to; ++i) {
            const Placed& p = glyphs[i];
            std::function<FontFace::Box(FontFace::Box)> place;
            if (p.scalar) {
                auto index = nerd_font::constraintIndex(p.scalar);
                Constraint c = index ? Constraint::make(GlyphConstraint::nerdFont, *index) : Constraint::make(GlyphConstraint::fit);
                // The constraint is captured by copy because it goes out of scope before
                // renderGlyph is called; p and m outlive that call.
                place = [&, c](FontFace::Box b) {
                    GlyphSize g = c.constrain({b.width, b.height, b.x, b.y}, m, p.constraintWidth);
                    // The face box sits centred in the cell.
                    double o = (m.width - m.faceWidth) / 2;
                    g.x += o >= 0 ? o : o - std::trunc(o);
                    return FontFace::Box{g.width, g.height, g.x, g.y};
                };
            }
            auto b = fonts.renderGlyph(p.glyph.face, p.glyph.glyph, place);
            if (!b) continue;
            if (p.bitmap) fitBitmap(*b, m, p.constraintWidth);
            // A glyph in cell 5 of a group starting at cell 4 has its pen at one cell width, so
            // ink left of the pen lands in cell 4's slice.
            int left = (p.glyph.cellOffset - firstCell) * m.width + static_cast<int>(p.glyph.xOffsetPx) + b->bearingX;
            // Glyph offsets and bearings point up while bitmap rows run down, so both are
            // subtracted.
            int top = m.baseline - static_cast<int>(p.glyph.yOffsetPx) - b->bearingY;
            for (int y = 0; y < b->height; ++y) {
                int ty = top + y;
                if (ty < 0 || ty >= out.height) continue;
                for (int x = 0; x < b->width; ++x) {
                    int tx = left + x;
                    if (tx < 0 || tx >= out.width) continue;
                    auto& dst = out.pixels[static_cast<std::size_t>(ty * out.width + tx)];
                    // Taking the stronger coverage keeps overlapping glyphs from erasing each
                    // other and makes drawing order irrelevant.
                    dst = std::max(dst, b->pixels[static_cast<std::size_t>(y * b->width + x)]);
                }
            }
        }
        return out;
    });
    for (int c = firstCell; c <= lastCell; ++c) {
        AtlasEntry slice = e;
        // For a group over cells 4 to 6 with cells 10 wide, the offsets are 0, -10 and -20.
        slice.offsetX = -(c - firstCell) * m.width; // each cell samples its own part of the picture
        slice.offsetY = 0;
        out_[static_cast<std::size_t>(c)] = slice;
    }
}

} // namespace orvane::canvas
