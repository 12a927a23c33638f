#pragma once

#include "workspace/SplitNode.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ProjectTab;

// The terminal panes of a window's other project tabs that "Join Pane From..." offers.
struct JoinPanePicker {
    struct Row {
        std::shared_ptr<ProjectTab> tab;
        SplitNode::LeafData leaf;
        std::string tabName;
        std::string detail;
        bool isEnabled = true;
        std::optional<std::string> reason;
    };
    static std::vector<Row> rows(const std::vector<std::shared_ptr<ProjectTab>>& tabs, const ProjectTab& currentTab);

    // Moves the terminal pane out of one tab into another, beside its focused pane; the shell keeps
    // running. A tab whose only pane leaves is handed to removeTab, which takes it out of its window.
    // False, with nothing moved, for the same tab, tabs of two engines, a pane that is not a terminal
    // of from, or a target with no panes.
    static bool join(const UUID& leafID, ProjectTab& from, ProjectTab& into,
                     const std::function<void(ProjectTab&)>& removeTab);
};

// Where a terminal held at another client's grid sits in its pane: none fills the pane.
struct RemoteGridLetterbox {
    struct Placement {
        double width, height;
        bool alignBottom;
    };
    static std::optional<Placement> place(std::optional<std::pair<double, double>> held, double width,
                                          double height);
};

} // namespace orvane
