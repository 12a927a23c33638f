/*
 * Connects a terminal pane to its tab through callbacks. They hold the tab and its attachments
 * weakly, so a pane that outlives its tab keeps nothing alive and its callbacks do nothing.
 */
#include "workspace/RestoredSession.h"

#include "terminal/GhosttySession.h"
#include "workspace/ProjectTab.h"
#include "workspace/TabModels.h"

#include <glib.h>

namespace orvane {

void RestoredSession::configure(TerminalPane& s, ProjectTab& tab) {
    std::weak_ptr<ProjectTab> weak = tab.weak_from_this();
    s.parentTab = weak;
    s.activityHandler = [weak] {
        auto t = weak.lock();
        // The refresh is skipped when the watcher already covers Git changes.
        if (t && t->finder && t->finder->isWatching() && !t->finder->watchCoversGit()) t->finder->scheduleFSRefresh();
    };
    if (tab.attachments) {
        std::weak_ptr<TabAttachments> att = tab.attachments;
        s.onFilePaste = [att](const std::vector<std::string>& paths) {
            if (auto a = att.lock()) a->addFiles(paths);
        };
    } else {
        // Clears a handler left from an earlier call.
        s.onFilePaste = nullptr;
    }
    auto observer = UUID::random();
    // The previous observer is erased from both maps before the new id is stored; otherwise each
    // chunk would be sent twice.
    if (auto* g = dynamic_cast<GhosttySession*>(&s)) {
        if (g->pluginOutputObserver) {
            g->secondaryOutputObservers.erase(*g->pluginOutputObserver);
            g->offsetOutputObservers.erase(*g->pluginOutputObserver);
        }
        g->pluginOutputObserver = observer;
    }
    s.addOutputObserver(observer, [](const std::string& chunk) {
        // Output that is not text (a cut multi-byte character at the chunk's end) is not passed on.
        if (!g_utf8_validate(chunk.data(), static_cast<gssize>(chunk.size()), nullptr)) return;
        if (auto& notify = TabServices::shared().notifyTerminalOutput) notify(chunk);
    });
}

} // namespace orvane
