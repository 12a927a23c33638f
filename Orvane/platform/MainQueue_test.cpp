/*
 * Checks submission order, hops from another thread and cancellation by turning the real default
 * main context.
 */
#include "platform/MainLoopTestHelper.h"
#include "platform/MainQueue.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace orvane;

TEST(MainQueue, AsyncRunsLaterInOrderAndHopsFromOtherThreads) {
    std::vector<int> order;
    MainQueue::async([&] { order.push_back(1); });
    MainQueue::async([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty()); // never inline
    bool onMain = false;
    // The thread is joined before the loop turns, so job 3 is queued last and order is never
    // touched by two threads at once.
    std::thread([&] {
        EXPECT_FALSE(MainQueue::isCurrent());
        MainQueue::async([&] { onMain = MainQueue::isCurrent(); order.push_back(3); });
    }).join();
    ASSERT_TRUE(runMainLoopUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(onMain);
}

TEST(MainQueue, CancelledAfterNeverRuns) {
    int ran = 0;
    // Adding 1 or 10 shows which item ran: a final 1 means only the kept one.
    auto keep = MainQueue::after(0.02, [&] { ran += 1; });
    auto drop = MainQueue::after(0.02, [&] { ran += 10; });
    drop.cancel();
    ASSERT_TRUE(runMainLoopUntil([&] { return ran > 0; }));
    runMainLoopFor(0.05);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(drop.isCancelled());
}
