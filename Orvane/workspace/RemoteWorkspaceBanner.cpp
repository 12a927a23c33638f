/*
 * Turns the state of an SSH tab into the banner shown above its panes, or into no banner at all. A
 * lost SSH connection is looked at first and hides whatever the workspace state would say; only
 * then does the state choose text, style and button. Nothing is stored or changed here, so the
 * caller asks again after each state change.
 */
#include "workspace/RemoteWorkspaceBanner.h"

#include "workspace/ProjectTab.h"
#include "workspace/TerminalPane.h"

namespace orvane {

using Case = RemoteWorkspaceState::Case;

std::string RemoteWorkspaceBanner::terminalOnlyLabel(RemoteWorkspaceState::TerminalOnlyReason reason,
                                                     const std::optional<std::string>& text) {
    // There is no default case, so the compiler can warn when a reason is added; the return below
    // covers values outside the enum.
    switch (reason) {
    case RemoteWorkspaceState::TerminalOnlyReason::unsupportedArchitecture:
        return "Remote workspace unavailable (" + text.value_or("") + ")";
    case RemoteWorkspaceState::TerminalOnlyReason::bootstrapFailed:
        return "Remote workspace failed: " + text.value_or("");
    case RemoteWorkspaceState::TerminalOnlyReason::userDeclined: return "Remote workspace disabled";
    }
    return "";
}

std::optional<RemoteWorkspaceBanner> RemoteWorkspaceBanner::forTab(const ProjectTab& tab) {
    if (!tab.sshConnection) return std::nullopt;
    const auto& state = tab.remoteWorkspaceState;
    // Both conditions are needed: a tab marked as disconnected that still has a live SSH session
    // falls through to the state switch.
    if (tab.sshDisconnected() && !tab.hasLiveSSHSession()) {
        bool core = false;
        // A single session whose core address contains a slash is enough to switch to the longer
        // text, which says that those terminals keep running.
        if (tab.splitRoot)
            for (auto& s : tab.splitRoot->allSessions())
                if (s->coreTerminalAddress && s->coreTerminalAddress->find('/') != std::string::npos) core = true;
        RemoteWorkspaceBanner b;
        b.style = Style::lost;
        b.text = core ? "SSH channel lost: Finder, Git and the agent are paused, the mulvo-core terminals keep running"
                      : "SSH connection lost";
        // The cause is added only when the state carries one that belongs to the loss, as in "SSH
        // connection lost: timed out".
        if (state.is(Case::disconnected) && state.text)
            b.text += ": " + *state.text;
        else if (state.is(Case::terminalOnly) &&
                 state.terminalOnlyReason == RemoteWorkspaceState::TerminalOnlyReason::bootstrapFailed)
            b.text += ": " + state.text.value_or("");
        b.button = "Reconnect";
        return b;
    }
    RemoteWorkspaceBanner b;
    // The bootstrapping and reconnecting banners keep the default busy style and have no button,
    // as work is already under way.
    switch (state.state) {
    case Case::bootstrappingAgent:
        b.spinner = true;
        b.text = state.phase == RemoteWorkspaceBootstrapPhase::detecting    ? "Detecting remote environment..."
                 : state.phase == RemoteWorkspaceBootstrapPhase::installing ? "Installing remote agent..."
                                                                             : "Starting remote workspace...";
        return b;
    case Case::reconnecting:
        b.spinner = true;
        b.text = tab.remoteReconnectingLabel();
        return b;
    case Case::terminalOnly:
        b.style = Style::warn;
        b.text = terminalOnlyLabel(state.terminalOnlyReason, state.text);
        b.button = "Retry";
        return b;
    case Case::disconnected:
        b.style = Style::down;
        b.text = state.text ? "Remote workspace disconnected: " + *state.text : "Remote workspace disconnected";
        b.tooltip = state.text.value_or("Remote workspace disconnected");
        b.button = "Reconnect";
        return b;
    // A ready workspace and a tab still opening its terminal need no banner.
    case Case::ready:
    case Case::none:
    case Case::terminalConnecting: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orvane
