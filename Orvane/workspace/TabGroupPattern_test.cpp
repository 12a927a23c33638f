/*
 * Checks which pattern a colour text selects, where the shapes of a pattern lie, which letter icon
 * names are accepted and how a space's colour tints a background. The expected numbers are worked
 * out by hand from the step and the surface size, so a change to spacing or to the order of the
 * patterns shows up here.
 */
#include "workspace/TabGroupPattern.h"

#include <gtest/gtest.h>

using namespace orvane;
using P = TabGroupPattern;

TEST(TabGroupPattern, AColourTextSelectsItsPattern) {
    struct Case {
        const char* hex;
        P want;
    };
    // Texts outside the palette pin the hash: "none" is not a keyword but hashes to 3387192, which
    // 12 divides evenly, so it gets pattern 1, horizontal.
    for (auto c : std::vector<Case>{{"label", P::none},      {"LaBeL", P::none},       {"#FF3B30", P::diagonal},
                                    {"#ff3b30", P::diagonal}, {"#A2845E", P::plus},     {"", P::horizontal},
                                    {"none", P::horizontal},  {"abc", P::dots},         {"#000000", P::plus},
                                    {"#FFFFFF", P::plus},     {"#5856D6", P::dashes}})
        EXPECT_EQ(TabGroupPatterns::forHex(c.hex), c.want) << c.hex;
}

TEST(TabGroupPattern, LinesAndDotsLieWhereTheStepPutsThem) {
    auto lines = [](double h) {
        std::vector<double> ys;
        for (auto& s : TabGroupPatterns::shapes(P::horizontal, 20, h, 7)) ys.push_back(s.points[0].second);
        return ys;
    };
    // The first line lies half a step in, at 3.5, and the next would be at 10.5, past a height of
    // 7.
    EXPECT_EQ(lines(7), (std::vector<double>{3.5}));
    // A line exactly on the far edge still counts.
    EXPECT_EQ(lines(10.5), (std::vector<double>{3.5, 10.5}));
    EXPECT_TRUE(TabGroupPatterns::shapes(P::none, 20, 20, 7).empty());
    // Every second row of offset dots starts a half step later; of dashes a whole step.
    auto offset = TabGroupPatterns::shapes(P::offsetDots, 14, 14, 7);
    ASSERT_EQ(offset.size(), 4u); // x 3.5 and 10.5, then 7 and 14
    EXPECT_DOUBLE_EQ(offset[0].cx, 3.5);
    EXPECT_DOUBLE_EQ(offset[2].cx, 7);
    EXPECT_DOUBLE_EQ(offset[2].cy, 10.5);
    auto dashes = TabGroupPatterns::shapes(P::dashes, 14, 14, 7);
    ASSERT_EQ(dashes.size(), 3u); // x 0 and 14, then 7
    EXPECT_DOUBLE_EQ(dashes[0].points[0].first, 0);
    EXPECT_DOUBLE_EQ(dashes[2].points[0].first, 7);
    EXPECT_DOUBLE_EQ(dashes[2].points[1].first, 14);
    EXPECT_TRUE(TabGroupPatterns::isFilled(P::dots));
    EXPECT_FALSE(TabGroupPatterns::isFilled(P::rings));
}

#include "workspace/TabGroupIconLetters.h"

TEST(LetterCatalog, KnowsLetterIconsByTheirNames) {
    EXPECT_EQ(LetterCatalog::characters().size(), 36u);
    for (auto name : {"a.circle", "z.square.fill", "7.square", "0.circle.fill"})
        EXPECT_TRUE(LetterCatalog::contains(name)) << name;
    // These fail for different reasons: a capital letter, an unknown suffix "circle.badge", no
    // dot, two characters before the dot, or an empty half.
    for (auto name : {"A.circle", "a.circle.badge", "circle", "ab.circle", "a.", ".circle", "star"})
        EXPECT_FALSE(LetterCatalog::contains(name)) << name;
}

#include "workspace/SpacePlane.h"

TEST(SpacePlane, ATintIsTheSpaceColourBlendedFaintlyOverTheBackground) {
    SpacePlane::RGB white{1, 1, 1}, red{1, 0, 0};
    auto light = SpacePlane::blend(white, red, SpacePlane::amount(false));
    // Red has no green, so a linear mix with white leaves 0.88 at an amount of 0.12; the 0.84
    // below matches 0.16.
    EXPECT_DOUBLE_EQ(light.green, 0.88);
    EXPECT_DOUBLE_EQ(SpacePlane::blend(white, red, SpacePlane::amount(true)).blue, 0.84);
    EXPECT_FALSE(SpacePlane::tintColor("label"));
    EXPECT_FALSE(SpacePlane::tintColor("LABEL"));
    // Asserted, not just expected, because the next line dereferences the result.
    ASSERT_TRUE(SpacePlane::tintColor("#FF3B30"));
    EXPECT_NEAR(SpacePlane::tintColor("#FF3B30")->green, 0x3B / 255.0, 1e-9);
    EXPECT_TRUE(SpacePlane::tintColor("not a colour")); // the accent colour
}
