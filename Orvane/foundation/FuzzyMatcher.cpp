#include "foundation/FuzzyMatcher.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <glib.h>
#include <limits>

namespace orvane {

namespace {

double boundaryBonus(std::u32string_view chars, std::size_t i) {
    if (i == 0) return 0.6;
    char32_t p = chars[i - 1], c = chars[i];
    if (p == U'/') return 0.9;
    if (p == U'_' || p == U'-' || p == U' ') return 0.8;
    if (p == U'.') return 0.7;
    if (p < 0x80 && c < 0x80) return (p >= U'a' && p <= U'z' && c >= U'A' && c <= U'Z') ? 0.8 : 0;
    if (g_unichar_islower(p) && g_unichar_isupper(c)) return 0.8;
    return 0;
}

} // namespace

std::u32string FuzzyMatcher::characters(std::string_view utf8) {
    std::u32string out;
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.assign(utf8.begin(), utf8.end()); // plain ASCII is already composed
        return out;
    }
    gchar* composed = g_utf8_normalize(utf8.data(), static_cast<gssize>(utf8.size()), G_NORMALIZE_NFC);
    if (!composed) {
        // Not valid UTF-8: keep the bytes as they are so the entry still matches plain letters.
        for (unsigned char c : utf8)
            out.push_back(c);
        return out;
    }
    for (const gchar* p = composed; *p; p = g_utf8_next_char(p))
        out.push_back(g_utf8_get_char(p));
    g_free(composed);
    return out;
}

std::u32string FuzzyMatcher::lowered(std::u32string_view chars) {
    std::u32string out(chars);
    for (auto& c : out)
        c = c < 0x80 ? (c >= U'A' && c <= U'Z' ? c + 32 : c) : g_unichar_tolower(c);
    return out;
}

std::u32string FuzzyMatcher::prepareQuery(std::string_view query) {
    std::u32string chars = characters(query);
    std::size_t start = 0, end = chars.size();
    while (start < end && g_unichar_isspace(chars[start]))
        ++start;
    while (end > start && g_unichar_isspace(chars[end - 1]))
        --end;
    return lowered(std::u32string_view(chars).substr(start, end - start));
}

std::size_t FuzzyMatcher::characterCount(std::string_view utf8) {
    // Counting lead bytes is enough for a length used only to favour short paths. Eight bytes at a
    // time: a continuation byte is the one with its top bit set and the next bit clear.
    constexpr std::uint64_t high = 0x8080808080808080ULL, ones = 0x0101010101010101ULL;
    std::size_t continuations = 0, i = 0;
    for (; i + 8 <= utf8.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, utf8.data() + i, 8);
        const std::uint64_t marks = word & ~(word << 1) & high;
        continuations += static_cast<std::size_t>(((marks >> 7) * ones) >> 56);
    }
    for (; i < utf8.size(); ++i)
        continuations += (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80;
    return utf8.size() - continuations;
}

std::size_t FuzzyMatcher::cutLength(double ceiling, double threshold) {
    auto outOfReach = [&](std::size_t length) { return ceiling * lengthFactor(length) <= threshold; };
    if (outOfReach(0)) return 0;
    constexpr std::size_t never = std::numeric_limits<std::size_t>::max();
    if (threshold <= 0) return never; // every positive ceiling stays above it
    // Start from the real-number answer, then settle it with the test itself.
    const double estimate = 100.0 * (ceiling / threshold - 1.0);
    if (!(estimate < 1e12)) return never;
    auto length = static_cast<std::size_t>(estimate);
    while (length > 0 && outOfReach(length - 1))
        --length;
    while (!outOfReach(length))
        ++length;
    return length;
}

bool FuzzyMatcher::choosePositions(std::u32string_view q, std::u32string_view lower,
                                   std::u32string_view chars, int* chosen, std::size_t* latest) {
    const std::size_t n = q.size(), m = std::min(lower.size(), chars.size());
    if (n == 0 || m == 0) return false;

    // Forward: every query character occurs after the previous one.
    std::size_t from = 0;
    for (std::size_t j = 0; j < n; ++j) {
        while (from < m && lower[from] != q[j])
            ++from;
        if (from == m) return false;
        ++from;
    }
    // Backward: the last place each query character can stand with the rest still fitting after it.
    // The last character may stand anywhere after its predecessor, so a one-letter query needs none.
    std::ptrdiff_t limit = static_cast<std::ptrdiff_t>(m) - 1;
    for (std::size_t jj = n > 1 ? n : 0; jj-- > 0;) {
        std::ptrdiff_t i = limit;
        while (i >= 0 && lower[static_cast<std::size_t>(i)] != q[jj])
            --i;
        latest[jj] = static_cast<std::size_t>(i);
        limit = i - 1;
    }
    // Choice, one character of look-ahead.
    for (std::size_t j = 0; j < n; ++j) {
        std::size_t lo = j == 0 ? 0 : static_cast<std::size_t>(chosen[j - 1]) + 1;
        std::size_t hi = j + 1 == n ? m - 1 : latest[j];
        double bestValue = -1;
        std::size_t best = lo;
        for (std::size_t i = lo; i <= hi; ++i) {
            if (lower[i] != q[j]) continue;
            double value = boundaryBonus(chars, i);
            if (j > 0 && i == static_cast<std::size_t>(chosen[j - 1]) + 1) value += 1.6;
            if (j + 1 < n && i + 1 < m && lower[i + 1] == q[j + 1]) value += 0.8;
            if (value > bestValue) {
                bestValue = value;
                best = i;
            }
        }
        if (bestValue < 0) return false;
        chosen[j] = static_cast<int>(best);
    }
    return true;
}

std::vector<int> FuzzyMatcher::bestMatchPositions(std::u32string_view q, std::u32string_view lower,
                                                  std::u32string_view chars) {
    std::vector<int> chosen(q.size());
    std::vector<std::size_t> latest(q.size());
    if (!choosePositions(q, lower, chars, chosen.data(), latest.data())) return {};
    return chosen;
}

double FuzzyMatcher::computeScore(std::u32string_view q, std::u32string_view chars,
                                  const std::vector<int>& positions, std::size_t pathLength) {
    return computeScore(q, chars, positions.data(), positions.size(), pathLength);
}

double FuzzyMatcher::computeScore(std::u32string_view q, std::u32string_view chars, const int* positions,
                                  std::size_t count, std::size_t pathLength) {
    double s = 0;
    for (std::size_t k = 0; k < count && k < q.size(); ++k) {
        auto p = static_cast<std::size_t>(positions[k]);
        if (p >= chars.size()) break;
        s += boundaryBonus(chars, p);
        if (k > 0) {
            auto prev = static_cast<std::size_t>(positions[k - 1]);
            if (p == prev + 1) s += 1.6;
            std::size_t gap = p - prev - 1;
            if (gap > 0) s -= std::min(0.05 * static_cast<double>(gap), 0.6);
        }
        if (chars[p] != q[k]) s -= 0.001;
    }
    if (count > 0 && positions[0] == 0) s += 0.6;
    return s * lengthFactor(pathLength);
}

} // namespace orvane
