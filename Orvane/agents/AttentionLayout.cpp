/*
 * Works out pill widths from plain numbers, with no state between calls. layout hands over to fit
 * once the room is known; fit picks how many pills to show, then share divides the pixels among
 * them.
 */
#include "agents/AttentionLayout.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace orvane {

// Finds the level at which cutting only the widest k widths makes the total fit. For 200, 150, 130
// and a budget of 400, k=1 gives 120, below the next width 150; k=2 gives 135, above 130, so the
// result is 135, 135, 130.
std::vector<double> AttentionLayout::share(const std::vector<double>& widths, double budget) {
    double sum = std::accumulate(widths.begin(), widths.end(), 0.0);
    if (sum <= budget) return widths;
    auto sorted = widths;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    const std::size_t n = sorted.size();
    std::optional<double> level;
    for (std::size_t k = 1; k < n; ++k) {
        double rest = std::accumulate(sorted.begin() + static_cast<long>(k), sorted.end(), 0.0);
        double l = (budget - rest) / static_cast<double>(k);
        if (sorted[k] <= l) {
            level = l;
            break;
        }
    }
    // Reached when even the narrowest width must be cut, or there is just one: the budget is split
    // evenly.
    if (!level) {
        double l = budget / static_cast<double>(n);
        level = l < 0 ? sorted.front() : l;
    }
    double cut = std::max(*level, minWidth);
    std::vector<double> out;
    for (double w : widths)
        out.push_back(std::floor(std::min(w, cut)));
    return out;
}

std::vector<double> AttentionLayout::fit(const std::vector<double>& ideal, double available) {
    std::vector<double> capped;
    for (double w : ideal)
        capped.push_back(std::min(w, maxWidth));
    const std::size_t n = capped.size();
    // Tries the largest count first. With 300 available and three ideals of 200, three pills need
    // 360 of 288; two need 240 of 300-46-6=248, so two are shown at 124. The overflow reserve
    // counts only when a pill is left out.
    for (std::size_t c = n; c >= 1; --c) {
        double reserve = c < n ? overflowReserve : 0;
        double budget = available - reserve - spacing * static_cast<double>(c - 1);
        double need = 0;
        for (std::size_t i = 0; i < c; ++i)
            need += std::min(capped[i], minWidth);
        if (need <= budget)
            return share(std::vector<double>(capped.begin(), capped.begin() + static_cast<long>(c)), budget);
    }
    return {};
}

std::vector<double> AttentionLayout::layout(const std::vector<double>& ideal, std::optional<double> room) {
    if (room) return fit(ideal, *room);
    std::vector<double> out;
    for (std::size_t i = 0; i < ideal.size() && i < unmeasuredCount; ++i)
        out.push_back(std::min(ideal[i], maxWidth));
    return out;
}

} // namespace orvane
