#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ProjectTab;

// How pinned tiles share the sidebar's width: the count per row keeps tiles near the
// preferred width, and every row, a short last one included, spans the full width.
struct PinnedTilesLayout {
    double spacing = 8, tileHeight = 46, preferredWidth = 54, minimumWidth = 40, maximumWidth = 84;

    struct Frame {
        double x = 0, y = 0, width = 0, height = 0;
    };
    int tilesPerRow(double width) const;
    // Width and height of the grid for `count` tiles; zero when there is nothing to lay out.
    std::pair<double, double> size(double width, std::size_t count) const;
    std::vector<Frame> frames(double width, std::size_t count) const;
};

// "name, frozen" or "name, paused" for a dormant tab; none for a live one.
std::optional<std::string> dormantTooltip(const ProjectTab& tab);
// The tooltip of a pinned tile.
std::string pinnedTileTooltip(const ProjectTab& tab);

} // namespace orvane
