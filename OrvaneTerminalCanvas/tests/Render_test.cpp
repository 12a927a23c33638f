#include "render/GlyphAtlas.h"
#include "render/Sprites.h"

#include <gtest/gtest.h>

using namespace orvane::canvas;

namespace {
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
