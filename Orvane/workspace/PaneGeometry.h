#pragma once

#include "workspace/SplitNode.h"

namespace orvane {

// The arithmetic of the pane area: split lengths, divider drags and drop-zone highlights.
namespace PaneGeometry {

struct SplitLimits {
    double dividerThickness = 1;
    double hitAreaThickness = 7;
    double minPaneSize = 10;
    double minRatio = 0.2;
    double maxRatio = 0.8;
};

struct SplitLayout {
    double first = 0;     // length of the first child along the axis
    double second = 0;    // length of the second child
    double dividerAt = 0; // centre of the divider line
};

double clampRatio(double ratio, const SplitLimits& limits);
// Lengths for an extent L at a ratio (clamped to the limits for drawing only).
SplitLayout layout(double length, double ratio, const SplitLimits& limits);
// The ratio a drag of delta points from startRatio gives; panes keep minPaneSize.
double dragRatio(double length, double startRatio, double delta, const SplitLimits& limits);

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};
// The highlighted half of a pane for a zone, inset by 6 points unless that leaves nothing.
Rect dropRect(SplitNode::DropZone zone, double width, double height);

} // namespace PaneGeometry
} // namespace orvane
