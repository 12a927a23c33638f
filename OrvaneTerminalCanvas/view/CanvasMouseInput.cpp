/*
 * Converts wheel and touchpad deltas into whole rows, and rows into cursor-key sequences.
 */
#include "CanvasMouseInput.h"

#include <cmath>
#include <cstdlib>

namespace orvane::canvas {

int CanvasMouseInput::wheelRows(double deltaY, bool precise, double cellHeight, double& accumulator) {
    if (cellHeight <= 0 || deltaY == 0) return 0;
    double sign = deltaY > 0 ? 1 : -1;
    // With 20-pixel cells, a notch of 1 gives 60 pixels, three rows. A touchpad delta of 15 counts
    // double: 30 pixels scroll one row and leave 10 in the accumulator.
    double total = (precise ? 2 * deltaY : sign * std::max(std::abs(deltaY), 1.0) * cellHeight * 3) + accumulator;
    if (std::abs(total) < cellHeight) {
        accumulator = total;
        return 0;
    }
    int rows = static_cast<int>(std::trunc(total / cellHeight));
    accumulator = total - rows * cellHeight;
    return rows;
}

std::string CanvasMouseInput::altScrollBytes(int rows, bool applicationCursor) {
    std::string out;
    for (int i = 0; i < std::abs(rows); ++i) {
        out += '\x1b';
        out += applicationCursor ? 'O' : '[';
        out += rows > 0 ? 'A' : 'B';
    }
    return out;
}

} // namespace orvane::canvas
