#pragma once

// The order rules the sidebar and the window's keys share, what a project's block in the
// sidebar shows, and the worktree families of loose tabs. Pure functions over the tab records;
// main thread only.
#include "projects/OrvaneProject.h"
#include "workspace/ProjectTab.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace orvane {

using TabRefs = std::vector<std::shared_ptr<ProjectTab>>;

namespace SidebarOrdering {

// The tabs keyboard navigation visits in a space: live, unpinned and awake, each project (in
// projectOrder) with its own tabs before its tasks' tabs, then every other tab in window order.
TabRefs navigable(const TabRefs& tabs, const UUID& space, const std::function<UUID(const ProjectTab&)>& spaceOf,
                  const std::vector<UUID>& projectOrder);

struct Membership {
    std::optional<UUID> groupID, projectID;
    std::size_t index = 0;
    bool operator==(const Membership&) const = default;
};
// Where a tab dropped at dest of rows (the list without it) lands, decided by the row above.
Membership inferMembership(const TabRefs& rows, std::size_t dest, const ProjectTab& dragged);

// Moves an insertion index past the rest of the project block the row above it belongs to,
// unless the dragged tab is a task's tab of that project or the project itself is dragged.
long snappedPastProject(long index, const std::vector<UUID>& order,
                        const std::function<const ProjectTab*(const UUID&)>& lookup,
                        const std::optional<UUID>& draggedTabID, const std::optional<UUID>& draggedProjectID);

// The projects' ids in the store's display order.
std::vector<UUID> projectOrder(const std::vector<OrvaneProject>& projects);

} // namespace SidebarOrdering

// What the block of one project shows: at most eight live tabs and task records together
// unless all are asked for; live tabs always show.
struct ProjectContainerContents {
    std::shared_ptr<ProjectTab> hub;
    TabRefs liveTabs;
    std::vector<OrvaneTask> archived, records, visibleRecords;
    std::set<UUID> openHere;
    std::size_t hiddenCount = 0;

    static constexpr std::size_t itemLimit = 8;
    static ProjectContainerContents make(const OrvaneProject& project, const TabRefs& members, bool showingAll,
                                         OrvaneDate now, const std::function<bool(const UUID&)>& isLive);
};

// Everything a tab's terminals say about their agents, in one word.
enum class TabActivity { waiting, working, done, idle };
TabActivity tabActivity(const ProjectTab& tab);
const char* tabActivityName(TabActivity activity);

} // namespace orvane
