#pragma once

#include "CommandOutcome.h"
#include "GlobalOptions.h"

#include <optional>
#include <string>

namespace orvane {

// The "space" commands: each maps its options to one "space." method and prints the answer.
// Spaces are named by id or name, never through a window.
struct SpaceList {
    GlobalOptions globals;
    CommandResult run();
};
struct SpaceNew {
    GlobalOptions globals;
    std::optional<std::string> name, color, icon;
    bool goTo = true;
    CommandResult run();
};
struct SpaceSwitch {
    GlobalOptions globals;
    std::string space;
    CommandResult run();
};
// space next (step 1) and space prev (step -1).
struct SpaceCycle {
    GlobalOptions globals;
    CommandResult run(int step);
};
struct SpaceEdit {
    GlobalOptions globals;
    std::string space;
    std::optional<std::string> name, color, icon, browserProfile;
    CommandResult run();
};
struct SpaceRemove {
    GlobalOptions globals;
    std::string space;
    CommandResult run();
};

} // namespace orvane
