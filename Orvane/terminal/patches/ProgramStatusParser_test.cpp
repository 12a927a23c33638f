/*
 * Checks the verdicts of the program-status parser through its public functions. One test runs a
 * table of payloads and compares either the accepted state and the untouched body, or the error.
 * The other covers the query, its reply with both terminators, and the longest payload that is
 * still accepted.
 */
#include "terminal/patches/ProgramStatusParser.h"

#include "Base64.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::ProgramStatus;

namespace {

// A row sets accepted or error. When accepted is empty, error must be set, because the loop
// dereferences it.
struct Case {
    std::string payload;
    std::optional<State> accepted; // none: rejected
    std::optional<Error> error;
};

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

} // namespace

TEST(ProgramStatusParser, JudgesReportsStrictly) {
    // One segment more than the eight an id may have.
    std::string nineSegments = "a/b/c/d/e/f/g/h/i";
    // Several rows sit on a limit or one step past it, such as keys of 16 and 17 characters. The
    // 2732 unpadded characters of msg pass the length check on the encoded text but decode to 2049
    // bytes, one too many. "? " with its blank is no query, so it fails for want of a state.
    std::vector<Case> cases = {
        {"state=working", State::working, {}},
        {" state = working ", State::working, {}},
        {"state=Working", {}, Error::InvalidState},
        {"state=busy", {}, Error::InvalidState},
        {"state=clear", State::clear, {}},
        {"state=idle:state=bad!", State::idle, {}},
        {"state=idle:state=busy", {}, Error::InvalidState},
        {"state=done:kind=permission:progress=40", State::done, {}},
        {"? ", {}, Error::InvalidState},
        {"id=a/b/c:state=idle", State::idle, {}},
        {"id=:state=idle", {}, Error::InvalidId},
        {"id=a/:state=idle", {}, Error::InvalidId},
        {"id=a//b:state=idle", {}, Error::InvalidId},
        {"id=a b:state=idle", {}, Error::InvalidId},
        {"id=" + nineSegments + ":state=idle", {}, Error::TooLong},
        {"id=" + repeat('x', 33) + ":state=idle", {}, Error::TooLong},
        {"id=" + repeat('x', 32) + "/" + repeat('y', 32) + "/" + repeat('z', 32) + "/" + repeat('w', 32) +
             ":state=idle",
         {},
         Error::TooLong}, // 131 bytes
        {repeat('k', 17) + "=1:state=idle", {}, Error::TooLong},
        {repeat('k', 16) + "=1:state=idle", State::idle, {}},
        {"app=" + repeat('a', 33) + ":state=idle", {}, Error::TooLong},
        {"title=:msg=:state=idle", State::idle, {}},
        {"title=AAAA:state=idle", {}, Error::InvalidText},
        {"title=" + Base64::encode(std::string_view("hello")) + ":state=idle", State::idle, {}},
        {"title=aGVsbG8:state=idle", State::idle, {}},
        {"title=aGVsb:state=idle", {}, Error::InvalidText}, // 4n+1 characters
        {"title=" + repeat('A', 260) + ":state=idle", {}, Error::TooLong},
        {"msg=" + repeat('Q', 2732) + ":state=idle", {}, Error::TooLong},
        {"title=a_b.:state=idle", {}, Error::InvalidText},
        {"title=not base64!:state=idle", State::idle, {}}, // not of the value set: skipped
        {"noequals:state=idle", State::idle, {}},
        {"", {}, Error::InvalidState},
    };
    for (const auto& c : cases) {
        // Names the failing row, cut to 80 characters because some payloads run to thousands.
        SCOPED_TRACE(c.payload.substr(0, 80));
        auto outcome = parse(c.payload, Terminator::bel);
        if (c.accepted) {
            auto* report = std::get_if<Report>(&outcome);
            // Stops the test here on a wrong outcome, since the next lines dereference the
            // pointer.
            ASSERT_NE(report, nullptr);
            EXPECT_EQ(report->state, *c.accepted);
            EXPECT_EQ(report->body, c.payload); // delivered untouched
        } else {
            auto* rejected = std::get_if<Rejected>(&outcome);
            ASSERT_NE(rejected, nullptr);
            // The std::string on one side makes this compare the text and not two pointers.
            EXPECT_EQ(errorName(rejected->error), std::string(errorName(*c.error)));
        }
    }
}

TEST(ProgramStatusParser, QueriesAndLengthLimit) {
    auto bel = parse("?", Terminator::bel);
    ASSERT_TRUE(std::holds_alternative<Query>(bel));
    EXPECT_EQ(capabilityReply(std::get<Query>(bel).terminator),
              "\x1b]7501;?:states=idle,working,done,blocked,error:kinds=permission,question,auth\x07");
    auto st = parse("?", Terminator::st);
    // ST is two bytes and BEL is one, hence 80 against 79.
    EXPECT_EQ(capabilityReply(std::get<Query>(st).terminator).size(), 80u);
    EXPECT_EQ(capabilityReply(Terminator::bel).size(), 79u);

    // "state=idle:x=" takes 13 bytes, so the filler brings the payload to exactly 4087. One more
    // byte must give Dropped and not Rejected.
    std::string longest = "state=idle:x=" + repeat('v', 4087 - 13);
    ASSERT_EQ(longest.size(), 4087u);
    EXPECT_TRUE(std::holds_alternative<Report>(parse(longest, Terminator::bel)));
    EXPECT_TRUE(std::holds_alternative<Dropped>(parse(longest + "v", Terminator::bel)));
}
