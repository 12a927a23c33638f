/*
 * Decides whether a window option names one particular window and, if so, writes it into a
 * request's parameters, turning non-object parameters into an object first.
 */
#include "GlobalOptions.h"

#include "OrvaneUUID.h"

namespace orvane {

bool GlobalOptions::selectsWindow(const std::optional<std::string>& window) {
    return window && *window != "front" && UUID::parse(*window).has_value();
}

JSONValue GlobalOptions::injectingWindowID(JSONValue params) const {
    if (!params.is_object()) params = JSONValue::object();
    if (selectsWindow(window)) params["windowID"] = *window;
    return params;
}

} // namespace orvane
