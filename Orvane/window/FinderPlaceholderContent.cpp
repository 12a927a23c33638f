/*
 * Builds the sentence that explains why an SSH tab has no remote workspace.
 */
#include "window/FinderPlaceholderContent.h"

namespace orvane {

std::string FinderPlaceholderContent::terminalOnlyLabel(RemoteWorkspaceState::TerminalOnlyReason reason,
                                                        const std::optional<std::string>& detail) {
    using R = RemoteWorkspaceState::TerminalOnlyReason;
    // A missing detail is written as empty text. A detail of "riscv64" gives "Remote workspace
    // unavailable for riscv64."
    switch (reason) {
    case R::unsupportedArchitecture: return "Remote workspace unavailable for " + detail.value_or("") + ".";
    case R::bootstrapFailed: return "Remote workspace failed: " + detail.value_or("");
    case R::userDeclined: return "Remote workspace disabled for this SSH tab.";
    }
    // Reached only by a value outside the listed reasons.
    return {};
}

} // namespace orvane
