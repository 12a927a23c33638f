#pragma once

#include "CanvasApi.h"

#include <string>

namespace orvane::canvas {

// The scroll wheel's arithmetic, apart from any widget.
struct ORVANE_CANVAS_API CanvasMouseInput {
    // Rows to scroll for a wheel or touchpad delta (positive: up, into the scrollback). A
    // touchpad (`precise`, in pixels) accumulates until a whole cell has passed; a wheel notch
    // is three rows. `accumulator` carries the remainder in pixels between calls.
    static int wheelRows(double deltaY, bool precise, double cellHeight, double& accumulator);
    // Cursor-key presses for scrolling in the alternate screen (mode 1007).
    static std::string altScrollBytes(int rows, bool applicationCursor);
};

} // namespace orvane::canvas
