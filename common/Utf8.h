#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// UTF-8 helpers every program shares: strict decoding (no overlong forms, no surrogates,
// nothing past U+10FFFF), encoding, and cutting text by bytes without splitting a character.
namespace orvane::Utf8 {

struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

// The code point that starts at byte i; none when the bytes there are not well-formed UTF-8.
std::optional<Decoded> decode(std::string_view text, std::size_t i);

// Length of the well-formed sequence at byte i, or 0.
inline std::size_t sequenceLength(std::string_view text, std::size_t i) {
    auto d = decode(text, i);
    return d ? d->length : 0;
}

// True when every byte belongs to a well-formed sequence.
bool isValid(std::string_view text);

void append(std::string& out, char32_t codePoint);

// At most maxBytes of text, shortened so that no character is cut in half.
std::string_view prefix(std::string_view text, std::size_t maxBytes);

// Start of the character that ends just before byte end (end > 0).
std::size_t previousBoundary(std::string_view text, std::size_t end);

} // namespace orvane::Utf8
