/*
 * Turns a request for a settings pane into a notification carrying the pane's key.
 */
#include "shell/PreferencesWindowController.h"

#include "platform/OrvaneNotificationCenter.h"

namespace orvane {

void PreferencesWindowController::show(const std::string& paneKey) {
    OrvaneNotificationCenter::shared().post("orvane.openPreferencesPane", {}, JSONValue{{"pane", paneKey}});
}

} // namespace orvane
