/*
 * Checks frames byte for byte in both directions. header() builds the expected length prefix
 * independently of the code under test. The reading tests feed whole, partial, empty and oversized
 * frames to extractFrames() or FrameDecoder, and the last test compares directly written envelopes
 * with a dump of the same JSON object.
 */
#include "ipc/IPCFraming.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

std::string header(std::uint32_t n) {
    // Each cast keeps the low eight bits of the shifted value, so header(258) gives 00 00 01 02.
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}

} // namespace

TEST(IPCFraming, FrameIsBigEndianLengthThenCompactJSON) {
    IPCEvent event;
    event.method = "tab.created";
    auto framed = IPCFraming::frame(event);
    ASSERT_TRUE(framed);
    std::string json = R"({"jsonrpc":"2.0","method":"tab.created"})";
    EXPECT_EQ(*framed, header(json.size()) + json);

    // Text that is not UTF-8 cannot be encoded: the frame fails instead of throwing.
    IPCResponse bad = IPCResponse::success(1, JSONValue(std::string("\xff\xfe")));
    EXPECT_EQ(IPCFraming::frame(bad).error(), IPCFramingError::encodingFailed);
}

TEST(IPCFraming, ExtractCutsWholeFramesAndKeepsTheRest) {
    std::string a = R"({"a":1})", b = R"({"b":2})";
    auto two = IPCFraming::extractFrames(header(a.size()) + a + header(b.size()) + b);
    EXPECT_EQ(two.payloads, (std::vector<std::string>{a, b}));
    EXPECT_TRUE(two.remainder.empty());
    EXPECT_FALSE(two.oversized);

    // A header with no payload bytes yet is not an error; it comes back as the remainder and
    // completes when the ten bytes are added.
    auto headerOnly = IPCFraming::extractFrames(header(10));
    EXPECT_TRUE(headerOnly.payloads.empty());
    EXPECT_EQ(headerOnly.remainder.size(), 4u);
    auto completed = IPCFraming::extractFrames(headerOnly.remainder + "0123456789");
    EXPECT_EQ(completed.payloads, std::vector<std::string>{"0123456789"});
    EXPECT_TRUE(completed.remainder.empty());

    // A length of zero is a whole frame, so it gives one empty payload rather than none.
    auto empty = IPCFraming::extractFrames(header(0));
    EXPECT_EQ(empty.payloads, std::vector<std::string>{""});

    auto partial = IPCFraming::extractFrames(header(a.size()) + a + header(5) + "ab");
    EXPECT_EQ(partial.payloads, std::vector<std::string>{a});
    EXPECT_EQ(partial.remainder, header(5) + "ab");
}

TEST(IPCFraming, OversizeFlagAtTheLimitNotBelowIt) {
    // One byte over the limit is refused from the header alone; exactly at the limit the reader
    // just waits for the payload.
    EXPECT_TRUE(IPCFraming::extractFrames(header(268'435'457)).oversized);
    auto atLimit = IPCFraming::extractFrames(header(268'435'456));
    EXPECT_FALSE(atLimit.oversized);
    EXPECT_EQ(atLimit.remainder.size(), 4u);
    // Frames before an oversized header are still delivered.
    auto mixed = IPCFraming::extractFrames(header(1) + "x" + header(0xffffffffu));
    EXPECT_EQ(mixed.payloads, std::vector<std::string>{"x"});
    EXPECT_TRUE(mixed.oversized);
}

TEST(IPCFraming, DecoderAssemblesFramesSplitAcrossReads) {
    std::string a = R"({"jsonrpc":"2.0","id":1,"method":"status.ping"})";
    std::string stream = header(a.size()) + a + header(a.size()) + a;
    IPCFraming::FrameDecoder decoder;
    std::vector<std::string> got;
    // Feed one byte at a time: nothing appears until a frame's last byte arrives.
    for (std::size_t i = 0; i < stream.size(); ++i) {
        decoder.append(stream.substr(i, 1));
        while (auto p = decoder.next())
            got.push_back(*p);
        // The payload is 47 bytes, so the first one may appear only after byte 51.
        if (i + 1 < header(0).size() + a.size()) {
            EXPECT_TRUE(got.empty());
        }
    }
    EXPECT_EQ(got, (std::vector<std::string>{a, a}));
    EXPECT_EQ(decoder.buffered(), 0u);

    // The header announces 17 bytes against a limit of 16, so the decoder closes before a payload
    // byte arrives.
    IPCFraming::FrameDecoder small(16);
    small.append(header(17));
    EXPECT_FALSE(small.next());
    EXPECT_TRUE(small.oversized());
    small.append(header(1) + "x");
    EXPECT_FALSE(small.next()) << "a decoder that saw an oversized header stays closed";
}

TEST(IPCFraming, EnvelopesWrittenDirectlyMatchTheirJSONObjects) {
    // A null result is still a present one, so it must be written as null, not left out.
    IPCResponse odd = IPCResponse::success(std::nullopt, JSONValue());
    // The quote, backslash, line break and non-ASCII letter force text() off its fast path and
    // through the JSON writer.
    odd.jsonrpc = "x\"\\\n\u00e9";
    // The second id is the lowest signed 64-bit value, written as a subtraction because
    // 9223372036854775808 does not fit a signed literal.
    const std::vector<IPCResponse> responses = {
        IPCResponse::success(2, "pong"),
        IPCResponse::success(-9'223'372'036'854'775'807 - 1, JSONValue{{"b", 1}, {"a", {1.5, "\u2713"}}}),
        IPCResponse::success(std::nullopt, JSONValue::object()),
        IPCResponse::failure(7, IPCErrorCode::ambiguous, "Two \"tabs\"", JSONValue{{"matches", {1, 2}}}),
        IPCResponse::failure(std::nullopt, IPCErrorCode::parseError, "Parse error"),
        odd,
    };
    for (const auto& response : responses) {
        auto framed = IPCFraming::frame(response);
        ASSERT_TRUE(framed);
        // The right-hand side takes the longer route through a JSON object, so a difference in key
        // order, escaping or number format shows up here.
        EXPECT_EQ(*framed, *IPCFraming::framePayload(toJSON(response).dump()));
        auto back = decodeIPCResponse(framed->substr(4));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->id, response.id);
    }

    IPCEvent plain;
    plain.method = "tab.created";
    IPCEvent withParams;
    withParams.method = "agent.\u00fcber\t";
    withParams.params = JSONValue{{"z", nullptr}, {"tab", "A"}};
    for (const auto& event : {plain, withParams}) {
        auto framed = IPCFraming::frame(event);
        ASSERT_TRUE(framed);
        EXPECT_EQ(*framed, *IPCFraming::framePayload(toJSON(event).dump()));
    }

    // The bad method name fails inside text(), the bad error message inside the dump of the error
    // object.
    IPCEvent badName;
    badName.method = "bad.\xff";
    EXPECT_EQ(IPCFraming::frame(badName).error(), IPCFramingError::encodingFailed);
    IPCResponse badError = IPCResponse::failure(1, IPCErrorCode::internalError, "\xc3");
    EXPECT_EQ(IPCFraming::frame(badError).error(), IPCFramingError::encodingFailed);
}
