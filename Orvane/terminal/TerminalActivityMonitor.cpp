/*
 * Polls terminal sessions every two seconds to keep their foreground job name and occupying agent
 * current. A timer that rearms itself collects the sessions still alive and passes them to poll,
 * which compares each with what it already holds and writes only differences.
 */
#include "terminal/TerminalProcessServices.h"

#include "platform/MainQueue.h"
#include "terminal/GhosttySession.h"
#include "terminal/ProcessInspector.h"
#include "terminal/patches/TerminalSurface.h"
#include "workspace/PaneWritePolicy.h"

namespace orvane {

void TerminalActivityMonitor::poll(const std::vector<std::shared_ptr<GhosttySession>>& sessions) {
    for (auto& s : sessions) {
        auto* surface = s ? s->surface() : nullptr;
        if (!surface) continue;
        pid_t fg = surface->foregroundPID();
        auto job = ProcessInspector::foregroundJob(surface->childPID(), fg);
        if (job != s->foregroundJobName) s->setForegroundJob(job, s->detectedSSHTarget);
        std::optional<int> occupant;
        // The pid is compared, not the name, so an agent quitting and starting again between two
        // polls counts as a new occupant.
        if (job && PaneWritePolicy::describeTarget(job).isAgent) occupant = fg;
        if (occupant == s->occupantAgentPID) continue;
        s->occupantAgentPID = occupant;
        // Leaving counts as well as arriving, but only an arrival turns the reserved name into a
        // claimed one, stamped with this generation.
        ++s->occupancyGeneration;
        if (occupant && s->reservedName) {
            s->claimedName = s->reservedName;
            s->claimedNameGeneration = s->occupancyGeneration;
            s->reservedName.reset();
        }
    }
}

void TerminalActivityMonitor::pollRegistered() {
    std::vector<std::shared_ptr<GhosttySession>> live;
    for (auto& [id, weak] : sessions)
        if (auto s = weak.lock()) live.push_back(s);
    poll(live);
}

void TerminalActivityMonitor::start() {
    static bool started = false;
    if (started) return;
    started = true;
    struct Tick {
        static void run() {
            TerminalActivityMonitor::shared().pollRegistered();
            MainQueue::after(2.0, run);
        }
    };
    MainQueue::after(2.0, Tick::run);
}

} // namespace orvane
