#pragma once

#include "workspace/SplitNode.h"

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
