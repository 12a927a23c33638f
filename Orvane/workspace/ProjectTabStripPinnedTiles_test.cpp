/*
 * Checks the sizing of pinned tile rows and the wording of tile tooltips. The layout tests are
 * pure arithmetic on the default spacing and tile sizes, so changing a default means reworking
 * their expected numbers.
 */
#include "workspace/ProjectTabStripPinnedTiles.h"

#include "workspace/ProjectTab.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(PinnedTilesLayout, TilesPerRow) {
    PinnedTilesLayout layout;
    struct Case { double width; int perRow; };
    // 120: three would be narrower than the minimum; 108: one would be wider than the maximum;
    // 1200 and 30: no count fits, so the fallback divides by the narrowest tile.
    for (auto c : {Case{160, 3}, Case{200, 3}, Case{240, 4}, Case{120, 2}, Case{108, 2}, Case{1200, 25}, Case{30, 1}})
        EXPECT_EQ(layout.tilesPerRow(c.width), c.perRow) << c.width;
}

TEST(PinnedTilesLayout, RowsSpanTheWidth) {
    PinnedTilesLayout layout;
    auto f = layout.frames(160, 5);
    ASSERT_EQ(f.size(), 5u);
    // Three tiles share 160 less two 8-point gaps: 144 / 3 = 48. The short second row divides its
    // own width, (160 - 8) / 2 = 76, and starts at 46 + 8 = 54. Two rows and one gap make the
    // height 46 * 2 + 8 = 100.
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(f[i].width, 48) << i;
    EXPECT_DOUBLE_EQ(f[2].x + f[2].width, 160);
    EXPECT_DOUBLE_EQ(f[3].width, 76);
    EXPECT_DOUBLE_EQ(f[3].y, 54);
    EXPECT_DOUBLE_EQ(f[4].x + f[4].width, 160);
    EXPECT_EQ(layout.size(160, 5), (std::pair<double, double>{160, 100}));
    EXPECT_EQ(layout.size(160, 0), (std::pair<double, double>{0, 0}));
    EXPECT_EQ(layout.size(0, 3), (std::pair<double, double>{0, 0}));
    EXPECT_TRUE(layout.frames(0, 3).empty());
}

TEST(PinnedTilesLayout, Tooltips) {
    auto tab = ProjectTab::makeWebBrowser("Docs");
    EXPECT_EQ(dormantTooltip(*tab), std::nullopt);
    EXPECT_EQ(pinnedTileTooltip(*tab), "Docs");
    tab->isFrozen = true;
    EXPECT_EQ(pinnedTileTooltip(*tab), "Docs, deactivated, click to wake");
    tab->hibernation = TabHibernation::frozen;
    EXPECT_EQ(pinnedTileTooltip(*tab), "Docs, frozen");
    tab->hibernation = TabHibernation::paused;
    EXPECT_EQ(dormantTooltip(*tab), "Docs, paused");
}
