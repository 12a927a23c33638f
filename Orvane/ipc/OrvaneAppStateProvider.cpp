/*
 * Finds a window's active tab by searching its tab list for the active id.
 */
#include "ipc/OrvaneAppStateProvider.h"

#include "workspace/ProjectTab.h"

namespace orvane {

OrvaneAppStateProvider::TabRef OrvaneAppStateProvider::activeTab() {
    auto id = activeTabIDGetter();
    if (!id) return nullptr;
    for (auto& t : tabsGetter())
        if (t->id == *id) return t;
    return nullptr;
}

} // namespace orvane
