/*
 * Tells the user once when the agent of a task they asked about has finished. A finish
 * notification carries a session id, which is traced to its tab and from there to the project and
 * task. The task's request flag decides whether a sound and a toast follow, and it is cleared when
 * they do.
 */
#include "projects/TaskCompletionNotifier.h"

#include "agents/AgentActivityState.h"
#include "agents/AttentionAlerts.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "projects/OrvaneProjectStore.h"
#include "terminal/GhosttySession.h"
#include "workspace/ProjectTab.h"

namespace orvane {

TaskCompletionNotifier& TaskCompletionNotifier::shared() {
    static TaskCompletionNotifier notifier;
    return notifier;
}

void TaskCompletionNotifier::start() {
    // A repeated start keeps the first observer, so one finish is not handled twice.
    if (observer_) return;
    observer_.emplace("orvane.agentDidFinish", [this](const OrvaneNotification& n) {
        if (!n.userInfo.is_object() || !n.userInfo.contains("sessionID") || !n.userInfo["sessionID"].is_string()) return;
        auto id = UUID::parse(n.userInfo["sessionID"].get<std::string>());
        if (!id) return;
        // The notification only supplies the id; windows, tabs and the store are looked at on the
        // main queue.
        MainQueue::async([this, id = *id] { agentFinished(id, OrvaneProjectStore::shared()); });
    });
}

std::shared_ptr<ProjectTab> TaskCompletionNotifier::tab(const UUID& sessionID) {
    for (const auto& provider : OrvaneIPCServer::shared().allProviders())
        for (const auto& t : provider->tabsGetter()) {
            if (!t || !t->splitRoot) continue;
            for (const auto& s : t->allSessions())
                if (s && s->id() == sessionID) return t;
        }
    return nullptr;
}

void TaskCompletionNotifier::agentFinished(const UUID& sessionID, OrvaneProjectStore& store) {
    // A tabOwningSession function, when set, replaces the search through the windows.
    auto t = tabOwningSession ? tabOwningSession(sessionID) : tab(sessionID);
    if (!t || !t->projectID || !t->taskID) return;
    auto* project = store.project(*t->projectID);
    auto* task = project ? project->task(*t->taskID) : nullptr;
    // A flag that was not set counts as no request.
    if (!task || !task->notifyWhenDone.value_or(false)) return;
    // Another agent in the same tab still at work: the request waits for a later finish.
    for (const auto& s : t->allSessions())
        if (s && s->id() != sessionID && s->agentActivityState() == AgentActivityState::working) return;
    // The texts and ids are copied out before the store changes, as task and project point at what
    // it holds.
    std::string title = task->title;
    std::string source = task->agentID && *task->agentID != "shell" ? *task->agentID : "Orvane";
    UUID projectID = project->id, taskID = task->id;
    // Cleared only after the check for other working agents, so a postponed request keeps its flag
    // for the later finish.
    store.setNotifyWhenDone(taskID, projectID, false);
    AttentionSound::shared().play(AttentionKind::finished, std::nullopt);
    OrvaneNotificationCenter::shared().post("orvane.aiNotificationToast", {},
                                            {{"tabID", t->id.uuidString()},
                                             {"sessionID", sessionID.uuidString()},
                                             {"message", title + " finished"},
                                             {"source", source},
                                             {"kind", "finished"}});
}

} // namespace orvane
