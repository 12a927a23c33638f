#pragma once

// The picture of every agent pane that socket subscribers follow: scans of all terminal panes
// publish "agent.state-changed" for each difference and "pane.focused" when the focus moves.
// Main thread only.
#include "agents/AgentActivityState.h"
#include "ipc/OrvaneIPCProtocol.h"

#include "OrvaneUUID.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class GhosttySession;
class ProjectTab;
class OrvaneAppStateProvider;

std::string_view toRaw(AgentActivityState state);
std::optional<AgentActivityState> agentActivityStateFromRaw(std::string_view raw);

class AgentStateEvents {
public:
    using Clock = std::chrono::steady_clock;

    struct Fields {
        std::optional<UUID> windowID, spaceID;
        UUID tabID, paneID;
        std::optional<std::string> cwd, title, projectName;
        bool operator==(const Fields&) const = default;
    };
    struct Known {
        std::string agent;
        std::string state;
        Fields fields;
        std::optional<Clock::time_point> missingSince;
    };
    struct Reason {
        std::string value;
        Clock::time_point at;
    };
    struct FocusKey {
        std::optional<UUID> windowID, spaceID;
        UUID tabID, paneID;
        bool operator==(const FocusKey&) const = default;
    };
    struct Pane {
        std::shared_ptr<ProjectTab> tab;
        UUID leafID;
        std::shared_ptr<GhosttySession> session;
        std::shared_ptr<OrvaneAppStateProvider> provider;
    };

    static AgentStateEvents& shared();

    // Starts the 2 s poll of the panes' foreground programs, each followed by a scan.
    void start();
    void scanSoon();
    void scan();
    std::vector<IPCEvent> snapshot();
    void checkFocus();
    std::optional<std::string> takeReason(const UUID& sessionID, const std::string& newState);
    bool isFocused(const UUID& paneID);

    static std::optional<std::string> reason(const std::string& hookEvent,
                                             const std::optional<std::string>& notificationType,
                                             std::optional<AgentActivityState> resulting);
    static std::optional<Fields> focusedPane();
    static JSONValue envelope(const Fields& fields);
    static std::vector<Pane> terminalPanes();
    static std::optional<std::string> agentName(const std::string& mulvoLabel);
    // The agent running in the session's pane, from its foreground program or its Mulvo label.
    static std::optional<std::string> agentOf(const GhosttySession& session);

    std::map<UUID, Known> known;
    std::map<UUID, Reason> reasons;
    std::optional<FocusKey> lastFocus;
    bool scanQueued = false;
    // Where events go; the socket server's broadcast unless a test replaces it.
    std::function<void(const IPCEvent&)> publisher;
    // The clock scans read; tests move it.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    // Views follow per-pane state here: called after every scan that changed a pane's state,
    // with the pane id and its new state text ("exited" when the agent left).
    std::uint64_t addObserver(std::function<void(const UUID& paneID, const std::string& state)> fn);
    void removeObserver(std::uint64_t token) { observers_.erase(token); }
    // The published state of a pane; none when no agent is known there.
    std::optional<std::string> stateOf(const UUID& paneID) const;

private:
    void publish(const IPCEvent& event);
    void publishState(const Fields& fields, const std::string& agent, const std::string& state,
                      const std::optional<std::string>& previous, const std::optional<std::string>& reason);
    void publishExit(const Known& entry);
    IPCEvent stateEvent(const Fields& fields, const std::string& agent, const std::string& state,
                        const std::optional<std::string>& previous, const std::optional<std::string>& reason);
    void pollForegroundPrograms(const std::vector<Pane>& panes);

    bool started_ = false;
    std::map<std::uint64_t, std::function<void(const UUID&, const std::string&)>> observers_;
    std::uint64_t nextToken_ = 1;
};

} // namespace orvane
