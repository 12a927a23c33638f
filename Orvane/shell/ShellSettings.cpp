#include "shell/ShellSettings.h"

#include "foundation/OrvaneConfigFile.h"
#include "foundation/OrvaneStorageIdentity.h"

namespace orvane::ShellSettings {
namespace {
bool boolSetting(const char* key, bool fallback) {
    auto v = OrvaneConfigFile::shared().object(key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}
} // namespace

std::filesystem::path storageRoot() {
    return OrvaneStorageIdentity::storageRoot();
}
bool notesEnabled() {
    return boolSetting("orvane.enableNotes", true);
}
std::string searchEngineName() {
    auto v = OrvaneConfigFile::shared().string("orvane.webBrowser.searchEngine");
    if (v == "bing") return "Bing";
    if (v == "duckduckgo") return "DuckDuckGo";
    return "Google";
}
std::string searchURL(const std::string& query) {
    auto v = OrvaneConfigFile::shared().string("orvane.webBrowser.searchEngine");
    if (v == "bing") return "https://www.bing.com/search?q=" + query;
    if (v == "duckduckgo") return "https://duckduckgo.com/?q=" + query;
    return "https://www.google.com/search?q=" + query;
}

} // namespace orvane::ShellSettings
