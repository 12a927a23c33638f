/*
 * Gives the workspace state and the bootstrap phase as short text. The result carries only the
 * detail that belongs to the current case, so a leftover default in another field does not show.
 */
#include "workspace/RemoteWorkspaceState.h"

#include <fmt/format.h>

namespace orvane {

std::string_view toRaw(RemoteWorkspaceBootstrapPhase phase) {
    switch (phase) {
    case RemoteWorkspaceBootstrapPhase::detecting:
        return "detecting";
    case RemoteWorkspaceBootstrapPhase::installing:
        return "installing";
    case RemoteWorkspaceBootstrapPhase::starting:
        return "starting";
    }
    return "detecting";
}

// The agent is left out, so two ready states with different connections read the same. A third
// attempt gives "reconnecting(attempt: 3)".
std::string RemoteWorkspaceState::describe() const {
    switch (state) {
    case Case::bootstrappingAgent:
        return fmt::format("bootstrappingAgent({})", toRaw(phase));
    case Case::ready:
        return "ready";
    case Case::terminalOnly:
        return fmt::format("terminalOnly({})", text.value_or(""));
    case Case::reconnecting:
        return fmt::format("reconnecting(attempt: {})", attempt);
    case Case::disconnected:
        return fmt::format("disconnected({})", text.value_or(""));
    case Case::none:
        return "none";
    case Case::terminalConnecting:
        return "terminalConnecting";
    }
    return "none";
}

} // namespace orvane
