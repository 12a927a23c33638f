/*
 * Looks for a matching web pane in leaf order and reuses the first; otherwise it splits the
 * terminal pane.
 */
#include "workspace/PaneServerOpening.h"

#include "browser/WebBrowserViewModel.h"
#include "workspace/ProjectTab.h"

namespace orvane {

void openServerBesidePane(ProjectTab& tab, const UUID& paneLeafID, const DevServerWatcher::Server& server) {
    std::string url = server.url();
    // Without a scheme nothing happens, and the focus stays put.
    if (server.scheme.empty()) return;
    if (tab.splitRoot)
        for (auto& leaf : tab.splitRoot->allLeaves()) {
            auto* web = leaf.content.webModel();
            if (!web || !web->currentURL || !DevServerWatcher::isShowing(server, *web->currentURL)) continue;
            tab.setFocusedLeafID(leaf.id);
            web->navigate(url);
            return;
        }
    // The split divides the focused pane, so focus moves first.
    tab.setFocusedLeafID(paneLeafID);
    tab.splitFocusedWithWebPane(SplitDirection::horizontal, url);
}

} // namespace orvane
