#pragma once

#include <optional>
#include <string>

namespace orvane {

// One card of a tab's gutter: its kind ("file", "git", "notes", "issues", "pullRequests",
// "attachment", "simulator", or a plug-in's own id), its share of its column's height, whether
// it is shown, and which column holds it.
struct GutterCardConfig {
    std::string id;
    double heightFraction = 0.5;
    bool isVisible = true;
    int column = 0;
    bool operator==(const GutterCardConfig&) const = default;
};

// The gutter's coordinator of card drags between its columns: the card being dragged, if any.
struct GutterDragCoordinator {
    std::optional<std::string> draggingCardID;
};

} // namespace orvane
