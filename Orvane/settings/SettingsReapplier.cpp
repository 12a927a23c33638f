/*
 * Takes a changed configuration key and pushes its current file value through the matching
 * AppSettings setter. A static table maps each supported key to a small function; factory helpers
 * build these functions for booleans, texts, enumerations and encoded values, while keys with
 * extra effects or their own rule for a missing value use separate functions. reapply looks up the
 * key, runs its function and reports whether the key was known. installSettingsServices connects
 * this path to the IPC server's config handler and lets ThemeManager answer theme lookups.
 */
#include "settings/SettingsReapplier.h"

#include "agents/AgentToolsSettings.h"
#include "foundation/AppSettings.h"
#include "foundation/OrvaneConfigFile.h"
#include "ipc/ConfigHandler.h"
#include "ipc/OrvaneIPCServer.h"
#include "ipc/ThemeHandler.h"
#include "settings/ThemeManager.h"
#include "shell/AppearanceManager.h"

#include <map>

namespace orvane {

namespace {

// Gives none when the key is absent or the conversion throws, so a malformed entry leaves its
// setting as it was. A string is parsed as JSON text first; only if that fails does the conversion
// at the end receive the string itself.
template <typename T> std::optional<T> decoded(OrvaneConfigFile& file, const std::string& key) {
    auto value = file.object(key);
    if (!value) return std::nullopt;
    try {
        if (value->is_string()) {
            // Encoded values may arrive as the JSON text itself.
            if (auto parsed = parseJSON(value->get<std::string>())) return parsed->template get<T>();
        }
        return value->template get<T>();
    } catch (const JSONValue::exception&) {
        return std::nullopt;
    }
}

using Apply = std::function<void(OrvaneConfigFile&, AppSettings&, const std::string&)>;

// The setter pointer is captured by value, so the returned function can live in the static table.
// The presence check keeps an absent key from pushing boolValue's result for it into the model.
Apply boolean(void (AppSettings::*setter)(bool)) {
    return [setter](OrvaneConfigFile& f, AppSettings& s, const std::string& key) {
        if (f.object(key)) (s.*setter)(f.boolValue(key));
    };
}

Apply text(void (AppSettings::*setter)(std::string)) {
    return [setter](OrvaneConfigFile& f, AppSettings& s, const std::string& key) {
        if (auto t = f.string(key)) (s.*setter)(*t);
    };
}

// Two steps can come up empty: the key may hold no text, or fromRaw may not recognise it as an E.
// In both cases the setter is not called and the current choice stays.
template <typename E> Apply enumeration(void (AppSettings::*setter)(E)) {
    return [setter](OrvaneConfigFile& f, AppSettings& s, const std::string& key) {
        if (auto t = f.string(key))
            if (auto v = fromRaw<E>(*t)) (s.*setter)(*v);
    };
}

// T is deduced from the setter's parameter, so the table entry alone decides which type is
// decoded.
template <typename T> Apply encoded(void (AppSettings::*setter)(T)) {
    return [setter](OrvaneConfigFile& f, AppSettings& s, const std::string& key) {
        if (auto v = decoded<T>(f, key)) (s.*setter)(*v);
    };
}

// Serves all three hot key entries and therefore ignores which one changed. It starts from the
// current combination and overwrites only the parts found in the file: with just a label stored,
// the key code and modifiers keep their model values. The setter runs once, after all parts are
// gathered.
void hotKey(OrvaneConfigFile& f, AppSettings& s, const std::string&) {
    auto combo = s.globalHotKeyCombo();
    if (f.object("orvane.hotkey.keyCode")) combo.keyCode = f.integer("orvane.hotkey.keyCode");
    if (f.object("orvane.hotkey.modifiers"))
        combo.modifiers = static_cast<std::uint64_t>(f.integer("orvane.hotkey.modifiers"));
    if (auto label = f.string("orvane.hotkey.label")) combo.keyLabel = *label;
    s.setGlobalHotKeyCombo(combo);
}

const std::map<std::string, Apply>& table() {
    static const std::map<std::string, Apply> t = {
        {"orvane.appearance.mode",
         [](OrvaneConfigFile& f, AppSettings& s, const std::string& key) {
             // The setter must run before applyAppearance so that the new mode is already in the
             // model. applyAppearance runs even if the value was absent or not recognised.
             enumeration (&AppSettings::setAppearanceMode)(f, s, key);
             AppearanceManager::shared().applyAppearance();
         }},
        {"orvane.appearance.groupColorPatterns", boolean(&AppSettings::setGroupColorPatterns)},
        {"orvane.appearance.spaceColorPatterns", boolean(&AppSettings::setSpaceColorPatterns)},
        {"orvane.terminal.font", encoded(&AppSettings::setTerminalFont)},
        {"orvane.terminal.scrollbackLimit",
         [](OrvaneConfigFile& f, AppSettings& s, const std::string& key) {
             if (f.object(key)) s.setTerminalScrollbackLimit(f.integer(key));
         }},
        {"orvane.terminal.engine", enumeration(&AppSettings::setTerminalEngine)},
        {"orvane.terminal.linkBehavior", enumeration(&AppSettings::setTerminalLinkBehavior)},
        {"orvane.terminal.theme.selection",
         [](OrvaneConfigFile& f, AppSettings& s, const std::string& key) {
             // A selection that names a preset goes through applyTerminalPreset instead of the
             // plain setter; one that cannot be decoded changes nothing.
             auto selection = decoded<ThemeSelection>(f, key);
             if (!selection) return;
             if (const auto* name = selection->presetName())
                 s.applyTerminalPreset(*name);
             else
                 s.setTerminalThemeSelection(*selection);
         }},
        {"orvane.terminal.theme.colors", encoded(&AppSettings::setTerminalThemeColors)},
        {"orvane.enableBellSound", boolean(&AppSettings::setEnableBellSound)},
        {"orvane.notifications.showBubble", boolean(&AppSettings::setShowNotificationBubble)},
        {"orvane.notifications.sound.waiting", text(&AppSettings::setSoundWaiting)},
        {"orvane.notifications.sound.finished", text(&AppSettings::setSoundFinished)},
        {"orvane.notifications.sound.other", text(&AppSettings::setSoundOther)},
        {"orvane.preview.font", encoded(&AppSettings::setPreviewFont)},
        {"orvane.preview.theme.selection", encoded(&AppSettings::setPreviewThemeSelection)},
        {"orvane.preview.theme.colors", encoded(&AppSettings::setPreviewThemeColors)},
        {"orvane.preview.minimap", boolean(&AppSettings::setPreviewMinimap)},
        {"orvane.preview.lineNumbers", boolean(&AppSettings::setPreviewLineNumbers)},
        {"orvane.preview.wordWrap", boolean(&AppSettings::setPreviewWordWrap)},
        {"orvane.preview.openOnSingleClick", boolean(&AppSettings::setPreviewOpenOnSingleClick)},
        {"orvane.editor.builtInEnabled", boolean(&AppSettings::setBuiltInEditorEnabled)},
        {"orvane.editor.defaultPreviewMode", enumeration(&AppSettings::setDefaultPreviewMode)},
        {"orvane.editor.autoSaveEnabled", boolean(&AppSettings::setAutoSaveEnabled)},
        {"orvane.external.editor",
         [](OrvaneConfigFile& f, AppSettings& s, const std::string& key) {
             // Unlike the other entries, a missing key has a meaning here: it clears the chosen
             // editor. A value that is present but cannot be decoded leaves the choice alone.
             if (!f.object(key)) return s.setSelectedEditor(std::nullopt);
             if (auto e = decoded<ExternalEditor>(f, key)) s.setSelectedEditor(*e);
         }},
        {"orvane.external.customEditors", encoded(&AppSettings::setCustomEditors)},
        {"orvane.quit.confirm", boolean(&AppSettings::setConfirmBeforeQuit)},
        {"orvane.window.confirmClose", boolean(&AppSettings::setConfirmBeforeClosingWindow)},
        {"orvane.hotkey.enabled", boolean(&AppSettings::setGlobalHotKeyEnabled)},
        {"orvane.hotkey.keyCode", hotKey},
        {"orvane.hotkey.modifiers", hotKey},
        {"orvane.hotkey.label", hotKey},
    };
    return t;
}

} // namespace

bool SettingsReapplier::reapply(const std::string& key, OrvaneConfigFile& file, AppSettings& settings) {
    auto it = table().find(key);
    // The result tells whether the key is in the table, not whether a setter ran: a known key with
    // an unreadable value still gives true.
    if (it == table().end()) return false;
    it->second(file, settings, key);
    return true;
}

void installSettingsServices() {
    // The first lookup may read the theme file on the calling thread; an unknown preset name gives
    // none.
    AppSettings::sharedServices().terminalPresetColors = [](const std::string& name) {
        return ThemeManager::shared().terminalThemeColors(name);
    };
    auto config = std::make_shared<ConfigHandler>();
    config->addReapplier([](const std::string& key) {
        return SettingsReapplier::reapply(key, OrvaneConfigFile::shared(), AppSettings::shared());
    });
    config->addReapplier([](const std::string& key) { return AgentToolsSettings::shared().reapply(key); });
    OrvaneIPCServer::shared().router().setHandler("config", config);
    auto theme = std::make_shared<ThemeHandler>();
    theme->setPreviewThemeLookup(
        [](const std::string& name) { return ThemeManager::shared().previewTheme(name); });
    OrvaneIPCServer::shared().router().setHandler("theme", theme);
}

} // namespace orvane
