#pragma once

#include "JSONValue.h"

#include <optional>
#include <string>

namespace orvane {

// The options every leaf command that reaches the workspace carries as `globals`.
struct GlobalOptions {
    std::optional<std::string> socket;
    bool json = false;
    bool plain = false;
    std::optional<std::string> window;

    // True when a "--window" text names a window: a UUID. "front" and anything else
    // mean the front window, which the workspace picks when no "windowID" is sent.
    static bool selectsWindow(const std::optional<std::string>& window);

    // The parameters with "windowID" set (replacing one already there) when a window is selected.
    JSONValue injectingWindowID(JSONValue params) const;
};

} // namespace orvane
