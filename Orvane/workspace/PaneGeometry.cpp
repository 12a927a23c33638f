/*
 * Computes pane lengths, divider ratios and drop highlights purely from the arguments, with no
 * stored state. Drawing clamps only the ratio, while a drag also applies the minimum pane size.
 */
#include "workspace/PaneGeometry.h"

#include <algorithm>

namespace orvane {

double PaneGeometry::clampRatio(double ratio, const SplitLimits& limits) {
    return std::min(std::max(ratio, limits.minRatio), limits.maxRatio);
}

PaneGeometry::SplitLayout PaneGeometry::layout(double length, double ratio, const SplitLimits& limits) {
    // With length 1000, ratio 0.5 and a divider of 1, p is 500 and each side gets 499.5.
    double p = length * clampRatio(ratio, limits);
    double half = limits.dividerThickness / 2;
    return {std::max(p - half, 0.0), std::max(length - p - half, 0.0), p};
}

double PaneGeometry::dragRatio(double length, double startRatio, double delta, const SplitLimits& limits) {
    if (length <= 0) return startRatio;
    // Limits are compared as positions, not ratios: with the default limits and length 1000, a
    // drag of 400 from 0.5 reaches 900, is cut to 800 and returns 0.8.
    double lower = std::max(limits.minPaneSize, length * limits.minRatio);
    double upper = std::min(length - limits.minPaneSize, length * limits.maxRatio);
    double position = length * startRatio + delta;
    // When the limits cross, the upper one wins.
    return std::min(upper, std::max(lower, position)) / length;
}

PaneGeometry::Rect PaneGeometry::dropRect(SplitNode::DropZone zone, double w, double h) {
    Rect half;
    switch (zone) {
    case SplitNode::DropZone::top: half = {0, 0, w, h / 2}; break;
    case SplitNode::DropZone::bottom: half = {0, h / 2, w, h / 2}; break;
    case SplitNode::DropZone::left: half = {0, 0, w / 2, h}; break;
    case SplitNode::DropZone::right: half = {w / 2, 0, w / 2, h}; break;
    }
    Rect inset{half.x + 6, half.y + 6, half.width - 12, half.height - 12};
    // A half with a side of 12 points or less has no room for both insets, so it is returned
    // whole, clipped to the pane.
    if (inset.width > 0 && inset.height > 0) return inset;
    double x0 = std::max(half.x, 0.0), y0 = std::max(half.y, 0.0);
    double x1 = std::min(half.x + half.width, w), y1 = std::min(half.y + half.height, h);
    return {x0, y0, std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0)};
}

} // namespace orvane
