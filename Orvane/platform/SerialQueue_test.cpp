/*
 * Covers job order, delayed and cancelled jobs, and the abort when a queue waits on itself.
 */
#include "platform/SerialQueue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <vector>

using namespace orvane;

TEST(SerialQueue, RunsInOrderOnOneThreadAndSyncReturnsValues) {
    SerialQueue q("orvane.test");
    std::vector<int> order;
    // order needs no lock: only the worker appends, and syncResult returns after the hundred
    // earlier jobs, which orders the reads below after them.
    for (int i = 0; i < 100; ++i) q.async([&, i] { order.push_back(i); });
    int size = q.syncResult([&] {
        EXPECT_TRUE(q.isCurrent());
        return static_cast<int>(order.size());
    });
    EXPECT_EQ(size, 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(q.isCurrent());
}

TEST(SerialQueue, DelayedJobsRunWhenDueUnlessCancelled) {
    SerialQueue q("orvane.test");
    std::atomic<int> ran{0};
    std::vector<int> order;
    // Queued in reverse of their deadlines, so the expected 1, 2 proves sorting by due time; the
    // cancelled job falls between them and would give 1, 99, 2.
    q.after(0.05, [&] { order.push_back(2); ran++; });
    q.after(0.01, [&] { order.push_back(1); ran++; });
    auto dropped = q.after(0.02, [&] { order.push_back(99); ran++; });
    dropped.cancel();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (ran < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // An empty job as a barrier: once it has run, the jobs before it have returned.
    q.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(SerialQueueDeathTest, SyncOnOwnQueueAborts) {
    // This style re-executes the test binary for the child instead of continuing from a bare fork,
    // which suits a test that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SerialQueue q("orvane.test");
            q.sync([&] { q.sync([] {}); });
        },
        "sync called on its own queue");
}
