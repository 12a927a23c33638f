#pragma once

#include "CanvasApi.h"
#include "VtCore.h"

#include <cstdint>
#include <vector>

namespace orvane::vt {

// What one frame needs of the terminal, copied under its lock so that the render worker
// shapes and builds rows without holding it: output keeps being parsed meanwhile.
struct ORVANE_CANVAS_API FrameCapture {
    struct Line {
        Row row;                        // the cells and extras shown in this view row
        long long line = 0;             // its absolute line, for the selection
        std::vector<std::uint8_t> selected; // per cell, 1 when selected; empty when nothing is
    };
    int cols = 0, rows = 0;
    int cursorX = 0, cursorY = 0, cursorShape = 0;
    bool reverseVideo = false;
    std::vector<Line> lines; // one per view row; only the rows last asked for are fresh

    // Copies the view rows marked in `rows` (the others keep their last copy) and the state
    // every row is drawn with. Storage is reused from frame to frame.
    void take(const Core& core, const std::vector<bool>& wanted);
};

} // namespace orvane::vt
