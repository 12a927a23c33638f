#include "render/GlyphAtlas.h"
#include "render/Sprites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace orvane::canvas;

namespace {
int lowEdge8(int n, int eighths) { return n - static_cast<int>(std::lround((8 - eighths) * n / 8.0)); }
int highEdge8(int n, int eighths) { return static_cast<int>(std::lround(eighths * n / 8.0)); }

int inked(const SpriteBitmap& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += b.at(x, y) > 0;
    return n;
}
} // namespace

TEST(CanvasSprites, LinesReachTheCellEdgesSoNeighboursJoin) {
    for (auto [w, h] : {std::pair{9, 18}, std::pair{7, 15}, std::pair{16, 33}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        auto horizontal = drawSprite(0x2500, w, h);
        EXPECT_GT(horizontal.at(0, h / 2), 0);
        EXPECT_GT(horizontal.at(w - 1, h / 2), 0);
        EXPECT_EQ(horizontal.at(w / 2, 0), 0);
        auto vertical = drawSprite(0x2502, w, h);
        EXPECT_GT(vertical.at(w / 2, 0), 0);
        EXPECT_GT(vertical.at(w / 2, h - 1), 0);
        auto corner = drawSprite(0x250C, w, h); // down and right
        EXPECT_GT(corner.at(w - 1, h / 2), 0);
        EXPECT_GT(corner.at(w / 2, h - 1), 0);
        EXPECT_EQ(corner.at(0, h / 2), 0);
        EXPECT_EQ(corner.at(w / 2, 0), 0);
        auto heavy = drawSprite(0x2501, w, h);
        EXPECT_GT(inked(heavy, 0, 0, w, h), inked(horizontal, 0, 0, w, h));
        auto cross = drawSprite(0x253C, w, h);
        EXPECT_GT(cross.at(0, h / 2) * cross.at(w - 1, h / 2) * cross.at(w / 2, 0) * cross.at(w / 2, h - 1), 0);
    }
}

TEST(CanvasSprites, BlocksBrailleAndPowerline) {
    const int w = 10, h = 20;
    EXPECT_EQ(inked(drawSprite(0x2588, w, h), 0, 0, w, h), w * h); // full block
    auto upper = drawSprite(0x2580, w, h);
    EXPECT_EQ(inked(upper, 0, 0, w, h / 2), w * h / 2);
    EXPECT_EQ(inked(upper, 0, h / 2, w, h), 0);
    auto lowerQuarter = drawSprite(0x2582, w, h);
    EXPECT_EQ(inked(lowerQuarter, 0, 0, w, h), w * 5);
    EXPECT_EQ(inked(drawSprite(0x2800, w, h), 0, 0, w, h), 0); // blank braille
    auto all = drawSprite(0x28FF, w, h);
    EXPECT_GT(inked(all, 0, 0, w / 2, h), 0);
    EXPECT_GT(inked(all, w / 2, 0, w, h), 0);
    auto dot1 = drawSprite(0x2801, w, h); // top-left dot only
    EXPECT_GT(inked(dot1, 0, 0, w / 2, h / 4), 0);
    EXPECT_EQ(inked(dot1, w / 2, 0, w, h), 0);
    EXPECT_EQ(inked(dot1, 0, h / 4, w, h), 0);
    auto arrow = drawSprite(0xE0B0, w, h); // solid right-pointing triangle
    EXPECT_GT(arrow.at(0, 0), 0);
    EXPECT_GT(arrow.at(w - 1, h / 2), 0);
    EXPECT_EQ(arrow.at(w - 1, 0), 0);
    EXPECT_FALSE(isSprite('A'));
    EXPECT_TRUE(isSprite(0x2592));
}

TEST(CanvasAtlas, GlyphsFromInstalledFontsAndFallbacks) {
    auto face = FontFace::open("monospace", 16);
    ASSERT_TRUE(face);
    auto m = face->metrics();
    EXPECT_GE(m.width, 7);
    EXPECT_GT(m.height, m.width);
    EXPECT_GT(m.baseline, m.height / 2);
    GlyphAtlas atlas(*face, 256);
    auto g = atlas.entry('g', false);
    EXPECT_GT(g.width, 0);
    EXPECT_GT(g.offsetY + g.height, m.baseline); // the descender goes below the baseline
    auto again = atlas.entry('g', false);
    EXPECT_EQ(again.x, g.x);
    EXPECT_EQ(atlas.entry(' ', false).width, 0);
    // A code point no installed font has is drawn as a box of its width, not left out.
    auto missing = atlas.entry(0x10fffd, false);
    EXPECT_EQ(missing.width, m.width - 2);
    EXPECT_GT(missing.height, 0);
    auto box = atlas.entry(0x2500, false);
    EXPECT_EQ(box.width, m.width); // sprites take the whole cell
    EXPECT_EQ(box.height, m.height);
    // A small atlas that fills up starts again under a new generation.
    auto before = atlas.generation();
    for (char32_t c = 0x21; c < 0x7f; ++c)
        atlas.entry(c, true);
    for (char32_t c = 0x2800; c < 0x2900; ++c)
        atlas.entry(c, false);
    EXPECT_GT(atlas.generation(), before);
    EXPECT_GT(atlas.entry('g', false).width, 0);
}

TEST(CanvasSprites, DashedRoundedDiagonalHalfAndDoubleLines) {
    const int w = 10, h = 20;
    auto edges = [&](char32_t cp) {
        auto b = drawSprite(cp, w, h);
        // Ink where the cell's up, right, down and left edges meet the centre lines.
        return std::string{b.at(w / 2, 0) ? 'U' : '-', b.at(w - 1, h / 2) ? 'R' : '-', b.at(w / 2, h - 1) ? 'D' : '-',
                           b.at(0, h / 2) ? 'L' : '-'};
    };
    struct Case {
        char32_t cp;
        const char* arms;
    };
    for (Case c : {Case{0x256D, "-RD-"}, Case{0x256E, "--DL"}, Case{0x256F, "U--L"}, Case{0x2570, "UR--"},
                   Case{0x2574, "---L"}, Case{0x2579, "U---"}, Case{0x257C, "-R-L"}, Case{0x2504, "---L"},
                   Case{0x250A, "U---"}})
        EXPECT_EQ(edges(c.cp), c.arms) << std::hex << static_cast<unsigned>(c.cp);
    // Dashes leave gaps along their line; a solid line does not.
    auto dashed = drawSprite(0x2504, w, h), solid = drawSprite(0x2500, w, h);
    EXPECT_LT(inked(dashed, 0, h / 2, w, h / 2 + 1), inked(solid, 0, h / 2, w, h / 2 + 1));
    // A rounded corner has no ink in the corner it turns away from.
    auto round = drawSprite(0x256D, w, h);
    EXPECT_EQ(inked(round, 0, 0, w / 3, h / 3), 0);
    // A cross of diagonals touches all four corners.
    auto x = drawSprite(0x2573, w, h);
    EXPECT_GT(x.at(0, 0) && x.at(w - 1, 0) && x.at(0, h - 1) && x.at(w - 1, h - 1), 0);
    // Double lines: two strokes with a gap between them; corners and crossings keep the gap.
    // Strokes crossing the left edge (column 0) and the top edge (row 0).
    auto strokesAt = [&](char32_t cp, bool leftEdge) {
        auto b = drawSprite(cp, w, h);
        int n = 0, len = leftEdge ? h : w;
        for (int i = 1; i < len; ++i)
            n += leftEdge ? (b.at(0, i) && !b.at(0, i - 1)) : (b.at(i, 0) && !b.at(i - 1, 0));
        return n;
    };
    EXPECT_EQ(strokesAt(0x2550, true), 2);  // ═
    EXPECT_EQ(strokesAt(0x256A, true), 2);  // ╪: double across,
    EXPECT_EQ(strokesAt(0x256A, false), 1); // single through
    EXPECT_EQ(strokesAt(0x2559, false), 2); // ╙: double up, single right
    for (char32_t cp : {0x2554, 0x256C, 0x2566, 0x2560})
        EXPECT_EQ(drawSprite(cp, w, h).at(w / 2, h / 2), 0) << std::hex << static_cast<unsigned>(cp);
    // Sextants: the first is the upper-left sixth alone; eighth bars sit at their eighth.
    auto sextant = drawSprite(0x1FB00, w, h);
    EXPECT_GT(inked(sextant, 0, 0, w / 2, h / 3), 0);
    EXPECT_EQ(inked(sextant, w / 2 + 1, 0, w, h) + inked(sextant, 0, h / 3 + 1, w, h), 0);
    auto lower = drawSprite(0x1FB3B, w, h); // the last: all but the upper-left
    EXPECT_EQ(inked(lower, 0, 0, w / 2 - 1, h / 3 - 1), 0);
    EXPECT_EQ(inked(lower, w / 2 + 1, 0, w, h), (w - w / 2 - 1) * h);
    auto bar = drawSprite(0x1FB70, w, h); // the second eighth from the left
    EXPECT_EQ(inked(bar, 0, 0, w, h), (highEdge8(w, 2) - lowEdge8(w, 1)) * h);
    EXPECT_GT(drawSprite(0xE0B4, w, h).at(0, h / 2), 0);     // round separator against the left
    EXPECT_EQ(drawSprite(0xE0B4, w, h).at(w - 1, 0), 0);
    EXPECT_GT(drawSprite(0xE0B8, w, h).at(0, h - 1), 0);     // lower-left triangle
    EXPECT_EQ(drawSprite(0xE0B8, w, h).at(w - 1, 0), 0);
    if (const char* keep = std::getenv("ORVANE_CANVAS_SHOTS")) {
        // A sheet of every box-drawing sprite, 16 to a row, to look at.
        const int cw = 14, ch = 28, cols = 16, count = 0x80;
        std::vector<std::uint8_t> sheet(static_cast<std::size_t>(cols * cw * (count / cols) * ch), 0);
        for (int i = 0; i < count; ++i) {
            auto b = drawSprite(0x2500 + i, cw, ch);
            for (int y = 0; y < ch; ++y)
                for (int xx = 0; xx < cw; ++xx)
                    sheet[static_cast<std::size_t>(((i / cols) * ch + y) * cols * cw + (i % cols) * cw + xx)] = b.at(xx, y);
        }
        std::FILE* f = std::fopen((std::string(keep) + "/box-sprites.pgm").c_str(), "wb");
        std::fprintf(f, "P5 %d %d 255\n", cols * cw, (count / cols) * ch);
        std::fwrite(sheet.data(), 1, sheet.size(), f);
        std::fclose(f);
    }
}
