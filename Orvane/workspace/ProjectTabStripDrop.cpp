/*
 * Calculates where a dragged tab, group, pinned tile or space would land. Apart from
 * SidebarDragState::clear, the functions leave their inputs alone and return an index, an id or a
 * reordered list for the caller to apply. An empty result means there is no valid drop or nothing
 * would change. Row frames and the pointer's y must share one coordinate system.
 */
#include "workspace/ProjectTabStripDrop.h"

#include <algorithm>
#include <cmath>

namespace orvane {

void SidebarDragState::clear() {
    draggingTabID.reset();
    draggingGroupID.reset();
    draggingPinnedID.reset();
    pinPreviewID.reset();
    insertionIndex.reset();
    mergeTargetTabID.reset();
    isPinZoneTargeted = false;
}

namespace TabListDrop {

namespace {

const ProjectTab* find(const TabRefs& tabs, const UUID& id) {
    for (const auto& t : tabs)
        if (t->id == id) return t.get();
    return nullptr;
}

} // namespace

// Web tabs that belong to a task are excluded, both as the dragged tab and as the target.
bool isMergeable(const ProjectTab& tab) {
    return tab.tabKind == TabKind::webBrowser && !tab.taskID;
}

std::optional<UUID> mergeTarget(const TabRefs& tabs, const UUID& dragged, const RowFrames& frames, double y) {
    const auto* source = find(tabs, dragged);
    if (!source || !isMergeable(*source)) return std::nullopt;
    for (const auto& [id, frame] : frames) {
        if (id == dragged) continue;
        const auto* target = find(tabs, id);
        if (!target || !isMergeable(*target)) continue;
        // For a row from 100 to 140, h is 40 and the margin 14, so a pointer from 114 to 126
        // merges.
        double h = frame.maxY - frame.minY;
        // Only the middle of a row merges; nearer its edges the pointer means "between".
        if (frame.minY + 0.35 * h <= y && y <= frame.maxY - 0.35 * h) return id;
    }
    return std::nullopt;
}

std::optional<std::size_t> insertionIndex(const TabRefs& tabs, const RowFrames& frames, std::size_t lower,
                                          std::size_t upper, const std::optional<UUID>& draggedTab, double y) {
    auto frameOf = [&frames](const UUID& id) -> const RowFrame* {
        for (const auto& [fid, frame] : frames)
            if (fid == id) return &frame;
        return nullptr;
    };
    // The slot is before the first row whose middle lies below the pointer, or at upper when there
    // is none. Rows without a frame are passed over.
    std::size_t raw = upper;
    for (std::size_t i = lower; i < upper && i < tabs.size(); ++i) {
        const auto* frame = frameOf(tabs[i]->id);
        if (frame && frame->midY() > y) {
            raw = i;
            break;
        }
    }
    std::vector<UUID> order;
    order.reserve(tabs.size());
    for (const auto& t : tabs) order.push_back(t->id);
    auto lookup = [&tabs](const UUID& id) { return find(tabs, id); };
    auto snapped = SidebarOrdering::snappedPastProject(static_cast<long>(raw), order, lookup, draggedTab, std::nullopt);
    // Snapping may move the index out of the section, so it is brought back between lower and
    // upper.
    auto index = static_cast<std::size_t>(std::clamp<long>(snapped, static_cast<long>(lower), static_cast<long>(upper)));
    // The index counts the list with the dragged tab still in it, so for a tab at 2 both 2 and 3
    // mean staying put.
    if (draggedTab)
        for (std::size_t k = 0; k < tabs.size(); ++k)
            if (tabs[k]->id == *draggedTab && (index == k || index == k + 1)) return std::nullopt;
    return index;
}

std::optional<TabRefs> movingGroup(const TabRefs& tabs, const UUID& group, std::size_t index) {
    TabRefs members, rest;
    for (const auto& t : tabs) (t->groupID() == group ? members : rest).push_back(t);
    if (members.empty()) return std::nullopt;
    // Taking the members out shifts positions, so the target is remembered as a tab, not a number.
    // With A g1 g2 B C and index 4 the anchor is C, giving A B g1 g2 C; with no anchor the group
    // goes last.
    std::optional<UUID> anchor;
    for (std::size_t i = std::min(index, tabs.size()); i < tabs.size(); ++i)
        if (tabs[i]->groupID() != group) {
            anchor = tabs[i]->id;
            break;
        }
    auto at = rest.end();
    if (anchor) at = std::ranges::find_if(rest, [&](const auto& t) { return t->id == *anchor; });
    rest.insert(at, members.begin(), members.end());
    return rest;
}

} // namespace TabListDrop

namespace PinnedDrag {

int slotAt(const PinnedTilesLayout& layout, double width, double x, double y, int cells, int lastSlot) {
    // Written as a negation so that a NaN width is refused too.
    if (!(width > 0) || cells <= 0) return -1;
    int n = std::max(1, layout.tilesPerRow(width));
    int rows = (cells + n - 1) / n;
    double pitchY = layout.tileHeight + layout.spacing;
    int r = std::clamp(static_cast<int>(std::floor(y / pitchY)), 0, rows - 1);
    // A short last row has fewer, wider tiles. With 5 cells, 3 per row, width 320 and spacing 10,
    // row 1 has k = 2 and tiles of 155, so x = 200 falls in column 1 and the slot is 4.
    int k = std::min(cells - r * n, n);
    double tile = (width - (k - 1) * layout.spacing) / k;
    int c = std::clamp(static_cast<int>(std::floor(x / (tile + layout.spacing))), 0, k - 1);
    return std::min(lastSlot, r * n + c);
}

std::optional<std::size_t> placement(const TabRefs& tabs, const UUID& placed, int slot,
                                     const std::vector<UUID>& pinnedOfSpace, std::size_t spaceStart) {
    auto indexOf = [&tabs](const UUID& id) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i]->id == id) return i;
        return std::nullopt;
    };
    if (!indexOf(placed)) return std::nullopt;
    std::vector<UUID> others;
    for (const auto& id : pinnedOfSpace)
        if (id != placed) others.push_back(id);
    // The slot counts the pinned tabs without the placed one, while the result indexes the full
    // list. A slot past the end, or the -1 from slotAt, goes after the last pinned tab.
    if (slot >= 0 && static_cast<std::size_t>(slot) < others.size())
        return indexOf(others[static_cast<std::size_t>(slot)]).value_or(spaceStart);
    if (!others.empty()) return indexOf(others.back()).value_or(spaceStart) + 1;
    return std::min(spaceStart, tabs.size());
}

} // namespace PinnedDrag

namespace SpaceReorder {

// The prefix must match the one destination checks for.
std::string payload(const UUID& space) {
    return "space:" + space.uuidString();
}

std::optional<Destination> destination(const std::string& text, const UUID& target, const std::vector<UUID>& ordered) {
    static constexpr std::string_view prefix = "space:";
    if (!text.starts_with(prefix)) return std::nullopt;
    auto dragged = UUID::parse(std::string_view(text).substr(prefix.size()));
    if (!dragged || *dragged == target) return std::nullopt;
    auto f = std::ranges::find(ordered, *dragged), t = std::ranges::find(ordered, target);
    if (f == ordered.end() || t == ordered.end()) return std::nullopt;
    // The dragged space takes the target's place: in front of it from the right, after it from the left.
    if (f > t) return Destination{target};
    if (t + 1 == ordered.end()) return Destination{std::nullopt};
    return Destination{*(t + 1)};
}

} // namespace SpaceReorder

} // namespace orvane
