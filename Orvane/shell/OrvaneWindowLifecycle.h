#pragma once

#include "OrvaneUUID.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

namespace orvane {

// The registry of main windows: which window handle carries which window identifier, and which
// window is key. Windows are opaque handles here (the toolkit's window object), so core code can
// ask without the toolkit.
class OrvaneWindowLifecycle {
public:
    using WindowHandle = const void*;

    // Guards windowToID; held only while the map is copied or changed.
    static std::mutex mappingLock;
    static std::map<WindowHandle, UUID> windowToID;
    // Raised first by the quit sequence; read by the close guard and window teardown.
    static std::atomic<bool> isTerminating;

    static void registerWindow(const UUID& windowID, WindowHandle window);
    static void unregister(WindowHandle window);
    // The toolkit layer reports the window that became key, or none.
    static void setKeyWindow(WindowHandle window);
    // The identifier of the key window when it is a registered main window.
    static std::optional<UUID> keyWindowID();

private:
    static std::atomic<WindowHandle> keyWindow_;
};

} // namespace orvane
