#pragma once

// The arithmetic of drags in the sidebar: where a dragged tab or group would land in a space's
// list, which web tab a dragged web tab would merge into, how a group moves as one block, which
// pinned slot lies under the pointer and where a dragged space icon lands on the rail. Pure
// functions over the window's tabs and the rows' frames; main thread only.
#include "workspace/ProjectTabStripOrdering.h"
#include "workspace/ProjectTabStripPinnedTiles.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// What a drag in the sidebar holds while it lasts; nothing of it is saved.
struct SidebarDragState {
    std::optional<UUID> draggingTabID, draggingGroupID, draggingPinnedID;
    // The web tab shown as a tile in the pinned grid while it is dragged over it.
    std::optional<UUID> pinPreviewID;
    std::optional<UUID> mergeTargetTabID;
    std::optional<std::size_t> insertionIndex;
    bool isPinZoneTargeted = false;
    int pinPreviewSlot = 0, pinReorderSlot = 0;

    bool isDragging() const { return draggingTabID || draggingGroupID || draggingPinnedID; }
    // Ends the drag: every id, the line and the merge target go; the slots keep their values.
    void clear();
};

// A row's vertical extent in its list's coordinates.
struct RowFrame {
    double minY = 0, maxY = 0;
    double midY() const { return (minY + maxY) / 2; }
};
// The rows' frames in the order they are laid out.
using RowFrames = std::vector<std::pair<UUID, RowFrame>>;

namespace TabListDrop {

// A web tab that belongs to no task can be merged, and merged into.
bool isMergeable(const ProjectTab& tab);

// The mergeable tab whose row's middle 30 % holds y, for a dragged mergeable tab.
std::optional<UUID> mergeTarget(const TabRefs& tabs, const UUID& dragged, const RowFrames& frames, double y);

// Where a drop at y inserts, as an index of tabs: before the first row of the space (tabs
// [lower, upper)) whose middle lies below y, snapped past a project's block and kept in the
// space; none where the dragged tab would stay where it is.
std::optional<std::size_t> insertionIndex(const TabRefs& tabs, const RowFrames& frames, std::size_t lower,
                                          std::size_t upper, const std::optional<UUID>& draggedTab, double y);

// The window's tabs with the group's members moved as one block, in their order, before the
// first tab at or after index that is not a member (the end when there is none). None when
// the group has no member.
std::optional<TabRefs> movingGroup(const TabRefs& tabs, const UUID& group, std::size_t index);

} // namespace TabListDrop

namespace PinnedDrag {

// The cell under (x, y) of a grid `width` wide holding `cells` cells; the result is at most
// `lastSlot`. Negative when the grid has not been measured or holds nothing.
int slotAt(const PinnedTilesLayout& layout, double width, double x, double y, int cells, int lastSlot);

// Where in tabs a pinned tab placed at slot goes so it stands before the other pinned tab now
// at that slot (after the last one past them, at spaceStart when there are none): the index of
// tabs it goes before, counted with it still in place. None when it is not in tabs.
std::optional<std::size_t> placement(const TabRefs& tabs, const UUID& placed, int slot,
                                     const std::vector<UUID>& pinnedOfSpace, std::size_t spaceStart);

} // namespace PinnedDrag

namespace SpaceReorder {

// The plain text a dragged space icon carries.
std::string payload(const UUID& space);

// Where the dragged space lands when dropped on target: before a space, or last (no id). None
// when the payload is no space's or names the target itself.
struct Destination {
    std::optional<UUID> before;
    bool operator==(const Destination&) const = default;
};
std::optional<Destination> destination(const std::string& payload, const UUID& target,
                                       const std::vector<UUID>& ordered);

} // namespace SpaceReorder

} // namespace orvane
