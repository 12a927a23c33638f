/*
 * Moves running shells out of tabs that are about to close and hands them back, by session id, to
 * whichever pane asks later. Parking marks a session, and the tab's own cleanup leaves marked
 * sessions running, so parking has to come before the tab closes. The two counters cover one
 * round, from parking to the summary line.
 */
#include "workspace/ParkedSessions.h"

#include "workspace/ProjectTab.h"
#include "workspace/TerminalPane.h"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>

namespace orvane {

ParkedSessions& ParkedSessions::shared() {
    // Never deleted, so static destruction at exit does not destroy the shells still held here.
    static ParkedSessions* p = new ParkedSessions();
    return *p;
}

void ParkedSessions::park(const std::vector<std::shared_ptr<ProjectTab>>& tabs) {
    for (auto& tab : tabs) {
        if (!tab || !tab->splitRoot) continue;
        for (auto& leaf : tab->splitRoot->allLeaves()) {
            auto s = leaf.content.sessionPtr();
            if (!s) continue;
            if (auto it = tab->canvasSessions.find(s->id); it != tab->canvasSessions.end()) {
                auto shell = it->second;
                if (!(shell->isLive() && !s->childExited())) continue;
                // Taking the shell out of the tab matters because closing a tab terminates
                // whatever is left in its canvasSessions.
                tab->canvasSessions.erase(it);
                canvasShells[s->id] = shell;
            } else if (!(s->isStarted() && !s->childExited())) {
                continue;
            }
            sessions[s->id] = s;
            s->isParked = true;
        }
    }
    parkedInLastRound = static_cast<int>(sessions.size());
    adoptedInLastRound = 0;
    if (parkedInLastRound > 0 && noteLine)
        noteLine(fmt::format("parked {} live shell(s) for the next window.", parkedInLastRound));
}

std::shared_ptr<TerminalPane> ParkedSessions::adopt(const UUID& id) {
    auto it = sessions.find(id);
    if (it == sessions.end()) return nullptr;
    auto s = it->second;
    sessions.erase(it);
    s->isParked = false;
    // A shell that ended while parked is dropped from the map but not counted, and the caller gets
    // null as for an unknown id.
    if (s->childExited()) return nullptr;
    ++adoptedInLastRound;
    return s;
}

void ParkedSessions::noteRestoreFinished() {
    if (parkedInLastRound < 1) return;
    std::vector<std::string> left;
    for (auto& [id, s] : sessions)
        left.push_back(id.uuidString().substr(0, 8));
    std::sort(left.begin(), left.end());
    auto line = fmt::format("adopted {} of {} parked shell(s); {} still parked with no pane asking for them.",
                            adoptedInLastRound, parkedInLastRound, sessions.size());
    if (!left.empty()) line += fmt::format(" still parked: {}.", fmt::join(left, " "));
    if (noteLine) noteLine(line);
    parkedInLastRound = 0;
    adoptedInLastRound = 0;
}

void ParkedSessions::endCanvasShellsAtQuit() {
    for (auto& [id, shell] : canvasShells) {
        shell->terminated = true;
        if (shell->hasPtyHost()) shell->terminatePty();
        if (auto it = sessions.find(id); it != sessions.end()) {
            it->second->isParked = false;
            sessions.erase(it);
        }
    }
    canvasShells.clear();
}

} // namespace orvane
