/*
 * Converts between stored height fractions and pixel heights for a column of cards separated by
 * dividers 10 px thick. applyFractions lays the column out, dividerLimits bounds a drag on the
 * resulting heights, and commitFractions turns the dragged heights back into fractions. The
 * functions keep no state, and cardMinPx supplies the minimums to both layout and drag.
 */
#include "workspace/CardStackLayout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace orvane {

// The larger of a fixed height and a share of total. For "issues" the share takes over above about
// 1083 px: 0.24 * 1200 = 288 beats 260. Unlisted ids get 110 px or 12 %.
double CardStackLayout::cardMinPx(const std::string& id, double total) {
    static const std::map<std::string, std::pair<double, double>> table = {
        {"file", {240, 0.12}},         {"git", {190, 0.12}},   {"attachment", {165, 0.12}},
        {"issues", {260, 0.24}},       {"notes", {180, 0.12}}, {"pullRequests", {260, 0.24}},
        {"simulator", {180, 0.12}},
    };
    auto it = table.find(id);
    auto [fixed, share] = it == table.end() ? std::pair<double, double>{110, 0.12} : it->second;
    return std::max(fixed, share * total);
}

std::vector<CardStackLayout::Frame> CardStackLayout::applyFractions(const std::vector<std::string>& ids,
                                                                    const std::vector<double>& fractions,
                                                                    double columnHeight) {
    std::size_t n = ids.size();
    if (n == 0 || fractions.size() != n) return {};
    // Height left for cards once the n - 1 dividers are taken out.
    double A = columnHeight - dividerThickness * static_cast<double>(n - 1);
    if (A <= 0) return {};
    std::vector<double> m(n), h(n);
    for (std::size_t i = 0; i < n; ++i) {
        m[i] = cardMinPx(ids[i], A);
        h[i] = A * fractions[i];
    }
    double sumMin = std::accumulate(m.begin(), m.end(), 0.0);
    if (sumMin >= A) {
        // The minimums alone fill the column, so the fractions are ignored: "git" and "notes" in
        // 195 px have 185 to share against 370 of minimums, and get 95 and 90.
        for (std::size_t i = 0; i < n; ++i) h[i] = A * m[i] / sumMin;
    } else {
        std::vector<bool> locked(n, false);
        // Each pass shares what the locked cards leave in proportion to current heights, and locks
        // cards that fall below their minimum. A lock takes space from the others, so another pass
        // follows until none is added. Cards stay locked, which bounds the passes by n.
        while (true) {
            double lockedSum = 0, T = 0;
            std::size_t unlocked = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (locked[i])
                    lockedSum += h[i];
                else {
                    T += h[i];
                    ++unlocked;
                }
            }
            if (unlocked == 0) break;
            double R = std::max(A - lockedSum, 0.0);
            bool lockedAny = false;
            for (std::size_t i = 0; i < n; ++i) {
                if (locked[i]) continue;
                // Dividing by T means the fractions need not sum to 1. If they are all zero, the
                // space is split evenly.
                double proposal = T > 0 ? R * h[i] / T : R / static_cast<double>(unlocked);
                if (proposal < m[i]) {
                    h[i] = m[i];
                    locked[i] = true;
                    lockedAny = true;
                } else {
                    h[i] = proposal;
                }
            }
            bool remain = std::find(locked.begin(), locked.end(), false) != locked.end();
            if (!lockedAny || !remain) break;
        }
    }
    std::vector<Frame> frames;
    double y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double rounded = std::round(h[i]);
        frames.push_back({y, rounded});
        // Adds the rounded height, so neighbours stay exactly one divider apart; the total may
        // miss the column height by a pixel or so.
        y += dividerThickness + rounded;
    }
    return frames;
}

// Results need not sum to 1, because applyFractions rescales them. With 790 px available, a 50 px
// card gives 0.063 and is stored as 0.12.
std::vector<double> CardStackLayout::commitFractions(const std::vector<double>& heights,
                                                     const std::vector<double>& old, double columnHeight) {
    std::size_t n = heights.size();
    double A = std::max(columnHeight - dividerThickness * static_cast<double>(n > 0 ? n - 1 : 0), 1.0);
    std::vector<double> out = old;
    // Cards without an old value start at 0, which the 0.12 floor is sure to replace.
    out.resize(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        double f = std::max(heights[i] / A, 0.12);
        if (std::abs(out[i] - f) > 0.001) out[i] = f;
    }
    return out;
}

// Divider d lies between cards d and d + 1, and the limits are for its top edge. For heights 375,
// 225, 180 in 800 px, divider 1 may go from 385 + 190 = 575 to 800 - 10 - 180 = 610.
std::pair<double, double> CardStackLayout::dividerLimits(const std::vector<std::string>& ids,
                                                         const std::vector<double>& heights, std::size_t d,
                                                         double columnHeight) {
    double lower = 0;
    for (std::size_t i = 0; i < d && i < heights.size(); ++i) lower += heights[i] + dividerThickness;
    if (d < ids.size()) lower += cardMinPx(ids[d], columnHeight);
    std::size_t b = d + 1;
    double upper = columnHeight;
    if (b < ids.size() && b < heights.size()) {
        double bottom = columnHeight;
        // The last card ends at the column's edge, whatever rounding did to the sum of heights;
        // other cards end where the heights and dividers above add up to.
        if (b != heights.size() - 1) {
            bottom = 0;
            for (std::size_t i = 0; i <= b; ++i) bottom += heights[i];
            bottom += static_cast<double>(b) * dividerThickness;
        }
        upper = bottom - dividerThickness - cardMinPx(ids[b], columnHeight);
    }
    return {lower, upper};
}

} // namespace orvane
