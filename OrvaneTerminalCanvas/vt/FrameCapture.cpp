/*
 * Copies the drawing state and the wanted view rows out of the core, so that later drawing needs
 * only the copy.
 */
#include "FrameCapture.h"

namespace orvane::vt {

void FrameCapture::take(const Core& core, const std::vector<bool>& wanted) {
    cols = core.cols();
    rows = core.rows();
    cursorX = core.cursorX();
    cursorY = core.cursorY();
    cursorShape = core.cursorShape();
    reverseVideo = core.modes().reverseVideo;
    // Resizing keeps existing entries, so unmarked rows still hold their previous copy.
    lines.resize(static_cast<std::size_t>(rows));
    bool selection = core.hasSelection();
    for (int y = 0; y < rows; ++y) {
        // A row beyond the end of wanted counts as not wanted.
        if (static_cast<std::size_t>(y) >= wanted.size() || !wanted[static_cast<std::size_t>(y)]) continue;
        Line& out = lines[static_cast<std::size_t>(y)];
        const Row& from = core.viewRow(y);
        out.row.cells.assign(from.cells.begin(), from.cells.end());
        out.row.extras.assign(from.extras.begin(), from.extras.end());
        out.row.wrapped = from.wrapped;
        out.line = core.pointAtView(0, y).line;
        // Clearing first leaves the vector empty without a selection, dropping flags from an
        // earlier frame.
        out.selected.clear();
        if (selection) {
            out.selected.resize(from.cells.size());
            for (std::size_t x = 0; x < from.cells.size(); ++x)
                out.selected[x] = core.isSelected(out.line, static_cast<int>(x));
        }
    }
}

} // namespace orvane::vt
