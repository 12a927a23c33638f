/*
 * Checks encoding and decoding against fixed pairs covering each remainder of three, and that
 * malformed text is refused.
 */
#include "Base64.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(Base64, RoundTripsKnownVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
        {std::string("\x00\x01", 2), "AAE="},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Base64::encode(plain), encoded);
        EXPECT_EQ(Base64::decodeToString(encoded), plain);
    }
}

// Covers a wrong length, padding too early in a group, and padding before the last group.
TEST(Base64, RefusesMalformedText) {
    for (const char* bad : {"Zg=", "Z===", "Zm9v!", "=Zm9", "Zg==Zg==", "Zm 9v"}) {
        EXPECT_FALSE(Base64::decode(bad).has_value()) << bad;
    }
}
