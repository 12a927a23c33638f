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
bool confirmBeforeQuit() {
    return boolSetting("orvane.quit.confirm", true);
}
void setConfirmBeforeQuit(bool value) {
    OrvaneConfigFile::shared().set(JSONValue(value), "orvane.quit.confirm");
}
bool confirmBeforeClosingWindow() {
    return boolSetting("orvane.window.confirmClose", true);
}
void setConfirmBeforeClosingWindow(bool value) {
    OrvaneConfigFile::shared().set(JSONValue(value), "orvane.window.confirmClose");
}
AppearanceMode appearanceMode() {
    auto v = OrvaneConfigFile::shared().string("orvane.appearance.mode");
    if (v == "light") return AppearanceMode::light;
    if (v == "dark") return AppearanceMode::dark;
    return AppearanceMode::system;
}
bool globalHotKeyEnabled() {
    return boolSetting("orvane.hotkey.enabled", false);
}
OrvaneKeyCombo globalHotKeyCombo() {
    auto& config = OrvaneConfigFile::shared();
    auto code = config.object("orvane.hotkey.keyCode");
    auto mods = config.object("orvane.hotkey.modifiers");
    auto label = config.string("orvane.hotkey.label");
    if (!code || !mods || !label || label->empty()) return {};
    auto m = config.integer("orvane.hotkey.modifiers");
    return {config.integer("orvane.hotkey.keyCode"), static_cast<std::uint64_t>(m < 0 ? 0 : m), *label};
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
