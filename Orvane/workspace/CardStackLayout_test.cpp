#include "workspace/CardStackLayout.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane;
using Frame = CardStackLayout::Frame;

TEST(CardStackLayoutTest, FractionsAreClampedToEachCardsMinimum) {
    // 800 high: 780 available; "notes" locks at 180, the rest shares 600 in the ratio 390 : 234.
    auto frames = CardStackLayout::applyFractions({"file", "git", "notes"}, {0.5, 0.3, 0.2}, 800);
    EXPECT_EQ(frames, (std::vector<Frame>{{0, 375}, {385, 225}, {620, 180}}));
    // Too small for the minimums: all scaled by the same factor, no clamping passes.
    auto tight = CardStackLayout::applyFractions({"file", "git"}, {0.9, 0.1}, 310);
    EXPECT_EQ(tight, (std::vector<Frame>{{0, std::round(300 * 240.0 / 430)}, {std::round(300 * 240.0 / 430) + 10, std::round(300 * 190.0 / 430)}}));
    EXPECT_TRUE(CardStackLayout::applyFractions({"file"}, {1.0, 0.5}, 800).empty());
    EXPECT_TRUE(CardStackLayout::applyFractions({"file", "git"}, {0.5, 0.5}, 10).empty());
}

TEST(CardStackLayoutTest, MinimumsByKindAndCommittedFractions) {
    EXPECT_EQ(CardStackLayout::cardMinPx("issues", 1000), 260);
    EXPECT_DOUBLE_EQ(CardStackLayout::cardMinPx("issues", 1200), 288) << "grows with a tall column";
    EXPECT_EQ(CardStackLayout::cardMinPx("plugin.weather", 100), 110);
    // Each fraction at least 0.12; a move of 0.001 or less keeps the stored value.
    auto f = CardStackLayout::commitFractions({50, 385.4, 324.5}, {0.2, 0.5, 0.42}, 790);
    EXPECT_DOUBLE_EQ(f[0], 0.12);
    EXPECT_DOUBLE_EQ(f[1], 0.5);
    EXPECT_DOUBLE_EQ(f[2], 324.5 / 770);
    // A divider moves only between its two cards' minimums.
    auto [lo, hi] = CardStackLayout::dividerLimits({"file", "git", "notes"}, {375, 225, 180}, 0, 800);
    EXPECT_EQ(lo, 240);
    EXPECT_EQ(hi, 375 + 225 + 10 - 10 - 190);
}
