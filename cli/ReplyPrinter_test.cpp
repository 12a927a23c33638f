/*
 * Checks prettyResult against the slower route of parsing the frame and dumping its result, then
 * checks which frames it must refuse. Expected texts come mostly from viaValue, so a change in how
 * dump() prints moves both sides together.
 */
#include "ReplyPrinter.h"

#include "JSONValue.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// What the tool printed before: the whole reply read, its result indented by two.
std::string viaValue(const std::string& frame) { return JSONValue::parse(frame)["result"].dump(2); }

TEST(ReplyPrinter, PrintsTheResultExactlyAsTheValueWouldPrint) {
    const char* results[] = {
        R"([])",
        R"({})",
        R"(null)",
        R"("plain")",
        R"(-42)",
        R"(18446744073709551615)",
        R"(0.1)",
        R"(1.0)",
        R"(1e300)",
        R"([[],{},[[]],{"a":{}}])",
        R"({"a":"x","b":[1,2,{"c":null,"d":[true,false]}]})",
        R"({"s":"tab\tquote\" back\\ nl\n ctl\u0001 del\u007f é 😀 \u2028"})",
        R"([{"id":"7C3E","neighbors":{"right":"A3AE"},"panes":[{"cwd":"/tmp"}]},{"id":"8D"}])",
        // Written otherwise than the workspace writes: still printed as the value prints.
        R"([ "a\/b" , "\u00E9\u0041" , -0 , 123456789012345678901 , 1E5 , 2.50 , "\u0009" ])",
        R"({ "k\u0041" : { "x" : [ ] } , "l" : "" })",
    };
    // Each sample is wrapped as the last member of a reply. The ASSERT stops the test before an
    // empty optional is dereferenced.
    for (const char* r : results) {
        std::string frame = std::string(R"({"id":2,"jsonrpc":"2.0","result":)") + r + "}";
        auto got = prettyResult(frame);
        ASSERT_TRUE(got) << r;
        EXPECT_EQ(*got, viaValue(frame)) << r;
    }
    // A missing result prints as null, and an error that is null does not count as one.
    EXPECT_EQ(prettyResult(R"({"id":1,"jsonrpc":"2.0"})"), "null");
    EXPECT_EQ(prettyResult(R"({"error":null,"id":1,"result":[1]})"), "[\n  1\n]");
}

TEST(ReplyPrinter, LeavesErrorsAndBadFramesToTheOrdinaryReading) {
    // In order: an error object, falling keys, a repeated key, a text error beside a result, a
    // reply that is no object, a cut-off array, invalid UTF-8 and deep nesting. The last holds
    // only while kMaxJSONDepth is below 300.
    for (std::string frame : {std::string(R"({"error":{"code":-2,"message":"gone"},"id":1})"),
                              std::string(R"({"result":{"b":1,"a":2}})"), std::string(R"({"result":{"a":1,"a":2}})"),
                              std::string(R"({"id":1,"error":"odd","result":[]})"), std::string("[1]"),
                              std::string(R"({"result":[1,)"), std::string("{\"result\":\"\xff\"}"),
                              std::string(R"({"result":)") + std::string(300, '[') + std::string(300, ']') + "}"})
        EXPECT_FALSE(prettyResult(frame)) << frame.substr(0, 60);
}

} // namespace
