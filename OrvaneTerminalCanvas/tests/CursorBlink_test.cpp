#include "view/CursorBlink.h"

#include <gtest/gtest.h>

using namespace orvane::canvas;
using namespace std::chrono_literals;

TEST(CursorBlink, FlipsEveryPeriodAndResetsBringItBack) {
    const auto t0 = CursorBlink::Clock::now();
    CursorBlink b;
    EXPECT_TRUE(b.visible());
    EXPECT_FALSE(b.tick(t0 + 1s)); // not blinking: nothing flips
    EXPECT_FALSE(b.setBlinking(true, t0));
    EXPECT_EQ(b.nextFlip(), t0 + 600ms);
    EXPECT_FALSE(b.tick(t0 + 599ms));
    EXPECT_TRUE(b.tick(t0 + 600ms));
    EXPECT_FALSE(b.visible());
    // A throttled reset right after an unthrottled one does nothing; 0.6 s later it lights the
    // cursor and pushes the next flip a whole period away.
    EXPECT_TRUE(b.reset(t0 + 700ms, false));
    EXPECT_TRUE(b.tick(t0 + 1300ms));
    EXPECT_FALSE(b.reset(t0 + 1000ms, true));
    EXPECT_FALSE(b.visible());
    EXPECT_TRUE(b.reset(t0 + 1300ms, true));
    EXPECT_TRUE(b.visible());
    EXPECT_EQ(b.nextFlip(), t0 + 1900ms);
    // Stopping (the pane hidden, or a steady cursor) leaves it visible.
    EXPECT_TRUE(b.tick(t0 + 1900ms));
    EXPECT_TRUE(b.setBlinking(false, t0 + 2s));
    EXPECT_TRUE(b.visible());
    EXPECT_FALSE(b.running());
}
