#pragma once

#include "OrvaneUUID.h"
#include "agents/AgentActivityState.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// Decides whether a socket client may write into a terminal pane. Pure: no state, no effects.
namespace PaneWritePolicy {

enum class Kind { text, keys, prompt, clear };

struct Request {
    Kind kind = Kind::text;
    bool consentAllowed = false;
    // Only a pane that exists and lies in the caller's own tab (see callerPane).
    std::optional<UUID> callerClaimsPane;
    UUID targetPane;
    bool targetIsAgent = false;
    // The pane's foreground program is its shell (or it has none).
    bool targetIsShell = true;
    std::string targetJob = "a shell";
    bool toShell = false;
    std::optional<AgentActivityState> targetHookState;
};

struct Verdict {
    enum class Case { allowed, ownPane, paneSendDisabled, awaitingPermission, notAnAgent, clearToAgent };
    Case value = Case::allowed;
    std::string job; // notAnAgent, clearToAgent
    bool operator==(const Verdict&) const = default;
};

Verdict verdict(const Request& request);
std::string message(const Verdict& verdict);

// What the target runs, from its foreground job name as reported.
struct Target {
    bool isAgent = false;
    bool isShell = true;
    std::string job = "a shell";
};
Target describeTarget(const std::optional<std::string>& foregroundJob);

// The pane a caller names as its own ("fromPaneId"), kept only when it parses, exists, and lies
// in the tab the caller really runs in; a client can make the name up, not its process.
std::optional<UUID> callerPane(const std::optional<std::string>& fromPaneId,
                               const std::function<std::optional<UUID>(const UUID& paneID)>& tabOfPane,
                               const std::optional<UUID>& callerTabID);

// The tab whose shell is the peer process or one of its ancestors (from /proc).
std::optional<UUID> callerTab(pid_t peer, const std::vector<std::pair<pid_t, UUID>>& shellTabs);

// The user's consent, from the configuration file that socket clients cannot change.
bool consentFromSettings();

} // namespace PaneWritePolicy
} // namespace orvane
