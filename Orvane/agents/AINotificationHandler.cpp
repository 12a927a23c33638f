/*
 * Turns hook events from the socket into state changes of one terminal session and, for
 * notifications, into attention signals. Both event kinds are parsed into a Params value on the
 * calling thread and then handed to the main queue, where a single routine does the rest and a
 * flag tells them apart. That routine gathers the open tabs, resolves the pane, checks a Mulvo
 * pane id if one came, moves the agent state and then answers. Rejected events leave before the
 * session is touched, so the order of these steps matters.
 */
#include "agents/AINotificationHandler.h"

#include "agents/AgentStateEvents.h"
#include "agents/AgentStateReasoning.h"
#include "agents/AttentionAlerts.h"
#include "agents/SSHPaneResolver.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneLog.h"
#include "platform/OrvaneNotificationCenter.h"
#include "terminal/GhosttyApp.h"
#include "terminal/GhosttySession.h"
#include "terminal/TerminalIOHandler.h"
#include "workspace/ProjectTab.h"

namespace orvane {
namespace {

const OrvaneLog& aiLog() {
    static const OrvaneLog log("ai-notification");
    return log;
}

// A missing key and a value of another type both read as an empty string; use optionalText where
// absent and empty must stay distinct.
std::string text(const JSONValue& params, const char* key) {
    auto it = params.find(key);
    return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}
std::optional<std::string> optionalText(const JSONValue& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
// Lets an empty field count as absent for callers that test for presence rather than content.
std::optional<std::string> nonEmpty(std::string s) {
    return s.empty() ? std::nullopt : std::optional(std::move(s));
}

// Once a first non-blank exists, the search for the last one cannot fail, so the length is well
// defined: "  a b " has them at 2 and 4, giving 3 characters, "a b".
std::string trimmed(const std::string& s) {
    auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The first characters of a message, never cutting a UTF-8 sequence.
std::string prefix(const std::string& s, std::size_t characters) {
    std::size_t i = 0, count = 0;
    while (i < s.size() && count < characters) {
        ++i;
        // Bytes of the form 10xxxxxx continue a sequence, so they are swallowed with their lead
        // byte. For "é!" and a limit of 1, i passes C3, then A9, and stops at "!", returning two
        // bytes.
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
        ++count;
    }
    return s.substr(0, i);
}

// The status travels in a success response, so "no_match" and "no_provider" are not protocol
// errors for the sender.
void reply(const IPCConnectionRef& connection, std::optional<std::int64_t> id, const char* status) {
    connection->send(IPCResponse::success(id, JSONValue{{"status", status}}));
}

} // namespace

// Owns copies of the request's fields so that the queued work does not depend on the caller's
// JSON. The raw ids are kept beside the parsed ones for the log, where an id that did not parse
// still has to show.
struct AINotificationHandler::Params {
    std::optional<UUID> paneID, projectID;
    std::string rawPaneID, rawProjectID;
    std::string projectPath, workspaceID, workspacePath, connectionKey;
    std::string message, source, event;
    std::optional<std::string> notificationType, agentSessionID, transcriptPath, mulvoPaneID, mulvoSocketPath;
    std::optional<std::int64_t> backgroundTasks;

    static Params read(const JSONValue& p) {
        Params r;
        r.rawPaneID = text(p, "pane_id");
        r.rawProjectID = text(p, "project_id");
        r.paneID = UUID::parse(r.rawPaneID);
        r.projectID = UUID::parse(r.rawProjectID);
        r.projectPath = text(p, "project_path");
        r.workspaceID = text(p, "workspace_id");
        r.workspacePath = text(p, "workspace_path");
        r.connectionKey = text(p, "connection_key");
        r.message = text(p, "message");
        // The default applies only when the key is absent or not a string. An empty source stays
        // empty and becomes "AI Agent" in the desktop title.
        r.source = optionalText(p, "source").value_or("unknown");
        r.event = text(p, "hook_event_name");
        r.notificationType = optionalText(p, "notification_type");
        // Only an integer counts as a report. Anything else leaves the count unset, which
        // moveAgentState treats differently from 0.
        if (auto it = p.find("background_tasks"); it != p.end() && it->is_number_integer())
            r.backgroundTasks = it->get<std::int64_t>();
        r.agentSessionID = optionalText(p, "agent_session_id");
        r.transcriptPath = optionalText(p, "transcript_path");
        // An empty id means the hook did not run in a Mulvo pane, so it must not reach the pane
        // check.
        r.mulvoPaneID = nonEmpty(text(p, "mulvo_pane_id"));
        r.mulvoSocketPath = optionalText(p, "mulvo_socket_path");
        return r;
    }
};

void AINotificationHandler::handle(const std::string& action, const JSONValue& params,
                                   std::optional<std::int64_t> requestID, const IPCConnectionRef& connection) {
    if (action == "notification") return handleNotification(params, requestID, connection);
    if (action == "activity") return handleActivity(params, requestID, connection);
    // The action arrives without its namespace, while the terminal handler is asked by full name,
    // hence the "ai." put back in front.
    if (TerminalIOHandler::servesOverSocket("ai." + action))
        return TerminalIOHandler::shared().serveOverSocket("ai." + action, params, requestID, connection);
    connection->send(IPCResponse::failure(requestID, IPCErrorCode::methodNotFound,
                                          OrvaneIPCRouter::methodNotFound("ai." + action)));
}

void AINotificationHandler::handleNotification(const JSONValue& params, std::optional<std::int64_t> requestID,
                                               const IPCConnectionRef& connection) {
    auto p = Params::read(params);
    // The closure owns the fields and the connection but holds the handler weakly, so a queued
    // event does not prolong its life. This requires the handler to be owned by a shared_ptr;
    // otherwise the lock yields nothing and the event is not applied.
    MainQueue::async([weak = weak_from_this(), p = std::move(p), requestID, connection] {
        if (auto self = weak.lock()) self->resolveAndApply(p, true, requestID, connection);
    });
}

void AINotificationHandler::handleActivity(const JSONValue& params, std::optional<std::int64_t> requestID,
                                           const IPCConnectionRef& connection) {
    auto p = Params::read(params);
    MainQueue::async([weak = weak_from_this(), p = std::move(p), requestID, connection] {
        if (auto self = weak.lock()) self->resolveAndApply(p, false, requestID, connection);
    });
}

// An unset count means the hook reported none, which is not the same as zero. Events not named
// here leave the session unchanged.
void AINotificationHandler::moveAgentState(GhosttySession& session, const std::string& event,
                                           const std::optional<std::string>& type,
                                           std::optional<std::int64_t> given) {
    using S = AgentActivityState;
    auto count = [](std::optional<std::int64_t> c) { return c ? std::optional<int>(static_cast<int>(*c)) : std::nullopt; };
    const std::int64_t stored = session.backgroundTaskCount;
    if (event == "UserPromptSubmit" || event == "PreToolUse" || event == "PostToolUse")
        return session.noteAgentHookState(S::working, std::nullopt);
    if (event == "PermissionRequest") return session.noteAgentHookState(S::waiting, std::nullopt);
    if (event == "Notification") {
        // An idle prompt without a count falls back on the stored one: with 2 stored the session
        // stays working, while a reported 0 makes it idle. A notification without a type does not
        // equal "idle_prompt" and so means waiting.
        if (type == "idle_prompt")
            return session.noteAgentHookState(given.value_or(stored) > 0 ? S::working : S::idle, count(given));
        return session.noteAgentHookState(S::waiting, std::nullopt);
    }
    // Unlike the idle prompt and StopFailure, a missing count is not replaced by the stored one
    // here: the session goes idle even with 3 stored.
    if (event == "Stop") return session.noteAgentHookState(given && *given > 0 ? S::working : S::idle, count(given));
    if (event == "StopFailure")
        return session.noteAgentHookState(given.value_or(stored) > 0 ? S::working : S::idle, count(given));
    if (event == "SubagentStop") {
        if (!given) return;
        if (*given > 0) return session.noteAgentHookState(S::working, count(given));
        // The end of the last background task says nothing about the main agent, so its present
        // state is kept: waiting stays waiting. Idle is used only when no hook state exists yet.
        return session.noteAgentHookState(session.hookAgentState.value_or(S::idle), 0);
    }
    if (event == "SessionStart" || event == "SessionEnd") {
        // A session boundary clears the count so that a leftover cannot turn a later event without
        // a count into working.
        session.backgroundTaskCount = 0;
        return session.noteAgentHookState(S::idle, 0);
    }
}

// Only whitespace starts a new word, and the remaining letters are lowered: "claude-code CLI"
// becomes "Claude-code Cli".
std::string AINotificationHandler::capitalisedWords(const std::string& text) {
    std::string out = text;
    bool start = true;
    for (auto& c : out) {
        // The character functions take values of unsigned char; a negative char would be undefined
        // behaviour.
        auto u = static_cast<unsigned char>(c);
        if (std::isspace(u)) {
            start = true;
            continue;
        }
        c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
        start = false;
    }
    return out;
}

void AINotificationHandler::postNativeNotification(const std::string& message, const std::string& source,
                                                   const UUID& sessionID, const std::string& tabName) {
    // The source is trimmed but keeps its case: " claude " with tab "api" gives "claude — api".
    std::string title = trimmed(source);
    if (title.empty()) title = "AI Agent";
    if (!trimmed(tabName).empty()) title += " \u2014 " + tabName;
    TerminalNotificationCenter::shared().notifyAttention(title, message.empty() ? "Needs your attention" : message,
                                                         sessionID);
}

void AINotificationHandler::resolveAndApply(const Params& p, bool notification,
                                            std::optional<std::int64_t> requestID,
                                            const IPCConnectionRef& connection) {
    std::vector<std::shared_ptr<ProjectTab>> tabs;
    for (const auto& provider : OrvaneIPCServer::shared().allProviders())
        if (provider)
            for (auto& t : provider->tabsGetter())
                tabs.push_back(std::move(t));
    // Without tabs there is nothing to resolve against; only notifications get a status of their
    // own for this.
    if (tabs.empty()) return reply(connection, requestID, notification ? "no_provider" : "no_match");

    SSHPaneResolutionInput input;
    input.paneID = p.paneID;
    input.projectID = p.projectID;
    input.workspaceID = nonEmpty(p.workspaceID);
    input.workspacePath = nonEmpty(p.workspacePath);
    input.connectionKey = nonEmpty(p.connectionKey);
    input.projectPath = nonEmpty(p.projectPath);
    auto resolution = SSHPaneResolver::resolve(tabs, input);
    if (resolution.kind == SSHResolution::Kind::none) {
        if (notification)
            aiLog().error("[SSHResolver] domain=pane resolution=no_match key={} action=ai.notification pane={} "
                          "project={} workspace={} workspace_path={} path={} source={}",
                          p.connectionKey, p.rawPaneID, p.rawProjectID, p.workspaceID, p.workspacePath,
                          p.projectPath, p.source);
        return reply(connection, requestID, "no_match");
    }
    // Several candidates are an error for a notification, which returns the step and the candidate
    // count to the sender. Activity events just get "no_match", without a log line.
    if (resolution.kind == SSHResolution::Kind::ambiguous) {
        if (!notification) return reply(connection, requestID, "no_match");
        aiLog().error("[SSHResolver] domain=pane resolution=ambiguous step={} tabs={} key={} action=ai.notification",
                      resolution.step, resolution.candidateCount, p.connectionKey);
        auto error = SSHResolutionErrorBuilder::ambiguousTarget("pane", resolution.step, resolution.candidateCount,
                                                                input.connectionKey, input.workspaceID,
                                                                input.workspacePath);
        return connection->send(
            IPCResponse::failure(requestID, IPCErrorCode::ambiguous, error.message, std::move(error.data)));
    }
    // The pane may be read only from here on, after both unsuccessful outcomes have returned.
    auto tab = resolution.pane->tab;
    auto session = resolution.pane->session;
    if (notification)
        aiLog().info("[SSHResolver] domain=pane resolution=unique step={} tab={} source={} msg={}", resolution.step,
                     tab->tabName(), p.source, prefix(p.message, 60));

    // A hook from inside a Mulvo pane counts only where that Mulvo pane is shown.
    if (p.mulvoPaneID) {
        // Without both a Mulvo session name and a terminal id there is nothing to compare, so the
        // foreground job decides: "Mulvo-x" is lowered and accepted by its prefix. With both, the
        // ids must be equal.
        bool showsNoMulvo = !session->mulvoSessionName() || !session->mulvoTerminalID;
        std::string job = session->foregroundJobName.value_or("");
        for (auto& c : job)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        bool matched = showsNoMulvo ? job.starts_with("mulvo") : session->mulvoTerminalID == p.mulvoPaneID;
        if (!matched) {
            if (notification)
                aiLog().info("[mulvo] notification from mulvo pane {} dropped: pane {} is not showing that mulvo pane",
                             *p.mulvoPaneID, p.rawPaneID);
            return reply(connection, requestID, "no_match");
        }
    } else {
        // Agent session and transcript are noted only for hooks that carry no Mulvo pane id.
        session->noteAgentSession(p.agentSessionID, p.transcriptPath);
    }
    if (notification) session->setNotificationAuthority(NotificationAuthority::ipc);

    moveAgentState(*session, p.event, p.notificationType, p.backgroundTasks);
    auto& events = AgentStateEvents::shared();
    // Read after moveAgentState so that the reason fits the new state, and stored before the
    // re-evaluation below. An event without a reason leaves the previous entry in place.
    if (session->hookAgentState)
        if (auto r = AgentStateEvents::reason(p.event, p.notificationType, session->hookAgentState))
            events.reasons[session->id()] = {*r, events.now()};
    AgentStateReasoning::reevaluate(*session);
    events.scanSoon();
    if (!notification) return reply(connection, requestID, "ok");

    const std::string message = p.message.empty() ? "Needs your attention" : p.message;
    const std::string source = capitalisedWords(p.source);
    session->notificationSource = source;
    session->notificationMessage = message;
    session->hasUnreadNotification = true;
    session->announceAttention();
    auto kind = attentionKindOf(p.event, message);
    AttentionSound::shared().play(kind, tab->tabID());
    OrvaneNotificationCenter::shared().post(GhosttyNotification::aiNotificationToast, {},
                                            {{"tabID", tab->tabID().uuidString()},
                                             {"sessionID", session->id().uuidString()},
                                             {"message", message},
                                             {"source", source},
                                             {"kind", attentionKindRaw(kind)}});

    // Only the desktop notification is throttled, per session; sound and toast have already gone
    // out. A suppressed event does not renew the time: with events at 0, 1.5 and 2.5 s, the first
    // and third are posted. The steady clock keeps this independent of changes to the system time.
    const auto now = Clock::now();
    auto last = lastNotificationDates.find(session->id());
    if (last == lastNotificationDates.end() ||
        now - last->second >= std::chrono::duration<double>(debounceInterval)) {
        lastNotificationDates[session->id()] = now;
        // The size triggers a clean-up and is not a hard cap: the 51st entry removes those at
        // least 60 s old, and younger ones remain. Entries that old no longer affect the 2 s
        // interval.
        if (lastNotificationDates.size() > maxDebounceEntries)
            std::erase_if(lastNotificationDates,
                          [&](const auto& e) { return e.second <= now - std::chrono::seconds(60); });
        // The unaltered message and source are passed because the callee applies its own
        // fallbacks.
        postNativeNotification(p.message, p.source, session->id(), tab->tabName());
    }
    reply(connection, requestID, "ok");
}

} // namespace orvane
