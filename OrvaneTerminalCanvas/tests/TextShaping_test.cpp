#include "render/GlyphAtlas.h"
#include "render/NerdFontConstraints.h"
#include "render/RowGlyphs.h"
#include "render/RunShaper.h"
#include "vt/VtCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

using namespace orvane::canvas;
namespace vt = orvane::vt;

namespace {

// A ligature font from the machine's fonts; nothing when fontconfig substitutes another.
std::unique_ptr<FontFace> openLigatureFont() {
    auto face = FontFace::open("JetBrains Mono", 16);
    if (face && face->fileName().find("JetBrains") == std::string::npos) return nullptr;
    return face;
}

// Ink of a cell as the shader samples it: the entry's picture shifted by its offset.
struct InkBox {
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1, pixels = 0;
};
InkBox cellInk(const GlyphAtlas& atlas, const AtlasEntry& e, int cellW, int cellH, int cells = 1) {
    InkBox b;
    for (int y = 0; y < cellH; ++y)
        for (int x = 0; x < cellW * cells; ++x) {
            int gx = x - e.offsetX, gy = y - e.offsetY;
            if (gx < 0 || gy < 0 || gx >= e.width || gy >= e.height) continue;
            if (atlas.pixels()[static_cast<std::size_t>((e.y + gy) * atlas.size() + e.x + gx)] < 128) continue;
            b.left = std::min(b.left, x), b.right = std::max(b.right, x);
            b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            ++b.pixels;
        }
    return b;
}

const vt::Row& rowOf(vt::Core& core, const std::string& text) {
    core.write(text);
    return core.viewRow(0);
}

} // namespace

TEST(CanvasShaper, LigatureOfAProgrammingFontIsDrawnAcrossItsCells) {
    auto mono = openLigatureFont();
    if (!mono) GTEST_SKIP() << "JetBrains Mono is not installed";
    RunShaper shaper(*mono);
    auto alone = shaper.shape(RunShaper::graphemes(U"="), 80, FontStyle::regular);
    auto pair = shaper.shape(RunShaper::graphemes(U"a=>b"), 80, FontStyle::regular);
    ASSERT_EQ(alone.size(), 1u);
    // The font substitutes the pair: the cells of "=>" no longer hold the plain "=" glyph.
    bool substituted = std::none_of(pair.begin(), pair.end(), [&](const ShapedGlyph& g) {
        return g.cellOffset == 1 && g.glyph == alone[0].glyph;
    });
    EXPECT_TRUE(substituted);

    GlyphAtlas atlas(*mono, 512);
    RowGlyphs rows(atlas);
    vt::Core core(20, 2, 0);
    auto glyphs = rows.build(rowOf(core, "a=>b"), 20);
    const int w = mono->metrics().width, h = mono->metrics().height;
    // Both cells sample one picture, each its own half, and the arrow's ink runs across the edge.
    EXPECT_EQ(glyphs[1].x, glyphs[2].x);
    EXPECT_EQ(glyphs[1].y, glyphs[2].y);
    EXPECT_EQ(glyphs[2].offsetX, glyphs[1].offsetX - w);
    auto left = cellInk(atlas, glyphs[1], w, h), right = cellInk(atlas, glyphs[2], w, h);
    EXPECT_EQ(left.right, w - 1);
    EXPECT_EQ(right.left, 0);
    // Letters outside the ligature keep pictures of their own.
    EXPECT_NE(glyphs[0].x, glyphs[1].x);
}

TEST(CanvasShaper, CombiningMarksAreShapedIntoTheirBaseCell) {
    auto mono = FontFace::open("monospace", 16);
    ASSERT_TRUE(mono);
    auto g = RunShaper::graphemes(U"e\u0301x\u4e2d!");
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].scalars, U"e\u0301");
    EXPECT_EQ(g[1].cell, 1);
    EXPECT_EQ(g[2].width, 2);
    EXPECT_EQ(g[3].cell, 4);

    GlyphAtlas atlas(*mono, 512);
    RowGlyphs rows(atlas);
    const int w = mono->metrics().width, h = mono->metrics().height;
    vt::Core plain(10, 2, 0), marked(10, 2, 0);
    auto e = rows.build(rowOf(plain, "e"), 10)[0];
    auto accented = rows.build(rowOf(marked, "e\xcc\x81"), 10)[0]; // e + U+0301
    auto base = cellInk(atlas, e, w, h), withMark = cellInk(atlas, accented, w, h);
    // The accent adds ink above the letter, inside the same cell.
    EXPECT_LT(withMark.top, base.top - 1);
    EXPECT_GT(withMark.pixels, base.pixels);
    EXPECT_EQ(withMark.bottom, base.bottom);
}

TEST(CanvasShaper, RunsAreCachedRelativeToTheirFirstCell) {
    auto mono = FontFace::open("monospace", 16);
    ASSERT_TRUE(mono);
    RunShaper shaper(*mono);
    auto text = RunShaper::graphemes(U"hello");
    auto at0 = shaper.shape(text, 80, FontStyle::regular);
    for (auto& g : text)
        g.cell += 40;
    auto at40 = shaper.shape(text, 80, FontStyle::regular);
    EXPECT_EQ(shaper.shapedRuns(), 1u);
    EXPECT_EQ(shaper.cachedRuns(), 1u);
    ASSERT_EQ(at0.size(), at40.size());
    for (std::size_t i = 0; i < at0.size(); ++i) {
        EXPECT_EQ(at40[i].cellOffset, at0[i].cellOffset + 40);
        EXPECT_EQ(at40[i].glyph, at0[i].glyph);
    }
    // Past the limit the cache starts over, so the first run is shaped again.
    for (std::size_t i = 0; i < RunShaper::kCacheLimit; ++i)
    {
        std::string n = "run " + std::to_string(i);
        shaper.shape(RunShaper::graphemes(std::u32string(n.begin(), n.end())), 80, FontStyle::regular);
    }
    auto before = shaper.shapedRuns();
    shaper.shape(RunShaper::graphemes(U"hello"), 80, FontStyle::regular);
    EXPECT_EQ(shaper.shapedRuns(), before + 1);
}

TEST(CanvasShaper, SpritesSplitRunsAndRowsAreCutAtTheirEnd) {
    auto mono = FontFace::open("monospace", 16);
    ASSERT_TRUE(mono);
    RunShaper shaper(*mono);
    auto glyphs = shaper.shape(RunShaper::graphemes(U"ab\uE0B0ab"), 80, FontStyle::regular);
    EXPECT_EQ(shaper.shapedRuns(), 1u); // the same text on both sides: one shape, one hit
    EXPECT_EQ(shaper.cachedRuns(), 1u);
    EXPECT_TRUE(std::none_of(glyphs.begin(), glyphs.end(), [](const ShapedGlyph& g) { return g.cellOffset == 2; }));
    EXPECT_EQ(glyphs.size(), 4u);
    // A wide character that overhangs the row is cut; one past it gives nothing.
    auto cut = shaper.shape(RunShaper::graphemes(U"a\u4e2db"), 2, FontStyle::regular);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].cellSpan, 1);
    // A scalar no installed font has is drawn as U+FFFD.
    auto missing = shaper.shape(RunShaper::graphemes(U"\U0010FFFD"), 80, FontStyle::regular);
    auto replacement = shaper.shape(RunShaper::graphemes(U"\uFFFD"), 80, FontStyle::regular);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].glyph, replacement[0].glyph);
    EXPECT_NE(missing[0].glyph, 0u);
}

TEST(CanvasIconConstraints, TableRules) {
    using S = Constraint::Size;
    using A = Constraint::Align;
    auto rule = [](char32_t cp) {
        auto i = nerd_font::constraintIndex(cp);
        return i ? std::optional<Constraint>(nerd_font::constraint(*i)) : std::nullopt;
    };
    auto e0a0 = rule(0xE0A0);
    ASSERT_TRUE(e0a0);
    EXPECT_EQ(e0a0->size, S::fitCover1);
    EXPECT_EQ(e0a0->height, Constraint::Height::cell);
    EXPECT_EQ(e0a0->alignHorizontal, A::center1);
    EXPECT_EQ(e0a0->maxConstraintWidth, 2);
    for (char32_t none : {char32_t(0xE0C9), char32_t('A'), char32_t(0xF1AF1), char32_t(0xE0A4)})
        EXPECT_FALSE(rule(none)) << std::hex << unsigned(none);
    Constraint icon = *rule(0xF0001);
    EXPECT_EQ(icon.size, S::fitCover1);
    EXPECT_EQ(icon.height, Constraint::Height::icon);
    EXPECT_EQ(*rule(0xF1AF0), icon);
    EXPECT_EQ(*rule(0xE301), icon);
    // Members of a scale group keep their box inside the group's.
    EXPECT_DOUBLE_EQ(rule(0xF444)->relativeX, 0.25);
    EXPECT_DOUBLE_EQ(rule(0xE300)->relativeHeight, 0.8984375);
    EXPECT_EQ(rule(0xE0B4)->maxXYRatio, 0.59);
}

TEST(CanvasIconConstraints, ScalingAndPlacement) {
    CellMetrics m;
    m.width = 10, m.height = 20, m.baseline = 15;
    m.faceWidth = 10, m.faceHeight = 20, m.faceY = 0, m.iconHeight = 20, m.iconHeightSingle = 14;
    GlyphSize small{4, 6, 1, 3};
    auto same = Constraint::make(GlyphConstraint::none).constrain(small, m, 1);
    EXPECT_EQ(same.width, 4);
    EXPECT_EQ(same.x, 1);
    // Fit never enlarges; it only pulls the box inside the face box.
    auto fit = Constraint::make(GlyphConstraint::fit).constrain({4, 6, 8, 3}, m, 1);
    EXPECT_DOUBLE_EQ(fit.width, 4);
    EXPECT_DOUBLE_EQ(fit.x, 6);
    // An emoji twice the face's width shrinks between the side margins and is centred.
    auto emoji = Constraint::make(GlyphConstraint::emoji).constrain({20, 10, 0, 0}, m, 1);
    EXPECT_NEAR(emoji.width, 9.5, 1e-9);
    EXPECT_NEAR(emoji.x, 0.25, 1e-9);
    EXPECT_NEAR(emoji.y + emoji.height / 2, 10, 1e-9);
    // A small icon allowed two cells is no bigger than in one.
    Constraint icon = nerd_font::constraint(*nerd_font::constraintIndex(0xF0001));
    auto one = icon.constrain(small, m, 1), two = icon.constrain(small, m, 2);
    EXPECT_NEAR(one.height, 14, 1e-9);
    EXPECT_NEAR(two.height, one.height, 1e-9);
    EXPECT_NEAR(one.x + one.width / 2, 5, 1e-9); // centred on the first cell
    // A stretch rule in a wide cell uses one cell even when two are allowed.
    CellMetrics wide = m;
    wide.width = 20, wide.faceWidth = 20;
    Constraint stretch = nerd_font::constraint(*nerd_font::constraintIndex(0xE0C4));
    EXPECT_LE(stretch.constrain(small, wide, 2).width, 20);
    // A group wider than one cell, centred on the first, keeps to the left margin.
    auto big = icon.constrain({30, 10, 0, 0}, m, 2);
    EXPECT_GE(big.x, 0);
}

// An icon from an installed font (U+2665, a heart) lands in its cell at the icon height.
TEST(CanvasIconConstraints, IconGlyphIsSizedIntoItsCell) {
    auto mono = FontFace::open("monospace", 16);
    ASSERT_TRUE(mono);
    if (mono->faceFor(0x2665, false) < 0) GTEST_SKIP() << "no installed font has U+2665";
    const CellMetrics& m = mono->metrics();
    GlyphAtlas atlas(*mono, 512);
    RowGlyphs rows(atlas);
    vt::Core core(10, 2, 0);
    // Followed by text it keeps to one cell: as large as the cell's width or the icon height
    // allows, centred.
    auto glyphs = rows.build(rowOf(core, "\xe2\x99\xa5x"), 10);
    auto ink = cellInk(atlas, glyphs[0], m.width, m.height);
    ASSERT_GT(ink.pixels, 0);
    int width = ink.right - ink.left + 1, height = ink.bottom - ink.top + 1;
    EXPECT_TRUE(std::abs(height - m.iconHeightSingle) <= 2 || std::abs(width - m.faceWidth) <= 2) << width << "x" << height;
    EXPECT_NEAR((ink.left + ink.right + 1) / 2.0, m.width / 2.0, 1.5);
    EXPECT_NEAR((ink.top + ink.bottom + 1) / 2.0, m.height - m.faceY - m.faceHeight / 2, 2.0);
    // Followed by a blank it may grow into the next cell, up to the one-cell icon height.
    vt::Core spaced(10, 2, 0);
    auto two = rows.build(rowOf(spaced, "\xe2\x99\xa5 x"), 10);
    auto grown = cellInk(atlas, two[0], m.width, m.height, 2);
    EXPECT_NEAR(grown.bottom - grown.top + 1, m.iconHeightSingle, 2.0);
    EXPECT_GE(grown.bottom - grown.top, ink.bottom - ink.top);
    EXPECT_EQ(two[1].x, two[0].x); // the blank cell samples the icon's second half
    EXPECT_EQ(two[1].offsetX, two[0].offsetX - m.width);
}
