#include "view/GridThrottle.h"

#include <gtest/gtest.h>

using namespace orvane::canvas;
using namespace std::chrono_literals;

TEST(GridThrottle, BurstsOfSizeChangesResizeAtMostEveryTenthOfASecond) {
    const auto t0 = GridThrottle::Clock::now();
    GridThrottle g;
    // A lone change applies at once and leaves nothing to catch up.
    EXPECT_TRUE(g.sizeChanged(t0));
    EXPECT_FALSE(g.catchUpAt());
    // 5 ms later: throttled, with a trailing update 50 ms after it.
    EXPECT_FALSE(g.sizeChanged(t0 + 5ms));
    EXPECT_EQ(g.catchUpAt(), t0 + 55ms);
    // A drag keeps changing every 10 ms: the grid follows once the period has passed.
    int applied = 0;
    for (auto t = t0 + 15ms; t <= t0 + 305ms; t += 10ms)
        applied += g.sizeChanged(t);
    EXPECT_EQ(applied, 3); // at 105, 205 and 305 ms: a period after the burst began, then after each
    EXPECT_EQ(g.catchUpAt(), t0 + 355ms);
    // An interactive resize throttles even when the changes are far apart.
    g.cancel();
    EXPECT_FALSE(g.sizeChanged(t0 + 2s, true));
    // After a pause the next change is alone again and applies at once.
    EXPECT_TRUE(g.sizeChanged(t0 + 3s));
    EXPECT_FALSE(g.catchUpAt());
}
