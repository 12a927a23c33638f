/*
 * Checks that an identifier survives the trip through its text and its JSON form, and that
 * malformed text is refused by both readers.
 */
#include "OrvaneUUID.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvane;

TEST(OrvaneUUID, CanonicalTextRoundTripsAndRejectsBadForms) {
    auto id = UUID::random();
    auto text = id.uuidString();
    EXPECT_EQ(text.size(), 36u);
    // Index 14 opens the third group (8 + 1 + 4 + 1), where a random identifier carries its
    // version digit.
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(UUID::parse(text), id);
    auto lower = *UUID::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    EXPECT_EQ(lower.uuidString(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    for (const char* bad : {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c", "6ba7b810x9dad-11d1-80b4-00c04fd430c8",
                            "gba7b810-9dad-11d1-80b4-00c04fd430c8"})
        EXPECT_FALSE(UUID::parse(bad)) << bad;
    nlohmann::json j = id;
    EXPECT_EQ(j.get<UUID>(), id);
    EXPECT_THROW(nlohmann::json("nope").get<UUID>(), nlohmann::json::type_error);
}
