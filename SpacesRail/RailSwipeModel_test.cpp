#include "RailSwipeModel.h"
#include "SwipingStrip.h"

#include <gtest/gtest.h>

#include <deque>

using namespace spacesrail;

TEST(RailSpring, SettlesAtTheResponseAndEndsWhenNearlyThere) {
    EXPECT_DOUBLE_EQ(RailSpring::remaining(0), 1);
    EXPECT_DOUBLE_EQ(RailSpring::remaining(-3), 1);
    auto at = RailSpring::step(0.28);
    ASSERT_TRUE(at);
    EXPECT_NEAR(at->done, 0.986, 0.001);
    EXPECT_TRUE(at->isLogicallyComplete);
    EXPECT_FALSE(RailSpring::step(0.27)->isLogicallyComplete);
    EXPECT_FALSE(RailSpring::step(0.5));
    EXPECT_TRUE(RailSpring::step(0.40));
    EXPECT_FALSE(RailSpring::step(0.42));
    EXPECT_EQ(RailSpring::velocity(0), 0);
    EXPECT_EQ(RailSpring::velocity(-1), 0);
    double peak = 1 / RailSpring::omega;
    EXPECT_NEAR(RailSpring::velocity(peak), 8.26, 0.01);
    EXPECT_LT(RailSpring::velocity(peak * 0.9), RailSpring::velocity(peak));
    EXPECT_LT(RailSpring::velocity(peak * 1.1), RailSpring::velocity(peak));
}

TEST(RailSwipeModel, AJumpIsInstantUntilTheNextTurnAndEveryAssignmentIsAnnounced) {
    RailSwipeModel model;
    std::deque<std::function<void()>> later;
    model.enqueue = [&](std::function<void()> f) { later.push_back(std::move(f)); };
    std::vector<std::pair<double, bool>> seen;
    auto token = model.subscribe([&](double p) { seen.emplace_back(p, model.animates()); });
    model.jump(2);
    EXPECT_TRUE(model.nextMoveIsInstant);
    model.setPosition(2);
    ASSERT_EQ(later.size(), 1u);
    later.front()();
    EXPECT_FALSE(model.nextMoveIsInstant);
    model.setPosition(1);
    EXPECT_EQ(seen, (std::vector<std::pair<double, bool>>{{2, false}, {2, false}, {1, true}}));
    model.unsubscribe(token);
    model.setPosition(0);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(model.width, 260);
}

TEST(RailSwipeCatcher, TracksClearlyHorizontalSwipesAndLetsOtherScrollsPass) {
    using P = RailSwipeCatcher::Phase;
    RailSwipeCatcher c;
    std::vector<double> deltas;
    int settles = 0;
    std::function<void()> pending;
    c.onDelta = [&](double dx) { deltas.push_back(dx); };
    c.onSettle = [&] { ++settles; };
    c.schedule = [&](double after, std::function<void()> f) {
        EXPECT_DOUBLE_EQ(after, 0.08);
        pending = std::move(f);
    };
    c.cancelScheduled = [&] { pending = nullptr; };

    // Mostly vertical, or tiny, scrolls reach the list below.
    EXPECT_FALSE(c.handle({P::began}));
    EXPECT_FALSE(c.handle({P::changed, false, true, 4, 3}));
    EXPECT_FALSE(c.handle({P::changed, false, true, 0.4, 0}));
    EXPECT_FALSE(c.handle({P::changed, true, true, 0, 9})); // momentum of a plain scroll
    EXPECT_FALSE(c.handle({P::ended}));
    // A swipe: once tracked every event of it is taken, even a vertical one.
    c.handle({P::began});
    EXPECT_TRUE(c.handle({P::changed, false, true, 6, 1}));
    EXPECT_TRUE(c.handle({P::changed, false, true, 0, 8}));
    EXPECT_FALSE(c.handle({P::changed, false, false, 5, 0})); // off the region: not this strip's
    // Its end counts outside the region too, and momentum after it is swallowed.
    EXPECT_TRUE(c.handle({P::ended, false, false}));
    EXPECT_EQ(settles, 1);
    EXPECT_TRUE(c.handle({P::changed, true, true, 20, 0}));
    EXPECT_EQ(deltas, (std::vector<double>{6, 0}));
    // A new gesture while a swipe is still tracked settles the old one first.
    c.handle({P::began});
    c.handle({P::changed, false, true, -3, 0});
    c.handle({P::began});
    EXPECT_EQ(settles, 2);
    EXPECT_FALSE(c.isTracking());
    // Phaseless wheel ticks settle a moment after the last one.
    EXPECT_TRUE(c.handle({P::none, false, true, -1, 0}));
    EXPECT_TRUE(c.handle({P::none, false, true, -1, 0}));
    ASSERT_TRUE(pending);
    pending();
    EXPECT_EQ(settles, 3);
    // Scrolls elsewhere never report.
    EXPECT_FALSE(c.handle({P::none, false, false, -5, 0}));
    EXPECT_EQ(deltas, (std::vector<double>{6, 0, -3, -1, -1}));
}

TEST(SwipingStrip, ShiftsByPositionOnWholeDevicePixels) {
    EXPECT_DOUBLE_EQ(SwipingStrip::shift(1.5, 260, 2), -390);
    EXPECT_DOUBLE_EQ(SwipingStrip::shift(0.001, 260, 1), -0.0);
    EXPECT_DOUBLE_EQ(SwipingStrip::shift(0.3333, 100, 2), -33.5);
    EXPECT_DOUBLE_EQ(SwipingStrip::shift(-0.2, 100, 1), 20);
}
