/*
 * Decides from a filled-in Request whether one pane's client may write into another pane, and
 * words the refusal. The facts come from the helpers: callerTab() finds the caller's tab from its
 * process, callerPane() checks the pane it claims against that tab, and describeTarget()
 * classifies the foreground job. verdict() then tests the rules in a fixed order, and the first
 * that applies decides, so reordering them changes the answers.
 */
#include "workspace/PaneWritePolicy.h"

#include "terminal/ProcessInspector.h"

#include "agents/AgentCatalog.h"
#include "foundation/OrvaneConfigFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace orvane {

using Case = PaneWritePolicy::Verdict::Case;

PaneWritePolicy::Verdict PaneWritePolicy::verdict(const Request& r) {
    // A caller without a claimed pane never counts as writing to its own.
    bool own = r.callerClaimsPane && *r.callerClaimsPane == r.targetPane;
    // Clear is handled first because it is the one kind allowed on the caller's own pane, even
    // without consent. The hook state and toShell play no part in it.
    if (r.kind == Kind::clear) {
        if (own) return {Case::allowed, {}};
        if (!r.consentAllowed) return {Case::paneSendDisabled, {}};
        if (r.targetIsAgent) return {Case::clearToAgent, r.targetJob};
        return {Case::allowed, {}};
    }
    // This comes before the consent check, so a caller is told about its own pane even when
    // sending is turned off.
    if (own) return {Case::ownPane, {}};
    if (!r.consentAllowed) return {Case::paneSendDisabled, {}};
    // Keys may go to any program other than a bare shell, such as an editor, whereas text needs an
    // agent or toShell.
    if (r.kind == Kind::keys) {
        // Keys ending in Enter run a command line in a bare shell just as text does.
        if (r.targetIsShell && !r.targetIsAgent && !r.toShell) return {Case::notAnAgent, r.targetJob};
        return {Case::allowed, {}};
    }
    // Only prompts are held back here; text and keys still reach a waiting agent. Being ahead of
    // the toShell test, this can't be bypassed with that flag.
    if (r.kind == Kind::prompt && r.targetHookState == AgentActivityState::waiting)
        return {Case::awaitingPermission, {}};
    if (r.targetIsAgent || r.toShell) return {Case::allowed, {}};
    return {Case::notAnAgent, r.targetJob};
}

std::string PaneWritePolicy::message(const Verdict& v) {
    switch (v.value) {
    case Case::allowed: return "";
    case Case::ownPane: return "That is your own pane. Answer the user instead.";
    case Case::paneSendDisabled:
        return "Typing into another pane is turned off. The user can allow it in Settings > Privacy > Agent "
               "tools (\"Allow agents to type into each other's panes\"). Reading, listing and waiting all "
               "work without it.";
    case Case::awaitingPermission:
        return "That agent is blocked on a permission prompt of its own. Answering another agent's "
               "permission dialog is not allowed: tell the user, or wait until they have answered it.";
    case Case::notAnAgent:
        return "That pane is running " + v.job +
               ", not an agent: what you send would be RUN as a command, not read as a message. If you "
               "meant to run a command there, pass to_shell: true.";
    case Case::clearToAgent:
        return "That pane is running " + v.job +
               ". Sent to an agent, 'clear' is not a command that runs, it is a prompt that starts a turn. "
               "Clear your own pane instead.";
    }
    return "";
}

PaneWritePolicy::Target PaneWritePolicy::describeTarget(const std::optional<std::string>& foregroundJob) {
    Target t;
    // No foreground job means the defaults: a shell, not an agent.
    if (!foregroundJob) return t;
    std::string name = *foregroundJob;
    // std::isspace is undefined for negative values, hence the unsigned char.
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    name.erase(name.begin(), std::find_if(name.begin(), name.end(), notSpace));
    // base() of the reverse iterator points just past the last non-space character, so this cuts
    // the tail. A blank name ends up empty and counts as a shell.
    name.erase(std::find_if(name.rbegin(), name.rend(), notSpace).base(), name.end());
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // The job keeps its reported spelling for messages; only the lookups use the trimmed,
    // lower-case name.
    t.job = *foregroundJob;
    t.isAgent = AgentCatalog::allProcessNames().count(name) > 0;
    // Login shells commonly report a leading dash.
    static const std::set<std::string> shells = {"sh",  "bash", "zsh",  "fish", "dash",
                                                 "ksh", "tcsh", "csh", "-bash", "-zsh"};
    t.isShell = name.empty() || shells.count(name) > 0;
    return t;
}

std::optional<UUID>
PaneWritePolicy::callerPane(const std::optional<std::string>& fromPaneId,
                            const std::function<std::optional<UUID>(const UUID& paneID)>& tabOfPane,
                            const std::optional<UUID>& callerTabID) {
    if (!fromPaneId || !callerTabID) return std::nullopt;
    auto id = UUID::parse(*fromPaneId);
    if (!id) return std::nullopt;
    auto tab = tabOfPane(*id);
    // Knowing a real pane id is not enough: it must lie in the tab found for the caller.
    if (!tab || *tab != *callerTabID) return std::nullopt;
    return id;
}

namespace {
std::optional<pid_t> parentOf(pid_t pid) {
    // A process that exits mid-read fails it with ESRCH; that reads as empty, never a throw.
    std::string text = ProcessInspector::readProcFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold spaces and parentheses: the fields follow the last ')'.
    auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // After the last ')' come the state and the parent's pid: "42 (a) b) S 7 ..." gives 7.
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long ppid = 0;
    if (!(rest >> state >> ppid)) return std::nullopt;
    return static_cast<pid_t>(ppid);
}
} // namespace

std::optional<UUID> PaneWritePolicy::callerTab(pid_t peer, const std::vector<std::pair<pid_t, UUID>>& shellTabs) {
    pid_t at = peer;
    // The peer itself is tested first, then its ancestors, so the nearest listed shell wins. The
    // walk stops at pid 1 or after 64 processes, which bounds it even if pids change hands
    // meanwhile.
    for (int depth = 0; at > 1 && depth < 64; ++depth) {
        for (auto& [shell, tab] : shellTabs)
            if (shell == at) return tab;
        auto parent = parentOf(at);
        if (!parent) return std::nullopt;
        at = *parent;
    }
    return std::nullopt;
}

bool PaneWritePolicy::consentFromSettings() {
    return OrvaneConfigFile::shared().boolValue("orvane.agentTools.allowPaneSend");
}

} // namespace orvane
