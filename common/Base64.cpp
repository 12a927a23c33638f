/*
 * Converts between bytes and Base64 text, three bytes to four characters. Both directions pack a
 * group into one 24-bit number and slice it again, and they share one alphabet, from which the
 * decoding table is computed at compile time. The two public decoders differ only in the container
 * they hand to the shared template.
 */
#include "Base64.h"

#include <array>

namespace orvane::Base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet: a character's entry is its 6-bit value, and -1 marks characters that are
// not in it. The loop stops at 64 to leave out the string's terminator.
constexpr std::array<std::int8_t, 256> makeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kTable = makeTable();

// Out needs reserve, push_back and value_type, which both std::string and a byte vector have. On
// failure out may hold the groups decoded so far, so callers drop it. Empty text succeeds with no
// output.
template <typename Out>
bool decodeInto(std::string_view text, Out& out) {
    if (text.size() % 4 != 0) return false;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int vals[4];
        int pad = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (c == '=') {
                // Padding only in the last group, only in its last two places.
                if (i + 4 != text.size() || j < 2) return false;
                vals[j] = 0;
                ++pad;
            } else {
                // Nothing may follow padding within the group, so "Zg=v" is refused.
                if (pad) return false;
                int v = kTable[static_cast<unsigned char>(c)];
                if (v < 0) return false;
                vals[j] = v;
            }
        }
        // "Zm9v" gives 25, 38, 61 and 47, which pack to 0x666F6F, the bytes of "foo".
        std::uint32_t n = (vals[0] << 18) | (vals[1] << 12) | (vals[2] << 6) | vals[3];
        out.push_back(static_cast<typename Out::value_type>((n >> 16) & 0xFF));
        // One "=" drops the last byte and two drop the last two, so "Zg==" yields only "f".
        if (pad < 2) out.push_back(static_cast<typename Out::value_type>((n >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<typename Out::value_type>(n & 0xFF));
    }
    return true;
}

} // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest) {
        // One or two bytes remain, and the missing low bits stay zero. "fo" packs to 0x666F00 and
        // gives "Zm8=".
        std::uint32_t n = bytes[i] << 16;
        if (rest == 2) n |= bytes[i + 1] << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string encode(std::string_view bytes) {
    return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    if (!decodeInto(text, out)) return std::nullopt;
    return out;
}

std::optional<std::string> decodeToString(std::string_view text) {
    std::string out;
    if (!decodeInto(text, out)) return std::nullopt;
    return out;
}

} // namespace orvane::Base64
