/*
 * Scales and places icon glyphs so that they fit a terminal cell or two. A static table, built on
 * first use, maps code point ranges to shared constraints; constraintIndex searches it and the
 * resulting index leads back to the constraint through make. constrain then works in three steps:
 * it widens the glyph's box to that of its group, scales and aligns the group box, and cuts the
 * glyph's own part out again. The table does not change once built, so lookups need no lock.
 */
#include "NerdFontConstraints.h"

#include <algorithm>
#include <map>
#include <vector>

namespace orvane::canvas {

using Size = Constraint::Size;
using Align = Constraint::Align;

// Only the nerdFont rule reads nerdIndex. Its default of 0 names the plain icon constraint, the
// first one the table stores.
Constraint Constraint::make(GlyphConstraint rule, int nerdIndex) {
    Constraint c;
    switch (rule) {
    case GlyphConstraint::none: break;
    // No alignment is set, so constrain keeps the glyph centred where it was and moves it only as
    // far as needed to stay inside the face box.
    case GlyphConstraint::fit: c.size = Size::fit; break;
    // The paddings are fractions of one face width, whatever the number of cells: over two cells
    // the emoji may fill 2 - 0.05 = 1.95 face widths.
    case GlyphConstraint::emoji:
        c.size = Size::cover;
        c.alignVertical = c.alignHorizontal = Align::center;
        c.padLeft = c.padRight = 0.025;
        break;
    case GlyphConstraint::nerdFont: c = nerd_font::constraint(static_cast<std::uint16_t>(nerdIndex)); break;
    }
    return c;
}

namespace {
// The box that scaling and alignment measure against. It is a copy of the metrics because
// constrain replaces the face values with the cell's for stretched glyphs.
struct Geometry {
    double faceWidth, faceHeight, faceY, iconHeight, iconHeightSingle, cellWidth;
};

// Returns the width and height factors for a group box of gw by gh over n cells. Both sizes must
// be nonzero, as the factors divide by them. With a 10 by 20 face, no padding, one cell and a 5 by
// 5 box, the raw factors are 2 and 4: fit gives 1 and 1, cover gives 2 and 2, and stretch keeps 2
// and 4.
std::pair<double, double> scaleFactors(const Constraint& c, const Geometry& g, double gw, double gh, int n) {
    if (c.size == Size::none) return {1, 1};
    auto factors = [&](int cells) {
        double target = c.height == Constraint::Height::cell ? g.faceHeight : cells == 1 ? g.iconHeightSingle : g.iconHeight;
        return std::pair{(cells - c.padLeft - c.padRight) * g.faceWidth / gw, (1 - c.padBottom - c.padTop) * target / gh};
    };
    auto [wf, hf] = factors(n);
    switch (c.size) {
    // The 1.0 keeps fit from enlarging; it only shrinks what is too big.
    case Size::fit: wf = hf = std::min({wf, hf, 1.0}); break;
    case Size::cover: wf = hf = std::min(wf, hf); break;
    // Equals cover when only one cell is allowed or when the common factor is at most 1.
    case Size::fitCover1: {
        double m = std::min(wf, hf);
        // Allowed two cells, an icon grows no larger than in one, and never below its own size.
        if (n >= 2 && m > 1) m = std::max(1.0, factors(1).second);
        wf = hf = m;
        break;
    }
    default: break;
    }
    // Only the width is cut, so the height still fills its target. With a ratio of 0.7, a box
    // scaled to 16 by 20 becomes 14 by 20.
    if (c.maxXYRatio && gw * wf > gh * hf * *c.maxXYRatio) wf = gh * hf * *c.maxXYRatio / gw;
    return {wf, hf};
}
} // namespace

// The result uses the same coordinates as the input: x from the face box's left edge, y upward
// from the cell's bottom. constraintWidth is the number of cells the caller grants; values below 1
// count as 1 and values above 2 as 2.
GlyphSize Constraint::constrain(GlyphSize glyph, const CellMetrics& m, int constraintWidth) const {
    if (size == Size::none && alignVertical == Align::none && alignHorizontal == Align::none) return glyph;
    Constraint c = *this;
    Geometry g{m.faceWidth, m.faceHeight, m.faceY, m.iconHeight, m.iconHeightSingle, double(m.width)};
    // Stretched glyphs are measured against the whole-pixel cell instead of the unrounded face
    // box, so that shapes in neighbouring cells can meet at the cell edge. Negative paddings,
    // which would push a glyph over that edge, become 0 for the same reason.
    if (size == Size::stretch) {
        g.faceWidth = m.width;
        g.faceHeight = m.height;
        g.faceY = 0;
        c.padTop = std::max(0.0, c.padTop);
        c.padLeft = std::max(0.0, c.padLeft);
        c.padRight = std::max(0.0, c.padRight);
        c.padBottom = std::max(0.0, c.padBottom);
    }
    // A wide cell never stretches a glyph over two cells.
    int n = size == Size::stretch && g.faceWidth > 0.9 * g.faceHeight
                ? 1
                : std::min({std::max(constraintWidth, 1), c.maxConstraintWidth, 2});
    // Recovers the group's box from the glyph's. With relativeWidth 0.5 and relativeX 0.25, a
    // glyph 8 wide at x 4 belongs to a group box 16 wide at x 0. Scaling that box rather than the
    // glyph keeps the icons of a group in proportion to each other.
    double gw = glyph.width / c.relativeWidth, gh = glyph.height / c.relativeHeight;
    double gx = glyph.x - gw * c.relativeX, gy = glyph.y - gh * c.relativeY;
    auto [wf, hf] = scaleFactors(c, g, gw, gh, n);
    // Scales about the centre of the group box, which is the position kept when an axis has no
    // alignment.
    double sx = gx + gw / 2 - gw * wf / 2, sy = gy + gh / 2 - gh * hf / 2, sw = gw * wf, sh = gh * hf;

    double y = sy;
    if (!(size == Size::none && alignVertical == Align::none)) {
        // start and end are the lowest and highest bottom edges that respect the padding. With
        // faceY 1, faceHeight 20, a scaled height of 16 and no padding they are 1 and 5, so
        // centring gives 3.
        double start = g.faceY + c.padBottom * g.faceHeight, end = g.faceY + g.faceHeight - sh - c.padTop * g.faceHeight;
        switch (alignVertical) {
        // A box taller than the room makes end fall below start. It is centred then, since
        // std::clamp is undefined when its bounds are reversed.
        case Align::none: y = end < start ? (start + end) / 2 : std::clamp(sy, start, end); break;
        case Align::start: y = start; break;
        case Align::end: y = end; break;
        // There is only one row to centre in, so both kinds of centring agree here; they differ
        // only horizontally.
        case Align::center:
        case Align::center1: y = (start + end) / 2; break;
        }
    }
    double x = sx;
    if (!(size == Size::none && alignHorizontal == Align::none)) {
        // The left bound wins over the right one.
        double start = c.padLeft * g.faceWidth, end = g.faceWidth + (n - 1) * g.cellWidth - sw - c.padRight * g.faceWidth;
        // With face and cell 10 wide, two cells and a scaled width of 8, end is 12: center gives
        // 6, in the middle of both cells, while center1 gives 1, in the middle of the first. At a
        // width of 15, center1 would give -2.5 and is held at 0, so the icon spills to the right
        // only.
        switch (alignHorizontal) {
        case Align::none: x = std::max(start, std::min(sx, end)); break;
        case Align::start: x = start; break;
        case Align::end: x = std::max(start, end); break;
        case Align::center: x = std::max(start, (start + end) / 2); break;
        case Align::center1: x = std::max(start, (start + g.faceWidth - sw - c.padRight * g.faceWidth) / 2); break;
        }
    }
    // Cuts the glyph's part out of the placed group box. If the 16 wide box from the example above
    // is scaled to 20 and placed at 0, the glyph becomes 8 * 1.25 = 10 wide at 0.25 * 20 = 5.
    return {glyph.width * wf, glyph.height * hf, x + c.relativeX * sw, y + c.relativeY * sh};
}

namespace nerd_font {
namespace {

// Both ends are inclusive, and index points into Table::constraints.
struct Range {
    char32_t first, last;
    std::uint16_t index;
};

// Ranges with equal constraints share one entry. Once built, ranges is sorted by first and free of
// overlaps, which the binary search in constraintIndex relies on.
struct Table {
    std::vector<Constraint> constraints;
    std::vector<Range> ranges;

    // Entries are only appended, so an index already handed out stays valid while the table grows.
    std::uint16_t indexOf(const Constraint& c) {
        auto it = std::find(constraints.begin(), constraints.end(), c);
        if (it != constraints.end()) return static_cast<std::uint16_t>(it - constraints.begin());
        constraints.push_back(c);
        return static_cast<std::uint16_t>(constraints.size() - 1);
    }

    Table() {
        // Maps the first code point of a range to its last one and its constraint index.
        std::map<char32_t, std::pair<char32_t, std::uint16_t>> byFirst;
        // Sets [a, b] to a constraint, cutting whatever range held those codepoints before.
        auto set = [&](char32_t a, char32_t b, const Constraint& c) {
            std::uint16_t index = indexOf(c);
            std::vector<std::pair<char32_t, std::pair<char32_t, std::uint16_t>>> keep;
            for (auto it = byFirst.begin(); it != byFirst.end();) {
                auto [first, rest] = *it;
                auto [last, idx] = rest;
                if (last < a || first > b) {
                    ++it;
                    continue;
                }
                // What sticks out on either side keeps its old constraint. Setting E38E to E391
                // inside E301 to E3E3 leaves E301 to E38D and E392 to E3E3 around the new range.
                if (first < a) keep.push_back({first, {a - 1, idx}});
                if (last > b) keep.push_back({b + 1, {last, idx}});
                it = byFirst.erase(it);
            }
            for (auto& k : keep)
                byFirst.insert(k);
            byFirst[a] = {b, index};
        };
        Constraint icon;
        icon.size = Size::fitCover1;
        icon.height = Constraint::Height::icon;
        icon.alignVertical = icon.alignHorizontal = Align::center1;
        for (auto [a, b] : std::initializer_list<std::pair<char32_t, char32_t>>{
                 {0x23FB, 0x23FE},   {0x2665, 0x2665},   {0x26A1, 0x26A1}, {0x2B58, 0x2B58}, {0xE000, 0xE00A},
                 {0xE200, 0xE2A9},   {0xE300, 0xE3E3},   {0xE5FA, 0xE6B8}, {0xE700, 0xE8EF}, {0xEA60, 0xEA88},
                 {0xEA8A, 0xEA8C},   {0xEA8F, 0xEAC7},   {0xEAC9, 0xEAC9}, {0xEACC, 0xEB09}, {0xEB0B, 0xEB4E},
                 {0xEB50, 0xEC1E},   {0xED00, 0xEDFF},   {0xEE0C, 0xEFCE}, {0xF000, 0xF0DB}, {0xF0DF, 0xF381},
                 {0xF400, 0xF533},   {0xF0001, 0xF1AF0}})
            set(a, b, icon);
        // Icons that scale together with the rest of their group.
        auto group = [&](char32_t a, char32_t b, double w, double h, double x, double y) {
            Constraint c = icon;
            c.relativeWidth = w, c.relativeHeight = h, c.relativeX = x, c.relativeY = y;
            set(a, b, c);
        };
        // Groups have to come after the icon ranges they lie in: set lets the later call win, so
        // an icon range set afterwards would erase them.
        group(0xE300, 0xE300, 1, 0.8984375, 0, 0.0986328125);
        for (auto [a, b] : {std::pair<char32_t, char32_t>{0xE38E, 0xE391}, {0xE394, 0xE394}})
            group(a, b, 0.4990253411306043, 0.9987012987012988, 0.4996751137102014, 0);
        group(0xF432, 0xF432, 0.671875, 0.714765100671141, 0.1875, 0.1610738255033557);
        for (auto [a, b] : {std::pair<char32_t, char32_t>{0xF444, 0xF445}, {0xF4C3, 0xF4C3}, {0xF51D, 0xF51D}})
            group(a, b, 0.5, 0.5, 0.25, 0.25);

        struct Rule {
            char32_t a, b;
            Size size;
            Constraint::Height height;
            Align v, h;
            double top, left, right, bottom;
            double ratio; // 0: none
            int maxWidth;
            // Rows that leave these out describe a glyph that fills its own box. F0DD and F0DE do
            // not: with heights near 0.43 at y 0.001 and 0.571, they take the bottom and the top
            // of a shared box and keep that difference after scaling.
            double rw = 1, rh = 1, rx = 0, ry = 0;
        };
        using H = Constraint::Height;
        // Negative paddings, as fractions of the box. The rows that use them all have
        // Size::stretch, so constrain raises them to 0.
        const double s1 = -0.005, s3 = -0.03, s25 = -0.025, s01 = -0.01, s05 = -0.05;
        // Values are positional, with vertical alignment before horizontal and paddings as top,
        // left, right, bottom. For E0B0 and E0B2 in a 16 by 20 cell, the ratio 0.7 cuts the width
        // to 14; start then puts E0B0 at x 0, and end puts E0B2 at x 2, touching the right edge.
        const Rule rules[] = {
            {0x2630, 0x2630, Size::cover, H::icon, Align::center1, Align::center1, 0.05, 0.05, 0.05, 0.05, 0, 1},
            {0x276C, 0x276D, Size::cover, H::cell, Align::center1, Align::center1, 0.15, 0, 0, 0.15, 0, 1,
             0.7142857142857143, 0.8910614525139665, 0.1428571428571428, 0.0349162011173184},
            {0x276E, 0x276F, Size::cover, H::cell, Align::center1, Align::center1, 0.15, 0, 0, 0.15, 0, 1,
             0.9885714285714285, 0.8910614525139665, 0.0057142857142857, 0.0125698324022346},
            {0x2770, 0x2771, Size::cover, H::cell, Align::center1, Align::center1, 0.15, 0, 0, 0.15, 0, 1},
            {0xE0A0, 0xE0A3, Size::fitCover1, H::cell, Align::center1, Align::center1, 0, 0, 0, 0, 0, 2},
            {0xE0CF, 0xE0CF, Size::fitCover1, H::cell, Align::center1, Align::center1, 0, 0, 0, 0, 0, 2},
            {0xE0B0, 0xE0B0, Size::stretch, H::cell, Align::center1, Align::start, s1, s3, s3, s1, 0.7, 1},
            {0xE0B1, 0xE0B1, Size::stretch, H::cell, Align::center1, Align::start, 0, 0, 0, 0, 0.7, 1},
            {0xE0B2, 0xE0B2, Size::stretch, H::cell, Align::center1, Align::end, s1, s3, s3, s1, 0.7, 1},
            {0xE0B3, 0xE0B3, Size::stretch, H::cell, Align::center1, Align::end, 0, 0, 0, 0, 0.7, 1},
            {0xE0B4, 0xE0B4, Size::stretch, H::cell, Align::center1, Align::start, s1, s3, s3, s1, 0.59, 1},
            {0xE0B5, 0xE0B5, Size::stretch, H::cell, Align::center1, Align::start, 0, 0, 0, 0, 0.5, 1},
            {0xE0B6, 0xE0B6, Size::stretch, H::cell, Align::center1, Align::end, s1, s3, s3, s1, 0.59, 1},
            {0xE0B7, 0xE0B7, Size::stretch, H::cell, Align::center1, Align::end, 0, 0, 0, 0, 0.5, 1},
            {0xE0B8, 0xE0B8, Size::stretch, H::cell, Align::center1, Align::start, s1, s25, s25, s1, 0, 1},
            {0xE0BC, 0xE0BC, Size::stretch, H::cell, Align::center1, Align::start, s1, s25, s25, s1, 0, 1},
            {0xE0B9, 0xE0B9, Size::stretch, H::cell, Align::center1, Align::start, 0, 0, 0, 0, 0, 1},
            {0xE0BD, 0xE0BD, Size::stretch, H::cell, Align::center1, Align::start, 0, 0, 0, 0, 0, 1},
            {0xE0BA, 0xE0BA, Size::stretch, H::cell, Align::center1, Align::end, s1, s25, s25, s1, 0, 1},
            {0xE0BE, 0xE0BE, Size::stretch, H::cell, Align::center1, Align::end, s1, s25, s25, s1, 0, 1},
            {0xE0BB, 0xE0BB, Size::stretch, H::cell, Align::center1, Align::end, 0, 0, 0, 0, 0, 1},
            {0xE0BF, 0xE0BF, Size::stretch, H::cell, Align::center1, Align::end, 0, 0, 0, 0, 0, 1},
            {0xE0C0, 0xE0C0, Size::stretch, H::cell, Align::center1, Align::start, s1, s25, s25, s1, 0, 2},
            {0xE0C8, 0xE0C8, Size::stretch, H::cell, Align::center1, Align::start, s1, s25, s25, s1, 0, 2},
            {0xE0C1, 0xE0C1, Size::stretch, H::cell, Align::center1, Align::start, 0, 0, 0, 0, 0, 2},
            {0xE0C2, 0xE0C2, Size::stretch, H::cell, Align::center1, Align::end, s1, s25, s25, s1, 0, 2},
            {0xE0CA, 0xE0CA, Size::stretch, H::cell, Align::center1, Align::end, s1, s25, s25, s1, 0, 2},
            {0xE0C3, 0xE0C3, Size::stretch, H::cell, Align::center1, Align::end, 0, 0, 0, 0, 0, 2},
            {0xE0C4, 0xE0C4, Size::stretch, H::cell, Align::center1, Align::start, 0.015, 0.015, 0.015, 0.015, 0.86, 2},
            {0xE0C5, 0xE0C5, Size::stretch, H::cell, Align::center1, Align::end, 0.015, 0.015, 0.015, 0.015, 0.86, 2},
            {0xE0C6, 0xE0C6, Size::stretch, H::cell, Align::center1, Align::start, 0.015, 0.015, 0.015, 0.015, 0.78, 2},
            {0xE0C7, 0xE0C7, Size::stretch, H::cell, Align::center1, Align::end, 0.015, 0.015, 0.015, 0.015, 0.78, 2},
            {0xE0CC, 0xE0CC, Size::stretch, H::cell, Align::center1, Align::start, s1, s01, s01, s1, 0.85, 2},
            {0xE0CD, 0xE0CD, Size::stretch, H::cell, Align::center1, Align::start, 0, 0, 0, 0, 0.865, 2},
            {0xE0CE, 0xE0CE, Size::fitCover1, H::cell, Align::center1, Align::start, 0, 0, 0, 0, 0, 2},
            {0xE0D0, 0xE0D1, Size::fitCover1, H::cell, Align::center1, Align::start, 0, 0, 0, 0, 0, 2},
            {0xE0D2, 0xE0D2, Size::stretch, H::cell, Align::center1, Align::start, s1, s01, s01, s1, 0.7, 1},
            {0xE0D4, 0xE0D4, Size::stretch, H::cell, Align::center1, Align::end, s1, s01, s01, s1, 0.7, 1},
            {0xE0D6, 0xE0D6, Size::stretch, H::cell, Align::center1, Align::start, s1, s25, s25, s1, 0.7, 1},
            {0xE0D7, 0xE0D7, Size::stretch, H::cell, Align::center1, Align::end, s1, s25, s25, s1, 0.7, 1},
            {0xEE00, 0xEE00, Size::stretch, H::cell, Align::center1, Align::end, s1, s25, s25, s1, 0, 1,
             0.8681172291296625, 0.8626692456479691, 0.1314387211367673, 0.0686653771760155},
            {0xEE03, 0xEE03, Size::stretch, H::cell, Align::center1, Align::end, s1, s25, s25, s1, 0, 1,
             0.8681172291296625, 0.8626692456479691, 0.1314387211367673, 0.0686653771760155},
            {0xEE01, 0xEE01, Size::stretch, H::cell, Align::center1, Align::center1, s1, s05, s05, s1, 0, 1, 1,
             0.8626692456479691, 0, 0.0686653771760155},
            {0xEE04, 0xEE04, Size::stretch, H::cell, Align::center1, Align::center1, s1, s05, s05, s1, 0, 1, 1,
             0.8626692456479691, 0, 0.0686653771760155},
            {0xEE02, 0xEE02, Size::stretch, H::cell, Align::center1, Align::start, s1, s25, s25, s1, 0, 1,
             0.8685612788632326, 0.8626692456479691, 0, 0.0686653771760155},
            {0xEE05, 0xEE05, Size::stretch, H::cell, Align::center1, Align::start, s1, s25, s25, s1, 0, 1,
             0.8685612788632326, 0.8626692456479691, 0, 0.0686653771760155},
            {0xEE06, 0xEE06, Size::cover, H::cell, Align::center1, Align::center1, 0.015, 0.015, 0.015, 0.015, 0, 1,
             0.7059415911379657, 0.2234524408656266, 0.1470292044310171, 0.7765475591343735},
            {0xEE07, 0xEE07, Size::cover, H::cell, Align::center1, Align::center1, 0.015, 0.015, 0.015, 0.015, 0, 1, 0.5,
             0.7498741821841973, 0.5, 0.2501258178158027},
            {0xEE08, 0xEE08, Size::cover, H::cell, Align::center1, Align::center1, 0.015, 0.015, 0.015, 0.015, 0, 1,
             0.6299093655589124, 0.8535480624056366, 0.3700906344410876, 0},
            {0xEE09, 0xEE09, Size::cover, H::cell, Align::center1, Align::center1, 0.015, 0.015, 0.015, 0.015, 0, 1, 1,
             0.4997483643683945, 0, 0},
            {0xEE0A, 0xEE0A, Size::cover, H::cell, Align::center1, Align::center1, 0.015, 0.015, 0.015, 0.015, 0, 1,
             0.6299093655589124, 0.8535480624056366, 0, 0},
            {0xEE0B, 0xEE0B, Size::cover, H::cell, Align::center1, Align::center1, 0.015, 0.015, 0.015, 0.015, 0, 1, 0.5,
             0.7498741821841973, 0, 0.2501258178158027},
            {0xF0DC, 0xF0DC, Size::fitCover1, H::icon, Align::none, Align::center1, 0, 0, 0, 0, 0, 2},
            {0xF0DD, 0xF0DD, Size::fitCover1, H::icon, Align::none, Align::center1, 0, 0, 0, 0, 0, 2, 1,
             0.427536231884058, 0, 0.001207729468599},
            {0xF0DE, 0xF0DE, Size::fitCover1, H::icon, Align::none, Align::center1, 0, 0, 0, 0, 0, 2, 1,
             0.428743961352657, 0, 0.571256038647343},
        };
        for (const Rule& r : rules) {
            Constraint c;
            c.size = r.size;
            c.height = r.height;
            c.alignVertical = r.v;
            c.alignHorizontal = r.h;
            c.padTop = r.top, c.padLeft = r.left, c.padRight = r.right, c.padBottom = r.bottom;
            // Left unset for 0, because a real ratio of 0 would scale the width to nothing.
            if (r.ratio > 0) c.maxXYRatio = r.ratio;
            c.maxConstraintWidth = r.maxWidth;
            c.relativeWidth = r.rw, c.relativeHeight = r.rh, c.relativeX = r.rx, c.relativeY = r.ry;
            set(r.a, r.b, c);
        }
        // The map iterates in ascending order of first, so ranges comes out sorted.
        for (auto& [first, rest] : byFirst)
            ranges.push_back({first, rest.first, rest.second});
    }
};

const Table& table() {
    static const Table t; // built once, thread-safe
    return t;
}
} // namespace

std::optional<std::uint16_t> constraintIndex(char32_t cp) {
    const auto& r = table().ranges;
    // Signed bounds let hi reach -1, which ends the loop for a code point below the first range.
    // One in a gap, such as 2631, lies above one range and below the next, so the bounds cross and
    // nothing is returned.
    int lo = 0, hi = static_cast<int>(r.size()) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (cp < r[static_cast<std::size_t>(mid)].first)
            hi = mid - 1;
        else if (cp <= r[static_cast<std::size_t>(mid)].last)
            return r[static_cast<std::size_t>(mid)].index;
        else
            lo = mid + 1;
    }
    return std::nullopt;
}

// at() throws std::out_of_range for an index the table does not have. The reference points into
// the static table, so callers can keep it while the program runs.
const Constraint& constraint(std::uint16_t index) { return table().constraints.at(index); }

} // namespace nerd_font
} // namespace orvane::canvas
