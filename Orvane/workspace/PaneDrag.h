#pragma once

#include "OrvaneUUID.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The payload of a dragged pane: {"leafID": "<UUID>"} under the application's own type.
struct PaneTransfer {
    UUID leafID;
    static constexpr const char* contentType = "application/x-com.orvane.pane-transfer";
    std::string encoded() const;
    static std::optional<PaneTransfer> decode(std::string_view json);
};

// The pane being dragged, process-wide, main thread only. Setting it posts
// "orvane.paneDragDidStart" / "orvane.paneDragDidEnd" with the leaf id.
struct PaneDragSessionState {
    static const std::optional<UUID>& activeLeafID();
    static void begin(const UUID& leaf);
    static void end();
    // Called with true when a drag starts and false when it ends (not on a change of leaf).
    static void setChangeHandler(std::function<void(bool active)> handler);
};

namespace PaneNotifications {
inline constexpr const char* paneDragDidStart = "orvane.paneDragDidStart";
inline constexpr const char* paneDragDidEnd = "orvane.paneDragDidEnd";
inline constexpr const char* paneBreakRequested = "orvane.paneBreakRequested";
inline constexpr const char* joinPanePickerRequested = "orvane.joinPanePicker";
inline constexpr const char* splitResizeDidStart = "orvane.splitResizeDidStart";
inline constexpr const char* splitResizeDidEnd = "orvane.splitResizeDidEnd";
inline constexpr const char* sidebarResizeDidStart = "orvane.sidebarResizeDidStart";
inline constexpr const char* sidebarResizeDidEnd = "orvane.sidebarResizeDidEnd";
} // namespace PaneNotifications

} // namespace orvane
