/*
 * Lays pinned tiles out in rows that fill the given width, and words the tiles' tooltips. The
 * total size and the single frames both take their row length from tilesPerRow, so they agree on
 * the number of rows.
 */
#include "workspace/ProjectTabStripPinnedTiles.h"

#include "workspace/ProjectTab.h"

#include <algorithm>
#include <cmath>

namespace orvane {

int PinnedTilesLayout::tilesPerRow(double width) const {
    std::optional<int> best;
    double bestDistance = 0;
    for (int n = 1; n <= 12; ++n) {
        double w = (width - spacing * (n - 1)) / n;
        if (w < minimumWidth || w > maximumWidth) continue;
        double distance = std::abs(w - preferredWidth);
        // The strict comparison lets the smaller count win a tie.
        if (!best || distance < bestDistance) {
            best = n;
            bestDistance = distance;
        }
    }
    if (best) return *best;
    // When no count fits the limits, this takes as many minimum-width tiles as fit, and at least
    // one because callers divide by the result.
    return std::max(1, static_cast<int>(std::floor((width + spacing) / (spacing + minimumWidth))));
}

std::pair<double, double> PinnedTilesLayout::size(double width, std::size_t count) const {
    if (count == 0 || width <= 0) return {0, 0};
    auto perRow = static_cast<std::size_t>(tilesPerRow(width));
    // Rounds up: 6 tiles at 4 per row need 2 rows.
    auto rows = (count + perRow - 1) / perRow;
    return {width, tileHeight * rows + spacing * (rows - 1)};
}

std::vector<PinnedTilesLayout::Frame> PinnedTilesLayout::frames(double width, std::size_t count) const {
    std::vector<Frame> out;
    if (count == 0 || width <= 0) return out;
    auto perRow = static_cast<std::size_t>(tilesPerRow(width));
    double top = 0;
    for (std::size_t first = 0; first < count; first += perRow) {
        auto k = std::min(perRow, count - first);
        // A short last row stretches to the full width: two tiles at width 250 and spacing 8 are
        // 121 wide each.
        double w = (width - spacing * (k - 1)) / k;
        for (std::size_t j = 0; j < k; ++j) out.push_back({j * (w + spacing), top, w, tileHeight});
        top += tileHeight + spacing;
    }
    return out;
}

std::optional<std::string> dormantTooltip(const ProjectTab& tab) {
    switch (tab.hibernation) {
    case TabHibernation::live: return std::nullopt;
    case TabHibernation::frozen: return tab.name + ", frozen";
    case TabHibernation::paused: return tab.name + ", paused";
    }
    return std::nullopt;
}

std::string pinnedTileTooltip(const ProjectTab& tab) {
    // Hibernation is worded first, so it wins over the separate isFrozen flag.
    if (auto dormant = dormantTooltip(tab)) return *dormant;
    if (tab.isFrozen) return tab.name + ", deactivated, click to wake";
    return tab.name;
}

} // namespace orvane
