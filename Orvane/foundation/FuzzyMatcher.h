#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// One ranked candidate. Ordered by score alone; equal when the entries' ids and the scores are.
template <typename Entry> struct FuzzyMatch {
    Entry entry;
    double score = 0;
    std::vector<int> matchPositions; // ascending indexes into the name's characters

    bool operator<(const FuzzyMatch& other) const { return score < other.score; }
    bool operator==(const FuzzyMatch& other) const {
        return entry.id == other.entry.id && score == other.score;
    }
};

// Ranks file entries against typed text: the query's letters must occur in the name in order;
// word starts, runs of letters, a match at the name's start, exact case and short paths score
// higher. An entry needs `id` and `path` (UTF-8 text) and `nameLower` and `nameChars`
// (the name's characters, lowered and as written, from characters() and lowered()).
class FuzzyMatcher {
public:
    // A name's characters: code points after canonical composition, so equivalent spellings compare equal.
    static std::u32string characters(std::string_view utf8);
    // Lowered character by character, so the result keeps the same length as its input.
    static std::u32string lowered(std::u32string_view chars);
    // The query as matched: trimmed, composed and lowered; empty when nothing is left.
    static std::u32string prepareQuery(std::string_view query);

    static std::vector<int> bestMatchPositions(std::u32string_view query, std::u32string_view nameLower,
                                               std::u32string_view nameChars);
    static double computeScore(std::u32string_view query, std::u32string_view nameChars,
                               const std::vector<int>& positions, std::size_t pathLength);
    static std::size_t characterCount(std::string_view utf8);

    template <typename Entry>
    static std::vector<FuzzyMatch<Entry>> search(std::string_view query, const std::vector<Entry>& candidates,
                                                 int maxResults,
                                                 const std::function<bool()>& isCancelled = {}) {
        std::vector<FuzzyMatch<Entry>> results;
        const std::u32string q = prepareQuery(query);
        if (q.empty()) return results;
        const std::size_t limit = maxResults > 0 ? static_cast<std::size_t>(maxResults) : 0;
        if (limit) results.reserve(limit + 1);
        bool full = false;
        double threshold = 0;
        auto byScoreDescending = [](const FuzzyMatch<Entry>& a, const FuzzyMatch<Entry>& b) {
            return a.score > b.score;
        };

        // Scratch space reused for every candidate; a match's positions are copied only when kept.
        std::vector<int> positions(q.size());
        std::vector<std::size_t> latest(q.size());
        // Once the list is full, a candidate that could not beat the threshold even with the best
        // possible letters would be dropped anyway, so its positions are never chosen: paths this long
        // (or longer) are out, one bound for names that start with the query's first letter and one for
        // the rest. Short queries match most names, so this is where their time goes.
        const double startCeiling = scoreCeiling(q.size(), true),
                     otherCeiling = scoreCeiling(q.size(), false);
        constexpr std::size_t never = std::numeric_limits<std::size_t>::max();
        std::size_t startCut = never, otherCut = never;
        auto raiseThreshold = [&](double score) {
            threshold = score;
            startCut = cutLength(startCeiling, threshold);
            otherCut = cutLength(otherCeiling, threshold);
        };
        for (const Entry& candidate : candidates) {
            if (isCancelled && isCancelled()) break;
            std::u32string_view lower = candidate.nameLower, chars = candidate.nameChars;
            // A name whose two spellings differ in length is matched on the shorter one.
            const std::size_t m = std::min(lower.size(), chars.size());
            lower = lower.substr(0, m);
            chars = chars.substr(0, m);
            if (m == 0) continue;
            // When the threshold is out of reach of every path, the name need not even be read.
            const std::size_t cut = !full ? never : lower[0] == q[0] ? startCut : otherCut;
            if (cut == 0 || !occursInOrder(q, lower)) continue;
            const std::size_t pathLength = characterCount(candidate.path);
            if (pathLength >= cut) continue;
            if (!choosePositions(q, lower, chars, positions.data(), latest.data())) continue;
            double score = computeScore(q, chars, positions.data(), q.size(), pathLength);

            if (!full) {
                results.push_back({candidate, score, positions});
                if (limit && results.size() == limit) {
                    std::stable_sort(results.begin(), results.end(), byScoreDescending);
                    raiseThreshold(results.back().score);
                    full = true;
                }
                continue;
            }
            if (score <= threshold) continue;
            // Ahead of every match with the same score.
            auto at = std::partition_point(results.begin(), results.end(),
                                           [&](const FuzzyMatch<Entry>& m) { return m.score > score; });
            results.insert(at, FuzzyMatch<Entry>{candidate, score, positions});
            results.pop_back();
            raiseThreshold(results.back().score);
        }
        if (!full) std::stable_sort(results.begin(), results.end(), byScoreDescending);
        return results;
    }

private:
    // What a score is multiplied by to favour short paths.
    static double lengthFactor(std::size_t pathLength) {
        return 1.0 / (1.0 + 0.01 * static_cast<double>(pathLength));
    }
    // Above any sum of bonuses an n-letter query can earn: a first letter that starts the name brings
    // at most 0.6 + 0.6, one further in at most 0.9; each later letter at most 0.9 for its boundary
    // plus 1.6 for following the previous one. The margin keeps the bound above rounding in the sum.
    static double scoreCeiling(std::size_t n, bool startsName) {
        return (startsName ? 1.2 : 0.9) + 2.5 * static_cast<double>(n - 1) + 1e-9;
    }
    // The shortest path length at which a score of `ceiling` cannot beat `threshold`. The test
    // falls as paths grow, so every longer path fails it too.
    static std::size_t cutLength(double ceiling, double threshold);
    // Fills out[0..n) with the chosen positions; false when the query does not occur in the name.
    static bool choosePositions(std::u32string_view query, std::u32string_view nameLower,
                                std::u32string_view nameChars, int* out, std::size_t* latest);
    static double computeScore(std::u32string_view query, std::u32string_view nameChars, const int* positions,
                               std::size_t count, std::size_t pathLength);
    static bool occursInOrder(std::u32string_view query, std::u32string_view nameLower) {
        std::size_t j = 0;
        for (char32_t c : nameLower) {
            if (c == query[j] && ++j == query.size()) return true;
        }
        return false;
    }
};

} // namespace orvane
