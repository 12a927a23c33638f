#pragma once

#include "JSONValue.h"
#include "OrvaneUUID.h"
#include "workspace/SplitNode.h"

#include <optional>
#include <vector>

namespace orvane {

// The panes that touch one pane's four edges, found from the split tree alone.
struct PaneNeighbors {
    std::optional<UUID> left, right, up, down;
    bool isEmpty() const { return !left && !right && !up && !down; }
    bool operator==(const PaneNeighbors&) const = default;
};

enum class PaneDirection { left, right, up, down };

namespace PaneNeighborFinder {
struct Step {
    SplitDirection direction;
    bool cameFromFirst;
    const SplitNode* sibling;
};
enum class Edge { left, right, top, bottom };

PaneNeighbors neighbors(const UUID& leafID, const SplitNode& root);
// Root first; none when the leaf is not in the tree.
std::optional<std::vector<Step>> path(const UUID& leafID, const SplitNode& node);
// The leaf of the subtree along that edge: top-most on a side edge, left-most on a top or bottom one.
UUID edgeLeaf(const SplitNode& node, Edge edge);
std::optional<UUID> neighbor(const PaneNeighbors& n, PaneDirection direction);
// None for a pane without neighbours; else the set directions as upper-case UUID strings.
std::optional<JSONValue> neighborsJSON(const UUID& leafID, const SplitNode& root);
} // namespace PaneNeighborFinder

} // namespace orvane
