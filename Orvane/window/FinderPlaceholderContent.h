#pragma once

#include "workspace/RemoteWorkspaceState.h"

#include <optional>
#include <string>

namespace orvane {

// The card the finder column of an SSH tab shows when the tab works as a terminal only.
struct FinderPlaceholderContent {
    static constexpr const char* title = "Finder Unavailable";
    // Why the tab has no remote workspace; detail is the host's architecture or the failure.
    static std::string terminalOnlyLabel(RemoteWorkspaceState::TerminalOnlyReason reason,
                                         const std::optional<std::string>& detail);
};

} // namespace orvane
