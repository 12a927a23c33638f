/*
 * Decides, without changing the tab, how a pane leaves its window and where it returns.
 */
#include "workspace/PaneDetach.h"

#include "workspace/ProjectTab.h"

namespace orvane {

PaneDetach::Plan PaneDetach::plan(const ProjectTab& tab, const UUID& leafID) {
    if (!tab.splitRoot) return {};
    auto leaf = tab.splitRoot->findLeaf(leafID);
    // Looked up before counting, so an unknown id is refused even in a one-pane tab.
    if (!leaf) return {};
    int count = tab.splitRoot->leafCount();
    if (count == 1) return {Plan::Case::wholeTab, {}};
    return {Plan::Case::extractPane, leafID};
}

PaneDetach::Return PaneDetach::returnPlan(const Ticket& ticket, const std::optional<UUID>& focused) {
    // Tested first, so a focused pane makes no difference here.
    if (ticket.wasWholeTab) return {Return::Case::restoreTab, ticket.sourceTabID, {}};
    if (!focused) return {Return::Case::newTab, {}, {}};
    return {Return::Case::reinsert, ticket.sourceTabID, *focused};
}

} // namespace orvane
