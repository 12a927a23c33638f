/*
 * Finds the panes next to a given pane by walking the split tree, without any screen geometry.
 * path() records the splits from the root down to the pane, and neighbors() reads them back from
 * the deepest up, so the nearest split on an axis decides. At such a split, edgeLeaf() descends
 * into the other half to the leaf that touches the shared edge.
 */
#include "workspace/PaneNeighbors.h"

namespace orvane {

namespace {
// Steps are added while the recursion unwinds, each at the front, which puts the root's step
// first. A failed search leaves `out` untouched.
bool collectPath(const UUID& leafID, const SplitNode& node, std::vector<PaneNeighborFinder::Step>& out) {
    if (auto* leaf = node.leafData()) return leaf->id == leafID;
    auto* split = node.splitData();
    if (collectPath(leafID, *split->first, out)) {
        // The sibling is a bare pointer into the tree, so steps are valid only while that tree
        // lives unchanged.
        out.insert(out.begin(), {split->direction, true, split->second.get()});
        return true;
    }
    if (collectPath(leafID, *split->second, out)) {
        out.insert(out.begin(), {split->direction, false, split->first.get()});
        return true;
    }
    return false;
}
} // namespace

std::optional<std::vector<PaneNeighborFinder::Step>> PaneNeighborFinder::path(const UUID& leafID,
                                                                               const SplitNode& node) {
    std::vector<Step> steps;
    if (!collectPath(leafID, node, steps)) return std::nullopt;
    return steps;
}

UUID PaneNeighborFinder::edgeLeaf(const SplitNode& node, Edge edge) {
    const SplitNode* at = &node;
    while (auto* split = at->splitData()) {
        // A split across the other axis falls to its first half: for the left edge of b over (c |
        // d), the result is b.
        bool takeSecond = split->direction == SplitDirection::horizontal ? edge == Edge::right
                                                                          : edge == Edge::bottom;
        at = takeSecond ? split->second.get() : split->first.get();
    }
    return at->leafData()->id;
}

PaneNeighbors PaneNeighborFinder::neighbors(const UUID& leafID, const SplitNode& root) {
    PaneNeighbors result;
    auto steps = path(leafID, root);
    if (!steps) return result;
    // For c in (a | (b over (c | d))) over e, this order sets right = d, up = b, left = a, down =
    // e. A direction already set is not overwritten by a split further out.
    for (auto it = steps->rbegin(); it != steps->rend(); ++it) {
        const Step& s = *it;
        if (s.direction == SplitDirection::horizontal) {
            if (s.cameFromFirst && !result.right) result.right = edgeLeaf(*s.sibling, Edge::left);
            if (!s.cameFromFirst && !result.left) result.left = edgeLeaf(*s.sibling, Edge::right);
        } else {
            if (s.cameFromFirst && !result.down) result.down = edgeLeaf(*s.sibling, Edge::top);
            if (!s.cameFromFirst && !result.up) result.up = edgeLeaf(*s.sibling, Edge::bottom);
        }
    }
    return result;
}

std::optional<UUID> PaneNeighborFinder::neighbor(const PaneNeighbors& n, PaneDirection direction) {
    switch (direction) {
    case PaneDirection::left: return n.left;
    case PaneDirection::right: return n.right;
    case PaneDirection::up: return n.up;
    case PaneDirection::down: return n.down;
    }
    return std::nullopt;
}

std::optional<JSONValue> PaneNeighborFinder::neighborsJSON(const UUID& leafID, const SplitNode& root) {
    auto n = PaneNeighborFinder::neighbors(leafID, root);
    if (n.isEmpty()) return std::nullopt;
    JSONValue out = JSONValue::object();
    if (n.left) out["left"] = n.left->uuidString();
    if (n.right) out["right"] = n.right->uuidString();
    if (n.up) out["up"] = n.up->uuidString();
    if (n.down) out["down"] = n.down->uuidString();
    return out;
}

} // namespace orvane
