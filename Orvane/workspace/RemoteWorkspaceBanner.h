#pragma once

#include "workspace/RemoteWorkspaceState.h"

#include <optional>
#include <string>

namespace orvane {

class ProjectTab;

// What the pane area shows above the panes of an SSH tab.
struct RemoteWorkspaceBanner {
    enum class Style { lost, busy, warn, down };
    Style style = Style::busy;
    std::string text;
    std::optional<std::string> button; // "Reconnect" or "Retry"
    bool spinner = false;
    std::string tooltip;

    static std::optional<RemoteWorkspaceBanner> forTab(const ProjectTab& tab);
    static std::string terminalOnlyLabel(RemoteWorkspaceState::TerminalOnlyReason reason,
                                         const std::optional<std::string>& text);
};

} // namespace orvane
