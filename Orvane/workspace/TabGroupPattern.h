#pragma once

// The faint line or dot pattern each colour of groups and spaces carries: which pattern a colour
// text selects, and the shapes that draw it over a surface.
#include <string>
#include <vector>

namespace orvane {

enum class TabGroupPattern { none, horizontal, vertical, diagonal, backDiagonal, crosshatch, grid, dots, offsetDots,
                             dashes, waves, rings, plus };

namespace TabGroupPatterns {
// "label" (any case) has none; a palette colour its own; any other text one by its hash.
TabGroupPattern forHex(const std::string& hex);

struct Shape {
    enum class Kind { polyline, circle } kind = Kind::polyline;
    std::vector<std::pair<double, double>> points; // polyline
    double cx = 0, cy = 0, radius = 0;             // circle
};
// The shapes of a pattern over a surface; dots are filled, everything else stroked.
std::vector<Shape> shapes(TabGroupPattern pattern, double width, double height, double step);
bool isFilled(TabGroupPattern pattern);
} // namespace TabGroupPatterns

} // namespace orvane
