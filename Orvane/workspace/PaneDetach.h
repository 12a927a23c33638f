#pragma once

#include "OrvaneUUID.h"
#include "workspace/SavedTabState.h"

#include <optional>
#include <string>

namespace orvane {

class ProjectTab;

// Records of a pane that leaves its window for a satellite window, and where it goes back.
namespace PaneDetach {

enum class Kind { terminal, web, canvas, other };

struct Plan {
    enum class Case { extractPane, wholeTab, refuse };
    Case value = Case::refuse;
    UUID leafID;
    bool operator==(const Plan&) const = default;
};

struct Return {
    enum class Case { restoreTab, reinsert, newTab };
    Case value = Case::newTab;
    UUID tabID;
    UUID leafID;
    bool operator==(const Return&) const = default;
};

struct Ticket {
    UUID sourceTabID;
    Kind kind = Kind::other;
    bool wasWholeTab = false;
    std::optional<std::string> paneName;
    std::string rootPath;
    std::string title;
    std::optional<UUID> projectID, taskID, precedingTabID, spaceID;
    std::optional<SavedScratchState> scratch;
};

// Refuses content that cannot move and a tab without panes; a single pane takes the whole tab.
Plan plan(const ProjectTab& tab, const UUID& leafID);
Return returnPlan(const Ticket& ticket, const std::optional<UUID>& sourceTabFocusedLeafID);

} // namespace PaneDetach
} // namespace orvane
