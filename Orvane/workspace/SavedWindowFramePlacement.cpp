/*
 * Fits a saved window frame to a screen, chosen by saved name, then by the current index if in
 * range, then as the first in the list; with no screens the frame comes back unchanged.
 */
#include "workspace/SavedWindowFramePlacement.h"

#include <algorithm>

namespace orvane {

SavedWindowFrame SavedWindowFramePlacement::fitted(const SavedWindowFrame& frame, const std::vector<Screen>& screens,
                                                   std::optional<std::size_t> currentScreen) {
    const Screen* screen = nullptr;
    if (frame.screenName)
        for (auto& s : screens)
            if (s.name == *frame.screenName) {
                screen = &s;
                break;
            }
    if (!screen && currentScreen && *currentScreen < screens.size()) screen = &screens[*currentScreen];
    if (!screen && !screens.empty()) screen = &screens.front();
    auto out = frame;
    if (!screen) return out;
    // Any overlap keeps the position; merely touching an edge does not count. On a screen from 0
    // to 1920, an 800 wide frame at x 1920 is centred at 560.
    bool intersects = out.x < screen->x + screen->width && out.x + out.width > screen->x &&
                      out.y < screen->y + screen->height && out.y + out.height > screen->y;
    if (!intersects) {
        out.x = screen->x + screen->width / 2 - out.width / 2;
        out.y = screen->y + screen->height / 2 - out.height / 2;
    }
    out.width = std::min(out.width, screen->width);
    out.height = std::min(out.height, screen->height);
    return out;
}

} // namespace orvane
