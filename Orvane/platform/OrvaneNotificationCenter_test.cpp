/*
 * Checks matching by name, the empty name that hears everything, and removal in the middle of a
 * delivery.
 */
#include "platform/OrvaneNotificationCenter.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(OrvaneNotificationCenter, DeliversByNameAndSurvivesRemovalDuringDelivery) {
    std::vector<std::string> seen;
    OrvaneObservation all("", [&](const OrvaneNotification& n) { seen.push_back("all:" + n.name); });
    // Declared before first so that its lambda can capture it, but registered after it, so it is
    // still waiting its turn when first resets it.
    OrvaneObservation second;
    OrvaneObservation first("orvane.tabActivated", [&](const OrvaneNotification& n) {
        seen.push_back("first:" + n.userInfo.value("tabID", ""));
        second.reset(); // removed before its turn: must not run
    });
    second = OrvaneObservation("orvane.tabActivated", [&](const OrvaneNotification&) { seen.push_back("second"); });

    OrvaneNotificationCenter::shared().post("orvane.tabActivated", {}, {{"tabID", "t1"}});
    // Only the empty-name observer matches this one.
    OrvaneNotificationCenter::shared().post("orvane.other", std::string("/tmp"));
    EXPECT_EQ(seen, (std::vector<std::string>{"all:orvane.tabActivated", "first:t1", "all:orvane.other"}));
}
