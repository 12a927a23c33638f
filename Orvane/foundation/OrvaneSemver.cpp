/*
 * Orders two version texts in a fixed sequence: number pieces first, then release against
 * pre-release, then the pre-release identifiers. The parser cuts off the tail before splitting the
 * rest at dots, so the comparison works on plain integers plus one leftover text. That leftover is
 * a view into the caller's text, so the input must stay alive until the comparison ends.
 */
#include "foundation/OrvaneSemver.h"

#include "OrvaneVersion.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::OrvaneSemver {

namespace {

struct Parsed {
    std::vector<std::int64_t> numbers;
    std::string_view preRelease; // empty for a release
};

// Empty pieces are skipped, so "1..2." yields "1" and "2". The loop ends because start moves past
// the size after the last piece.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(sep, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// std::from_chars takes a minus sign but no plus, so one leading plus is removed first. Text left
// over after the digits, or a value beyond 64 bits, gives none.
std::optional<std::int64_t> wholeNumber(std::string_view piece) {
    std::string_view digits = piece;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// For "2.0-beta.1+7" the plus follows a digit, so "+7" goes; the hyphen after "0" then leaves
// numbers {2, 0} and pre-release "beta.1".
Parsed parse(std::string_view text) {
    Parsed out;
    // Build metadata never orders versions.
    if (auto plus = text.find('+'); plus != std::string_view::npos && plus > 0 &&
                                    std::isdigit(static_cast<unsigned char>(text[plus - 1])))
        text = text.substr(0, plus);
    // A "-" right after a digit starts the pre-release part ("2.0-beta.1"); elsewhere it is a sign.
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '-' && std::isdigit(static_cast<unsigned char>(text[i - 1]))) {
            out.preRelease = text.substr(i + 1);
            // Keeps "2.0-" a pre-release: an empty text would mark it as the release.
            if (out.preRelease.empty()) out.preRelease = "-";
            text = text.substr(0, i);
            break;
        }
    }
    for (auto piece : split(text, '.'))
        if (auto n = wholeNumber(piece)) out.numbers.push_back(*n);
    return out;
}

int comparePreRelease(std::string_view a, std::string_view b) {
    auto pa = split(a, '.'), pb = split(b, '.');
    for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        auto na = wholeNumber(pa[i]), nb = wholeNumber(pb[i]);
        if (na && nb) {
            // Compared as numbers, 2 is below 11; as text it would be above.
            if (*na != *nb) return *na < *nb ? -1 : 1;
        } else if (na || nb) {
            return na ? -1 : 1; // numeric identifiers sort below alphanumeric ones
        } else if (int c = pa[i].compare(pb[i]); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    // With all shared identifiers equal, the longer list is higher: "beta" is below "beta.1".
    if (pa.size() != pb.size()) return pa.size() < pb.size() ? -1 : 1;
    return 0;
}

} // namespace

ComparisonResult compare(std::string_view a, std::string_view b) {
    auto pa = parse(a), pb = parse(b);
    std::size_t n = std::max(pa.numbers.size(), pb.numbers.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t x = i < pa.numbers.size() ? pa.numbers[i] : 0;
        std::int64_t y = i < pb.numbers.size() ? pb.numbers[i] : 0;
        if (x != y) return x < y ? ComparisonResult::orderedAscending : ComparisonResult::orderedDescending;
    }
    bool preA = !pa.preRelease.empty(), preB = !pb.preRelease.empty();
    if (preA != preB) return preA ? ComparisonResult::orderedAscending : ComparisonResult::orderedDescending;
    if (preA) {
        int c = comparePreRelease(pa.preRelease, pb.preRelease);
        if (c != 0) return c < 0 ? ComparisonResult::orderedAscending : ComparisonResult::orderedDescending;
    }
    return ComparisonResult::orderedSame;
}

bool isCurrentOlderThan(std::string_view v) {
    std::string_view current = kOrvaneVersion;
    // An empty version would parse to no numbers and so compare as older than any positive
    // version.
    if (current.empty()) return false;
    return compare(current, v) == ComparisonResult::orderedAscending;
}

} // namespace orvane::OrvaneSemver
