/*
 * Checks the nesting limit at its exact edge, inside strings and far beyond it. Every case is
 * given to both the scan and the parser, which must agree, so each text within the limit is also
 * valid JSON.
 */
#include "JSONValue.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {
// nested(3) is "[[[]]]", so the depth equals the first argument.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}
} // namespace

TEST(JSONDepthLimit, RefusesNestingPastTheLimitBeforeBuildingValues) {
    struct Case {
        const char* name;
        std::string text;
        bool parses;
    };
    std::string objects;
    for (std::size_t i = 0; i < kMaxJSONDepth + 1; ++i)
        objects += "{\"a\":";
    // The innermost value is 1, and one closer follows for each of the 257 openers.
    objects += "1" + std::string(kMaxJSONDepth + 1, '}');
    const Case cases[] = {
        {"arrays at the limit", nested(kMaxJSONDepth), true},
        {"arrays one past", nested(kMaxJSONDepth + 1), false},
        {"objects one past", objects, false},
        {"brackets inside strings do not count", "[\"" + nested(5000) + "\"]", true},
        {"an escaped quote does not end the string", "[\"\\\"" + nested(5000) + "\"]", true},
        {"hundreds of thousands of levels", "{\"x\":" + nested(200000) + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsonNestingWithinLimit(c.text), c.parses);
        EXPECT_EQ(parseJSON(c.text).has_value(), c.parses);
    }
    // Wide documents are fine however large.
    std::string wide = "[";
    // Each "[1]" closes before the next opens, so the depth never passes 2.
    for (int i = 0; i < 100000; ++i)
        wide += (i ? ",[1]" : "[1]");
    wide += "]";
    EXPECT_TRUE(parseJSON(wide).has_value());
}
