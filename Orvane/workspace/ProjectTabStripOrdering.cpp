/*
 * Turns the window's flat tab list into what the sidebar and its keys need: a navigation order,
 * the landing place of a drop, the contents of a project's block and one activity state per tab.
 * Both drop functions look at the row above the drop point and walk on to the end of its project
 * block, so a tab that doesn't belong there can't split it. Nothing is kept between calls, and the
 * returned lists share the caller's tab objects.
 */
#include "workspace/ProjectTabStripOrdering.h"

#include "terminal/GhosttySession.h"

#include <algorithm>
#include <fstream>

namespace orvane {

namespace SidebarOrdering {

TabRefs navigable(const TabRefs& tabs, const UUID& space, const std::function<UUID(const ProjectTab&)>& spaceOf,
                  const std::vector<UUID>& projectOrder) {
    TabRefs candidates;
    for (const auto& t : tabs) {
        if (t->isFrozen || t->hibernation != TabHibernation::live || t->isPinned()) continue;
        if (spaceOf(*t) == space) candidates.push_back(t);
    }
    // With no project order the window order stands, project tabs included.
    if (projectOrder.empty()) return candidates;
    std::set<UUID> named(projectOrder.begin(), projectOrder.end());
    std::map<UUID, TabRefs> byProject;
    TabRefs loose;
    for (const auto& t : candidates) {
        // A tab whose project is missing from projectOrder counts as loose, so the keys can still
        // reach it.
        if (t->projectID && named.contains(*t->projectID))
            byProject[*t->projectID].push_back(t);
        else
            loose.push_back(t);
    }
    TabRefs out;
    for (const auto& p : projectOrder) {
        auto it = byProject.find(p);
        if (it == byProject.end()) continue;
        // Two passes keep window order within each half: task1, own1, task2, own2 becomes own1,
        // own2, task1, task2.
        for (const auto& t : it->second)
            if (!t->taskID) out.push_back(t);
        for (const auto& t : it->second)
            if (t->taskID) out.push_back(t);
    }
    out.insert(out.end(), loose.begin(), loose.end());
    return out;
}

Membership inferMembership(const TabRefs& rows, std::size_t dest, const ProjectTab& dragged) {
    // dest 0 has no row above it, and past the end rows[dest - 1] would be out of bounds; dest
    // comes back unclamped.
    if (dest < 1 || dest > rows.size()) return {std::nullopt, std::nullopt, dest};
    const auto& above = *rows[dest - 1];
    if (!above.projectID) return {above.groupID(), std::nullopt, dest};
    auto p = above.projectID;
    // Only a task's tab of this same project may stay inside the block, and it carries no group
    // there.
    if (dragged.projectID == p && dragged.taskID) return {std::nullopt, p, dest};
    // Everything else leaves the block: with rows g, p, p, p, loose, dest 2 moves to 4.
    auto i = dest;
    while (i < rows.size() && rows[i]->projectID == p) ++i;
    return {std::nullopt, std::nullopt, i};
}

long snappedPastProject(long index, const std::vector<UUID>& order,
                        const std::function<const ProjectTab*(const UUID&)>& lookup,
                        const std::optional<UUID>& draggedTabID, const std::optional<UUID>& draggedProjectID) {
    // Signed, so a negative index compares correctly and is returned as it came.
    auto n = static_cast<long>(order.size());
    if (index < 1 || index > n) return index;
    const auto* above = lookup(order[static_cast<std::size_t>(index - 1)]);
    if (!above || !above->projectID) return index;
    auto p = *above->projectID;
    if (draggedProjectID == p) return index;
    // A dragged id the lookup doesn't know falls through and snaps like a loose tab.
    if (draggedTabID)
        if (const auto* d = lookup(*draggedTabID); d && d->projectID == p && d->taskID) return index;
    auto i = index;
    while (i < n) {
        const auto* row = lookup(order[static_cast<std::size_t>(i)]);
        if (!row || row->projectID != p) break;
        ++i;
    }
    return i;
}

std::vector<UUID> projectOrder(const std::vector<OrvaneProject>& projects) {
    std::vector<const OrvaneProject*> sorted;
    for (const auto& p : projects) sorted.push_back(&p);
    // Stable, so projects with equal order keep their incoming sequence; sorting pointers avoids
    // copying whole projects.
    std::ranges::stable_sort(sorted, {}, [](const OrvaneProject* p) { return p->order; });
    std::vector<UUID> ids;
    for (const auto* p : sorted) ids.push_back(p->id);
    return ids;
}

} // namespace SidebarOrdering

ProjectContainerContents ProjectContainerContents::make(const OrvaneProject& project, const TabRefs& members,
                                                        bool showingAll, OrvaneDate now,
                                                        const std::function<bool(const UUID&)>& isLive) {
    ProjectContainerContents c;
    for (const auto& m : members)
        if (m->tabKind == TabKind::projectHub) {
            c.hub = m;
            break;
        }
    c.archived = project.archivedTasks(now);
    std::set<UUID> archivedIDs;
    for (const auto& t : c.archived) archivedIDs.insert(t.id);
    for (const auto& m : members) {
        // Recorded before the skips below, so a task counts as open here even when its tab is left
        // out of liveTabs.
        if (m->taskID) c.openHere.insert(*m->taskID);
        if (m->tabKind == TabKind::projectHub) continue;
        if (m->taskID && archivedIDs.contains(*m->taskID)) continue;
        c.liveTabs.push_back(m);
    }
    c.records = project.sidebarRecords(c.openHere, isLive, now);
    // The comparison comes first because the sizes are unsigned: 10 live tabs would make 8 - 10
    // wrap to a huge room.
    auto room = c.liveTabs.size() >= itemLimit ? 0 : itemLimit - c.liveTabs.size();
    // Counted even when all are shown: 3 live tabs and 10 records give 5 either way.
    c.hiddenCount = c.records.size() > room ? c.records.size() - room : 0;
    c.visibleRecords = c.records;
    if (!showingAll && c.visibleRecords.size() > room) c.visibleRecords.resize(room);
    return c;
}

TabActivity tabActivity(const ProjectTab& tab) {
    auto sessions = tab.allSessions();
    bool working = false, unread = false;
    for (const auto& s : sessions) {
        auto state = s->agentActivityState();
        // Waiting outranks the rest, so one such session settles it; working and unread need the
        // whole loop.
        if (state == AgentActivityState::waiting) return TabActivity::waiting;
        working = working || state == AgentActivityState::working;
        unread = unread || s->hasUnreadNotification;
    }
    if (working) return TabActivity::working;
    return unread || tab.hasAnyUnreadNotification() ? TabActivity::done : TabActivity::idle;
}

const char* tabActivityName(TabActivity activity) {
    switch (activity) {
    case TabActivity::waiting: return "waiting";
    case TabActivity::working: return "working";
    case TabActivity::done: return "done";
    case TabActivity::idle: return "idle";
    }
    return "idle";
}

} // namespace orvane
