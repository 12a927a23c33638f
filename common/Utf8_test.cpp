/*
 * Runs the decoder over well-formed and broken byte sequences, encodes accepted code points back,
 * and checks cuts at byte limits inside and around a three-byte character.
 */
#include "Utf8.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(Utf8, DecodesStrictlyAndEncodesBack) {
    const std::pair<std::string, std::optional<char32_t>> cases[] = {
        {"A", U'A'},
        {"\xC3\xA9", U'\u00E9'},
        {"\xE2\x82\xAC", U'\u20AC'},
        {"\xF0\x9F\x98\x80", U'\U0001F600'},
        {"\xC0\xAF", std::nullopt},         // overlong "/"
        {"\xE0\x80\xAF", std::nullopt},     // overlong, three bytes
        {"\xED\xA0\x80", std::nullopt},     // surrogate
        {"\xF4\x90\x80\x80", std::nullopt}, // past U+10FFFF
        {"\xE2\x82", std::nullopt},         // cut short
        {"\x80", std::nullopt},             // stray continuation
    };
    for (const auto& [bytes, expected] : cases) {
        auto d = Utf8::decode(bytes, 0);
        ASSERT_EQ(d.has_value(), expected.has_value()) << bytes;
        if (!d) continue;
        EXPECT_EQ(d->codePoint, *expected);
        // Each accepted case holds exactly one character, so its length is the whole string.
        EXPECT_EQ(d->length, bytes.size());
        std::string again;
        Utf8::append(again, d->codePoint);
        EXPECT_EQ(again, bytes);
    }
}

TEST(Utf8, PrefixNeverCutsACharacter) {
    // The literal is split because a b right after \xAC would be read as another hex digit.
    // Offsets: a at 0, € at 1 to 3, b at 4.
    std::string text = "a\xE2\x82\xAC"
                       "b"; // a € b
    EXPECT_EQ(Utf8::prefix(text, 1), "a");
    EXPECT_EQ(Utf8::prefix(text, 2), "a");
    // Byte 3 is AC, so the cut steps back over it and 82 to offset 1.
    EXPECT_EQ(Utf8::prefix(text, 3), "a");
    EXPECT_EQ(Utf8::prefix(text, 4), "a\xE2\x82\xAC");
    EXPECT_EQ(Utf8::prefix(text, 99), text);
    EXPECT_EQ(Utf8::previousBoundary(text, 4), 1u);
    EXPECT_EQ(Utf8::previousBoundary(text, 5), 4u);
}
