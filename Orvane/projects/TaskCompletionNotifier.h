#pragma once

// Tells the user once when the agent of a task that asked for it ("notifyWhenDone") has
// finished and nothing else in the task's tab is still working: the finished sound and an
// agent toast; the request is then cleared.
#include "OrvaneUUID.h"
#include "platform/OrvaneNotificationCenter.h"

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class ProjectTab;
class OrvaneProjectStore;

class TaskCompletionNotifier {
public:
    static TaskCompletionNotifier& shared();
    void start();
    // Where the tab holding a session is found; the socket server's window providers by default.
    std::function<std::shared_ptr<ProjectTab>(const UUID& sessionID)> tabOwningSession;
    void agentFinished(const UUID& sessionID, OrvaneProjectStore& store);

private:
    static std::shared_ptr<ProjectTab> tab(const UUID& sessionID);
    std::optional<OrvaneObservation> observer_;
};

} // namespace orvane
