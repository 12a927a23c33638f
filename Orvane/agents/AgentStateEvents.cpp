/*
 * Compares what runs in the terminal panes now with the picture kept in known, and publishes the
 * differences. A scan lists the panes, refreshes their foreground programs and working flags,
 * matches them against known by leaf id, sends state and exit events, and ends with the focus
 * check. Hook reasons wait in reasons, keyed by session id, until a state change uses them up.
 * State events go out through publish first and then to the observers, while snapshot replays
 * known without scanning.
 */
#include "agents/AgentStateEvents.h"

#include "agents/AgentCatalog.h"
#include "agents/AgentStateReasoning.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "terminal/GhosttyApp.h"
#include "terminal/GhosttySession.h"
#include "terminal/patches/TerminalSurface.h"
#include "workspace/ProjectTab.h"

#include "AtomicFileWriter.h"

#include <algorithm>
#include <fmt/format.h>
#include <set>

namespace orvane {
namespace {

// Strips spaces and tabs, not newlines, at both ends; blank input gives an empty string.
std::string lowerTrimmed(const std::string& s) {
    auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    std::string out = s.substr(first, s.find_last_not_of(" \t") - first + 1);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Internet date-time in UTC with milliseconds: 2026-12-16T22:41:22.123Z.
std::string isoNow() {
    // One clock reading gives both parts: 1500 ms since the epoch becomes second 1 and the suffix
    // .500, so the two cannot disagree.
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
}

// An absent value becomes an explicit JSON null, so its key stays in the event.
JSONValue orNull(const std::optional<std::string>& s) {
    return s ? JSONValue(*s) : JSONValue(nullptr);
}
JSONValue orNull(const std::optional<UUID>& u) {
    return u ? JSONValue(u->uuidString()) : JSONValue(nullptr);
}

// session may be null, as for a focused pane without a terminal; cwd and title then stay unset. An
// empty tab name counts as no project name.
AgentStateEvents::Fields fieldsOf(const ProjectTab& tab, const UUID& leafID, const GhosttySession* session,
                                  const OrvaneAppStateProvider& provider) {
    AgentStateEvents::Fields f;
    f.windowID = provider.ipcWindowID();
    // A window that keeps no spaces has none to report.
    f.spaceID = tab.spaceID;
    f.tabID = tab.id;
    f.paneID = leafID;
    if (session) {
        f.cwd = session->workingDirectory;
        f.title = session->terminalTitle();
    }
    if (!tab.name.empty()) f.projectName = tab.name;
    return f;
}

} // namespace

std::string_view toRaw(AgentActivityState state) {
    switch (state) {
    case AgentActivityState::working:
        return "working";
    case AgentActivityState::waiting:
        return "waiting";
    case AgentActivityState::idle:
        return "idle";
    }
    return "idle";
}

// The match is exact and case-sensitive. "exited" is published as a state but is no activity
// state, so it gives none.
std::optional<AgentActivityState> agentActivityStateFromRaw(std::string_view raw) {
    if (raw == "working") return AgentActivityState::working;
    if (raw == "waiting") return AgentActivityState::waiting;
    if (raw == "idle") return AgentActivityState::idle;
    return std::nullopt;
}

AgentStateEvents& AgentStateEvents::shared() {
    static AgentStateEvents instance;
    return instance;
}

void AgentStateEvents::start() {
    // A second call would otherwise start a second chain of polls beside the first.
    if (started_) return;
    started_ = true;
    // The function captures the shared pointer that holds it, so it still exists when the next
    // round has to be queued. Each 2 s wait begins after a scan has ended.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [this, tick] {
        scan();
        MainQueue::after(2.0, *tick);
    };
    MainQueue::after(2.0, *tick);
}

// What runs in front in each pane, as its terminal's foreground process group names it.
void AgentStateEvents::pollForegroundPrograms(const std::vector<Pane>& panes) {
    // The shell at its prompt is no job.
    static const std::set<std::string> shells = {"bash", "zsh", "sh", "dash", "fish", "-bash", "-zsh"};
    // Has to run before scan looks at the agents: it sets the job name that agentOf reads and,
    // through reevaluate, the working flag. A pane without a surface is passed over.
    for (const auto& pane : panes) {
        auto* surface = pane.session->surface();
        if (!surface) continue;
        pid_t pid = surface->foregroundPID();
        // The kernel ends comm with a newline, which would defeat the comparison with the shell
        // names. Without a pid or a readable file there is no job to report.
        auto comm = pid > 0 ? readWholeFile(fmt::format("/proc/{}/comm", pid)) : std::nullopt;
        if (comm)
            while (!comm->empty() && (comm->back() == '\n' || comm->back() == '\r'))
                comm->pop_back();
        if (comm && (comm->empty() || shells.count(*comm))) comm.reset();
        pane.session->setForegroundJob(comm, pane.session->detectedSSHTarget);
        // Needed even when the job is the same, because the verdict also depends on how long the
        // output has been quiet and can flip with time alone.
        AgentStateReasoning::reevaluate(*pane.session);
    }
}

void AgentStateEvents::scanSoon() {
    // Requests made before the queued scan runs share it, so a burst of them costs one scan.
    if (scanQueued) return;
    scanQueued = true;
    MainQueue::async([this] {
        // Cleared before the scan, so a request made while it runs queues another one instead of
        // being lost.
        scanQueued = false;
        scan();
    });
}

// Leaves whose content is not a terminal session fail the cast and are left out. The shared
// pointers in each Pane keep tab, session and provider alive while a scan works through the list.
std::vector<AgentStateEvents::Pane> AgentStateEvents::terminalPanes() {
    std::vector<Pane> panes;
    for (const auto& provider : OrvaneIPCServer::shared().allProviders()) {
        if (!provider) continue;
        for (const auto& tab : provider->tabsGetter()) {
            if (!tab || tab->tabKind != TabKind::project || !tab->splitRoot) continue;
            for (const auto& leaf : tab->splitRoot->allLeaves())
                if (auto s = std::dynamic_pointer_cast<GhosttySession>(leaf.content.sessionPtr()))
                    panes.push_back({tab, leaf.id, s, provider});
        }
    }
    return panes;
}

// The order of the suffixes matters: "x-cli-code" loses both, "x-code-cli" only "-cli". What
// remains must be a process name in the catalogue.
std::optional<std::string> AgentStateEvents::agentName(const std::string& label) {
    std::string s = lowerTrimmed(label);
    if (s.ends_with("-code")) s.erase(s.size() - 5);
    if (s.ends_with("-cli")) s.erase(s.size() - 4);
    if (AgentCatalog::allProcessNames().count(s)) return s;
    return std::nullopt;
}

// The foreground program wins, and the label is asked when that program is absent or not in the
// catalogue. Suffixes are stripped from the label only.
std::optional<std::string> AgentStateEvents::agentOf(const GhosttySession& session) {
    if (session.foregroundJobName) {
        std::string name = lowerTrimmed(*session.foregroundJobName);
        if (AgentCatalog::allProcessNames().count(name)) return name;
    }
    if (session.mulvoAgent()) return agentName(*session.mulvoAgent());
    return std::nullopt;
}

void AgentStateEvents::scan() {
    // One time for the whole pass, so the grace periods of all panes are measured against the same
    // moment.
    const auto t = now();
    std::set<UUID> seenPanes, seenSessions;
    auto panes = terminalPanes();
    // A hook's scan sees the program that sent it, not the one of the last poll.
    pollForegroundPrograms(panes);
    for (const auto& pane : panes) {
        seenPanes.insert(pane.leafID);
        seenSessions.insert(pane.session->id());
        auto agent = agentOf(*pane.session);
        auto it = known.find(pane.leafID);
        if (!agent) {
            if (it == known.end()) continue;
            // A single miss is not yet an exit. The first one notes the time, and a scan at least
            // 3 s later publishes the exit: missed at 0 s and 2 s the agent is still known, at 4 s
            // it is gone.
            if (!it->second.missingSince) {
                it->second.missingSince = t;
            } else if (t - *it->second.missingSince >= std::chrono::seconds(3)) {
                // Copied and erased before publishing, so stateOf already gives none when the
                // observers hear of the exit.
                Known gone = it->second;
                known.erase(it);
                publishExit(gone);
            }
            continue;
        }
        auto fields = fieldsOf(*pane.tab, pane.leafID, pane.session.get(), *pane.provider);
        std::string state(toRaw(pane.session->agentActivityState()));
        if (it != known.end() && it->second.agent == *agent) {
            // Refreshed even when the state is the same: a new directory or title publishes
            // nothing by itself, but snapshot and a later exit event then carry it.
            it->second.fields = fields;
            it->second.missingSince.reset();
            if (it->second.state == state) continue;
            std::string previous = it->second.state;
            it->second.state = state;
            publishState(fields, *agent, state, previous, takeReason(pane.session->id(), state));
            continue;
        }
        // Another agent took over the pane. The old one's exit goes out at once, before the new
        // one's first state, so subscribers never see two agents in one pane.
        if (it != known.end()) {
            Known old = it->second;
            known.erase(it);
            publishExit(old);
        }
        // Stored before publishing, so stateOf agrees with the event. A null previous marks an
        // agent seen for the first time.
        known[pane.leafID] = Known{*agent, state, fields, std::nullopt};
        publishState(fields, *agent, state, std::nullopt, std::nullopt);
    }
    // Panes that have closed get no grace period. Continuing from the iterator that erase returns
    // keeps the walk valid.
    for (auto it = known.begin(); it != known.end();) {
        if (seenPanes.count(it->first)) {
            ++it;
            continue;
        }
        Known gone = it->second;
        it = known.erase(it);
        publishExit(gone);
    }
    // Drops the reasons of sessions that no longer have a pane, since no state change would use
    // them up.
    for (auto it = reasons.begin(); it != reasons.end();)
        it = seenSessions.count(it->first) ? std::next(it) : reasons.erase(it);
    checkFocus();
}

// Removes the stored reason whether or not it fits, so it cannot attach itself to a later change.
// It is returned when it is under 60 s old and suits the new state: a "permission" stored 10 s ago
// explains "waiting", but is lost when the state turns "idle".
std::optional<std::string> AgentStateEvents::takeReason(const UUID& sessionID, const std::string& newState) {
    auto it = reasons.find(sessionID);
    if (it == reasons.end()) return std::nullopt;
    Reason r = it->second;
    reasons.erase(it);
    if (now() - r.at >= std::chrono::seconds(60)) return std::nullopt;
    if (r.value == "finished" && newState == "idle") return r.value;
    if (r.value == "error" && (newState == "idle" || newState == "working")) return r.value;
    if ((r.value == "question" || r.value == "permission") && newState == "waiting") return r.value;
    return std::nullopt;
}

std::optional<std::string> AgentStateEvents::reason(const std::string& event,
                                                    const std::optional<std::string>& type,
                                                    std::optional<AgentActivityState> resulting) {
    using S = AgentActivityState;
    // A Stop that does not leave the agent idle has finished nothing, so it gives no reason.
    if (event == "Stop") return resulting == S::idle ? std::optional<std::string>("finished") : std::nullopt;
    if (event == "StopFailure") return "error";
    if (event == "PermissionRequest") return "permission";
    if (event == "Notification") {
        if (type == "permission_prompt") return "permission";
        if (type == "elicitation_dialog") return "question";
        if (type == "idle_prompt") return resulting == S::idle ? std::optional<std::string>("finished") : std::nullopt;
        // A notification of another type, or without one, counts as a question when it leaves the
        // agent waiting.
        if (resulting == S::waiting) return "question";
    }
    return std::nullopt;
}

JSONValue AgentStateEvents::envelope(const Fields& f) {
    return {{"at", isoNow()},
            {"tabId", f.tabID.uuidString()},
            {"paneId", f.paneID.uuidString()},
            {"windowId", orNull(f.windowID)},
            {"spaceId", orNull(f.spaceID)}};
}

std::optional<AgentStateEvents::Fields> AgentStateEvents::focusedPane() {
    auto& app = GhosttyApp::shared();
    // With no callback set, the application counts as active.
    if (app.isApplicationActive && !app.isApplicationActive()) return std::nullopt;
    auto provider = OrvaneIPCServer::shared().frontProvider();
    if (!provider) return std::nullopt;
    auto activeID = provider->activeTabIDGetter();
    if (!activeID) return std::nullopt;
    for (const auto& tab : provider->tabsGetter()) {
        if (!tab || tab->id != *activeID) continue;
        if (tab->tabKind != TabKind::project || !tab->splitRoot) return std::nullopt;
        auto leaf = tab->splitRoot->findLeaf(tab->focusedLeafID());
        if (!leaf) return std::nullopt;
        auto session = std::dynamic_pointer_cast<GhosttySession>(leaf->content.sessionPtr());
        return fieldsOf(*tab, leaf->id, session.get(), *provider);
    }
    return std::nullopt;
}

bool AgentStateEvents::isFocused(const UUID& paneID) {
    auto f = focusedPane();
    return f && f->paneID == paneID;
}

void AgentStateEvents::checkFocus() {
    auto f = focusedPane();
    std::optional<FocusKey> key;
    // The key leaves out cwd and title, so a change of directory in the same pane is not a move of
    // the focus.
    if (f) key = FocusKey{f->windowID, f->spaceID, f->tabID, f->paneID};
    if (key == lastFocus) return;
    // Stored even when nothing is focused. That publishes nothing, but a return to the same pane
    // then counts as a move and is published.
    lastFocus = key;
    if (!f) return;
    auto params = envelope(*f);
    // This event carries the window id under both spellings.
    params["windowID"] = params["windowId"];
    publish(IPCEvent{"2.0", "pane.focused", params});
}

IPCEvent AgentStateEvents::stateEvent(const Fields& f, const std::string& agent, const std::string& state,
                                      const std::optional<std::string>& previous,
                                      const std::optional<std::string>& reason) {
    auto params = envelope(f);
    params["agent"] = agent;
    params["state"] = state;
    params["previous"] = orNull(previous);
    params["reason"] = orNull(reason);
    params["cwd"] = orNull(f.cwd);
    params["title"] = orNull(f.title);
    params["projectName"] = orNull(f.projectName);
    // Asked while the event is built, so a snapshot shows the focus of that moment, not of the
    // last scan.
    params["focused"] = isFocused(f.paneID);
    return IPCEvent{"2.0", "agent.state-changed", params};
}

void AgentStateEvents::publishState(const Fields& f, const std::string& agent, const std::string& state,
                                    const std::optional<std::string>& previous,
                                    const std::optional<std::string>& reason) {
    publish(stateEvent(f, agent, state, previous, reason));
    // Iterating over a copy lets a callback add or remove observers; one removed meanwhile is
    // still called in this round.
    auto observers = observers_;
    for (auto& [token, fn] : observers)
        fn(f.paneID, state);
}

// An idle agent that leaves goes from "idle" to "exited", which serves as both the state and the
// reason.
void AgentStateEvents::publishExit(const Known& entry) {
    publishState(entry.fields, entry.agent, "exited", entry.state, std::string("exited"));
}

void AgentStateEvents::publish(const IPCEvent& event) {
    if (publisher)
        publisher(event);
    else
        OrvaneIPCServer::shared().broadcast(event);
}

// Sorting by the id's text gives a stable order. An agent within its 3 s grace period is still
// included.
std::vector<IPCEvent> AgentStateEvents::snapshot() {
    std::vector<std::pair<std::string, IPCEvent>> sorted;
    for (const auto& [pane, entry] : known)
        sorted.emplace_back(pane.uuidString(),
                            stateEvent(entry.fields, entry.agent, entry.state, std::nullopt, std::nullopt));
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<IPCEvent> out;
    for (auto& [key, event] : sorted)
        out.push_back(std::move(event));
    return out;
}

// Tokens count up from 1, so 0 names no observer.
std::uint64_t AgentStateEvents::addObserver(std::function<void(const UUID&, const std::string&)> fn) {
    auto token = nextToken_++;
    observers_[token] = std::move(fn);
    return token;
}

std::optional<std::string> AgentStateEvents::stateOf(const UUID& paneID) const {
    auto it = known.find(paneID);
    if (it == known.end()) return std::nullopt;
    return it->second.state;
}

} // namespace orvane
