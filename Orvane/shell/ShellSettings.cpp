/*
 * Reads the shell's settings afresh on each call and hands them out as plain standard types.
 * Google is the fallback for both the engine's name and the search address.
 */
#include "shell/ShellSettings.h"

#include "browser/WebBrowserSettings.h"
#include "foundation/AppSettings.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "foundation/SettingsEnums.h"

namespace orvane::ShellSettings {

std::filesystem::path storageRoot() {
    return OrvaneStorageIdentity::storageRoot();
}
bool notesEnabled() {
    return AppSettings::shared().enableNotes();
}
std::string searchEngineName() {
    switch (AppSettings::shared().webBrowser().searchEngine()) {
    case WebBrowserSearchEngine::bing:
        return "Bing";
    case WebBrowserSearchEngine::duckduckgo:
        return "DuckDuckGo";
    case WebBrowserSearchEngine::google:
        // Leaves the switch for the shared return below, so a value outside the enumerators also
        // gives "Google".
        break;
    }
    return "Google";
}
std::string searchURL(const std::string& query) {
    auto engine = AppSettings::shared().webBrowser().searchEngine();
    return orvane::searchURL(engine, query).value_or("https://www.google.com/search?q=" + query);
}

} // namespace orvane::ShellSettings
