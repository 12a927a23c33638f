/*
 * Describes how a tab's area is divided among panes, as a binary tree with terminal, web or canvas
 * panes at the leaves. Callers address nodes by UUID: queries answer with copies of leaf data, and
 * edits answer with a new tree, or with an empty optional when no leaf is left. Copies of a tree
 * refer to the same model objects, so a pane's live state is not duplicated when the layout
 * changes. For a drag, calculateDropZone turns the pointer position into the zone that
 * insertingExisting takes.
 */
#pragma once

#include "OrvaneUUID.h"
#include "foundation/TabKind.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane {

// Held here only through shared_ptr, so the full types are not needed by those who include this
// header.
class TerminalPane;
class WebBrowserViewModel;
class CanvasViewModel;

// The pane tree of a tab, a value: every operation returns a new tree and leaves the one
// it was called on untouched; untouched subtrees are shared.
struct SplitNode {
    // What a pane shows, held by shared reference.
    struct PaneContent {
        // A default-made content holds an empty terminal pointer, as that is the first
        // alternative; every accessor then returns null.
        std::variant<std::shared_ptr<TerminalPane>, std::shared_ptr<WebBrowserViewModel>,
                     std::shared_ptr<CanvasViewModel>>
            model;

        static PaneContent terminal(std::shared_ptr<TerminalPane> s) { return {std::move(s)}; }
        static PaneContent web(std::shared_ptr<WebBrowserViewModel> m) { return {std::move(m)}; }
        static PaneContent canvas(std::shared_ptr<CanvasViewModel> m) { return {std::move(m)}; }

        TerminalPane* session() const;
        WebBrowserViewModel* webModel() const;
        CanvasViewModel* canvasModel() const;
        std::shared_ptr<TerminalPane> sessionPtr() const;
        std::shared_ptr<WebBrowserViewModel> webPtr() const;
        std::shared_ptr<CanvasViewModel> canvasPtr() const;
        // Same model object.
        bool sameModel(const PaneContent& other) const;
    };

    // The ID marks the place in the tree, not the model: swappingLeaves moves content and paneName
    // to another leaf but leaves the ID behind.
    struct LeafData {
        UUID id;
        PaneContent content;
        std::optional<std::string> paneName;
        bool isWeb() const { return content.webModel() != nullptr; }
    };

    struct SplitData {
        UUID id;
        SplitDirection direction = SplitDirection::horizontal;
        // The first child's share of the extent; 0.4 leaves 0.6 to the second.
        double ratio = 0.5;
        // Both children must be set, since the tree walks follow them without a check. They are
        // const because several trees may share them.
        std::shared_ptr<const SplitNode> first;
        std::shared_ptr<const SplitNode> second;
    };

    // The edge of the target pane at which a dragged pane is dropped. Left and right lead to a
    // horizontal split, top and bottom to a vertical one.
    enum class DropZone { top, bottom, left, right };

    std::variant<LeafData, SplitData> node;

    // Leaves and splits get a random ID unless one is passed, which lets a caller rebuild a node
    // under an ID it already has.
    static SplitNode leaf(PaneContent content, std::optional<std::string> name = std::nullopt,
                          UUID id = UUID::random());
    static SplitNode split(SplitDirection direction, double ratio, SplitNode first, SplitNode second,
                           UUID id = UUID::random());

    bool isLeaf() const { return std::holds_alternative<LeafData>(node); }
    // Null when the node is of the other kind. The pointer reaches into this node, so it must not
    // outlive it; calling this on a temporary tree leaves it dangling after the statement.
    const LeafData* leafData() const { return std::get_if<LeafData>(&node); }
    const SplitData* splitData() const { return std::get_if<SplitData>(&node); }
    const UUID& nodeID() const;

    // Queries, in leaf order (depth first, first before second).
    std::vector<LeafData> allLeaves() const;
    std::vector<std::shared_ptr<TerminalPane>> allSessions() const;
    int leafCount() const;
    int webLeafCount() const;
    int canvasLeafCount() const;
    bool containsLeaf(const UUID& id) const;
    // Returns a copy, so it stays valid after the tree is replaced, but it does not follow later
    // edits.
    std::optional<LeafData> findLeaf(const UUID& id) const;
    std::optional<UUID> splitID(const UUID& above) const;
    std::optional<LeafData> nextLeaf(const UUID& after) const;
    std::optional<LeafData> previousLeaf(const UUID& before) const;

    // Transformations.
    SplitNode inserting(std::shared_ptr<TerminalPane> newSession, const UUID& at,
                        SplitDirection direction) const;
    SplitNode inserting(std::shared_ptr<WebBrowserViewModel> newWebViewModel, const UUID& at,
                        SplitDirection direction) const;
    SplitNode inserting(std::shared_ptr<CanvasViewModel> newCanvasViewModel, const UUID& at,
                        SplitDirection direction) const;
    SplitNode insertingContent(PaneContent content, const UUID& at, SplitDirection direction) const;
    SplitNode insertingExisting(const SplitNode& moved, const UUID& at, DropZone zone) const;
    std::optional<SplitNode> removing(const UUID& leafID) const;
    std::optional<SplitNode> prunedToTerminalLeaves() const;
    SplitNode replacingWebViewModel(const UUID& at, std::shared_ptr<WebBrowserViewModel> with) const;
    SplitNode updatingRatio(const UUID& splitID, double ratio) const;
    SplitNode updatingPaneName(const UUID& leafID, std::optional<std::string> name) const;
    SplitNode equalized() const;
    SplitNode swappingLeaves(const UUID& a, const UUID& b) const;
    SplitNode withReplacedContents(const std::vector<PaneContent>& contents,
                                   const std::vector<std::optional<std::string>>& names,
                                   std::size_t& index) const;
    std::pair<SplitNode, bool> resizingLeafInner(const UUID& leafID, SplitDirection direction,
                                                 double delta) const;

    // The point is measured from the pane's top left corner, in the same unit as the width and
    // height.
    static DropZone calculateDropZone(double x, double y, double width, double height);
};

std::string_view toRaw(SplitNode::DropZone zone);
// Reads back what toRaw writes; any other text gives nullopt, leaving the fallback to the caller.
std::optional<SplitNode::DropZone> dropZoneFromRaw(std::string_view raw);

// The numbers are the raw values that layoutPresetFromRaw accepts as one unbroken range, so a new
// preset also means widening its check.
enum class LayoutPreset {
    evenHorizontal = 1,
    evenVertical = 2,
    mainVertical = 3,
    mainHorizontal = 4,
    tiled = 5
};
std::optional<LayoutPreset> layoutPresetFromRaw(int raw);

namespace LayoutPresets {
// An evenly divided chain of the nodes: each gets 1/n of the extent. Never empty.
SplitNode buildEvenChain(const std::vector<SplitNode>& leaves, SplitDirection direction);
} // namespace LayoutPresets

} // namespace orvane
