#pragma once

#include <string>

namespace orvane {

// Opens the settings window on a pane. Until the settings window exists this posts
// "orvane.openPreferencesPane" with the pane's key, which the key main window acts on.
class PreferencesWindowController {
public:
    static void show(const std::string& paneKey);
};

} // namespace orvane
