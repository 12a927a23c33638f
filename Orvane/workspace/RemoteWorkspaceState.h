/*
 * Holds the state of an SSH tab's remote workspace as one plain value: a case plus the fields that
 * some cases use. The factory functions each start from a default object and fill in just the
 * fields of their case, so details of an earlier state do not carry over when a new value is
 * assigned. Readers should check the case before they use a field.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace orvane {

// A forward declaration is enough, because the state only holds and compares pointers to the
// connection.
class RemoteAgentConnection;

enum class RemoteWorkspaceBootstrapPhase { detecting, installing, starting };
std::string_view toRaw(RemoteWorkspaceBootstrapPhase phase);

// Where an SSH tab's remote workspace stands.
struct RemoteWorkspaceState {
    enum class Case {
        bootstrappingAgent,
        ready,
        terminalOnly,
        reconnecting,
        disconnected,
        none,
        terminalConnecting
    };
    enum class TerminalOnlyReason { unsupportedArchitecture, bootstrapFailed, userDeclined };

    Case state = Case::none;
    RemoteWorkspaceBootstrapPhase phase = RemoteWorkspaceBootstrapPhase::detecting;
    // Set by ready() alone among the factories. The shared pointer keeps the connection alive as
    // long as a copy of the state holds it.
    std::shared_ptr<RemoteAgentConnection> agent;
    TerminalOnlyReason terminalOnlyReason = TerminalOnlyReason::bootstrapFailed;
    // The reason text of terminalOnly and disconnected.
    std::optional<std::string> text;
    // Has a meaning only while reconnecting.
    int attempt = 0;

    static RemoteWorkspaceState none() { return {}; }
    static RemoteWorkspaceState terminalConnecting() {
        RemoteWorkspaceState s;
        s.state = Case::terminalConnecting;
        return s;
    }
    static RemoteWorkspaceState bootstrapping(RemoteWorkspaceBootstrapPhase p) {
        RemoteWorkspaceState s;
        s.state = Case::bootstrappingAgent;
        s.phase = p;
        return s;
    }
    static RemoteWorkspaceState ready(std::shared_ptr<RemoteAgentConnection> a) {
        RemoteWorkspaceState s;
        s.state = Case::ready;
        s.agent = std::move(a);
        return s;
    }
    // The text may be missing, for example when the user declined; readers then fall back to an
    // empty string.
    static RemoteWorkspaceState terminalOnly(TerminalOnlyReason r,
                                             std::optional<std::string> t = std::nullopt) {
        RemoteWorkspaceState s;
        s.state = Case::terminalOnly;
        s.terminalOnlyReason = r;
        s.text = std::move(t);
        return s;
    }
    static RemoteWorkspaceState bootstrapFailed(std::string t) {
        return terminalOnly(TerminalOnlyReason::bootstrapFailed, std::move(t));
    }
    static RemoteWorkspaceState reconnecting(int n) {
        RemoteWorkspaceState s;
        s.state = Case::reconnecting;
        s.attempt = n;
        return s;
    }
    static RemoteWorkspaceState disconnected(std::optional<std::string> reason) {
        RemoteWorkspaceState s;
        s.state = Case::disconnected;
        s.text = std::move(reason);
        return s;
    }

    bool is(Case c) const { return state == c; }
    // Ready with this very connection object.
    bool isReadyWith(const RemoteAgentConnection* a) const {
        // Comparing the object and not just the case lets a late callback from a replaced
        // connection be told apart from the current one.
        return state == Case::ready && agent.get() == a;
    }
    std::string describe() const;
};

} // namespace orvane
