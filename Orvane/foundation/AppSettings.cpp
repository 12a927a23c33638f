/*
 * Holds the application's settings in memory and keeps them in step with the configuration file.
 * The constructor picks light or dark theme defaults, then loadSavedSettings sends stored values
 * through the same setters that callers use, while isLoading_ cuts those setters short so they
 * write and post nothing. Outside loading, a setter announces, assigns, stores and then runs its
 * effects. reapply rereads a single key after an outside change. The AI model choices have no
 * member: they are looked up in the file on each call, through a chain of fallbacks.
 */
#include "foundation/AppSettings.h"

#include "browser/WebBrowserSettings.h"
#include "foundation/OrvaneConfigFile.h"
#include "foundation/OrvaneSecureStore.h"
#include "git/GitSettings.h"
#include "notes/NotesSettings.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneNotificationCenter.h"

#include <algorithm>
#include <gio/gio.h>
#include <set>

namespace orvane {

namespace {

// Keys of the configuration file.
namespace Key {
// The setter macros paste one name into both the member and the key, so a constant they use must
// be spelled like its member without the underscore: previewMinimap goes with previewMinimap_. The
// texts are what stands in users' files; after a change to one, the value stored under the old
// text is no longer found.
constexpr const char* appearanceMode = "orvane.appearance.mode";
constexpr const char* groupColorPatterns = "orvane.appearance.groupColorPatterns";
constexpr const char* spaceColorPatterns = "orvane.appearance.spaceColorPatterns";
constexpr const char* fileIconPack = "orvane.fileIconPack";
constexpr const char* showPaneStatusBar = "orvane.showPaneStatusBar";
constexpr const char* terminalThemeSelection = "orvane.terminal.theme.selection";
constexpr const char* terminalThemeColors = "orvane.terminal.theme.colors";
constexpr const char* terminalFont = "orvane.terminal.font";
constexpr const char* terminalScrollbackLimit = "orvane.terminal.scrollbackLimit";
constexpr const char* terminalLinkBehavior = "orvane.terminal.linkBehavior";
constexpr const char* terminalEngine = "orvane.terminal.engine";
constexpr const char* enableBellSound = "orvane.enableBellSound";
constexpr const char* previewThemeSelection = "orvane.preview.theme.selection";
constexpr const char* previewThemeColors = "orvane.preview.theme.colors";
constexpr const char* previewFont = "orvane.preview.font";
constexpr const char* previewMinimap = "orvane.preview.minimap";
constexpr const char* previewLineNumbers = "orvane.preview.lineNumbers";
constexpr const char* previewWordWrap = "orvane.preview.wordWrap";
constexpr const char* previewMarkdownRendered = "orvane.preview.markdownRendered";
constexpr const char* previewOpenOnSingleClick = "orvane.preview.openOnSingleClick";
constexpr const char* builtInEditorEnabled = "orvane.editor.builtInEnabled";
constexpr const char* defaultPreviewMode = "orvane.editor.defaultPreviewMode";
constexpr const char* autoSaveEnabled = "orvane.editor.autoSaveEnabled";
constexpr const char* selectedEditor = "orvane.external.editor";
constexpr const char* customEditors = "orvane.external.customEditors";
constexpr const char* showNotificationBubble = "orvane.notifications.showBubble";
constexpr const char* soundWaiting = "orvane.notifications.sound.waiting";
constexpr const char* soundFinished = "orvane.notifications.sound.finished";
constexpr const char* soundOther = "orvane.notifications.sound.other";
constexpr const char* confirmBeforeQuit = "orvane.quit.confirm";
constexpr const char* confirmBeforeClosingWindow = "orvane.window.confirmClose";
constexpr const char* globalHotKeyEnabled = "orvane.hotkey.enabled";
// Code, modifiers and label are the parts of one shortcut: written together, and loaded only when
// all three are there.
constexpr const char* hotKeyCode = "orvane.hotkey.keyCode";
constexpr const char* hotKeyModifiers = "orvane.hotkey.modifiers";
constexpr const char* hotKeyLabel = "orvane.hotkey.label";
constexpr const char* didPromptExcalidrawDefault = "orvane.canvas.didPromptDefault";
constexpr const char* showClaude = "orvane.bots.showClaude";
constexpr const char* showCodex = "orvane.bots.showCodex";
constexpr const char* showGemini = "orvane.bots.showGemini";
constexpr const char* showAider = "orvane.bots.showAider";
constexpr const char* showGhCopilot = "orvane.bots.showGhCopilot";
constexpr const char* showAntigravity = "orvane.bots.showAntigravity";
constexpr const char* showOpenCode = "orvane.bots.showOpenCode";
constexpr const char* aiderModel = "orvane.bots.aiderModel";
// Used only to find an older copy of the key and delete it after the move to the secure store.
// setAiderApiKey does not write here.
constexpr const char* aiderApiKey = "orvane.bots.aiderApiKey";
constexpr const char* anthropicEnabled = "orvane.ai.anthropicEnabled";
constexpr const char* openaiEnabled = "orvane.ai.openaiEnabled";
constexpr const char* codexEnabled = "orvane.ai.codexEnabled";
constexpr const char* geminiEnabled = "orvane.ai.geminiEnabled";
constexpr const char* githubModelsEnabled = "orvane.ai.githubModelsEnabled";
constexpr const char* ollamaEnabled = "orvane.ai.ollamaEnabled";
constexpr const char* ollamaBaseURL = "orvane.ai.ollamaBaseURL";
constexpr const char* aiUseSameModel = "orvane.ai.useSameModel";
// These eight switches share their stem with the texts that featureKey builds:
// "orvane.ai.prReview" is the switch, "orvane.ai.prReview.modelSelection" the model choice.
constexpr const char* aiExplainCode = "orvane.ai.explainCode";
constexpr const char* aiDiffSummary = "orvane.ai.diffSummary";
constexpr const char* aiCommitMessage = "orvane.ai.commitMessage";
constexpr const char* aiPRDescription = "orvane.ai.prDescription";
constexpr const char* aiPRReview = "orvane.ai.prReview";
constexpr const char* aiTerminalAnalysis = "orvane.ai.terminalAnalysis";
constexpr const char* aiCommandAssistant = "orvane.ai.commandAssistant";
constexpr const char* aiPageSummary = "orvane.ai.pageSummary";
constexpr const char* aiLanguage = "orvane.ai.language";
// The encoded choice, with the older bare model name below it. The older one is read for migration
// and as a fallback, and is not written here.
constexpr const char* globalModelSelection = "orvane.ai.globalModelSelection";
constexpr const char* globalModel = "orvane.ai.globalModel";
} // namespace Key

constexpr const char* kTerminalDarkPreset = TerminalThemeColors::darkPresetName;
constexpr const char* kTerminalLightPreset = TerminalThemeColors::lightPresetName;
constexpr const char* kPreviewDarkPreset = PreviewThemeColors::darkPresetName;
constexpr const char* kPreviewLightPreset = PreviewThemeColors::lightPresetName;
// The first-run icon packs of the one family every installation carries.
constexpr const char* kFirstRunIconPackLight = "catppuccin-latte";
constexpr const char* kFirstRunIconPackDark = "catppuccin-mocha";

// For prReview and ".model" this gives "orvane.ai.prReview.model". The suffix brings its own dot.
std::string featureKey(AIFeature feature, const char* suffix) {
    return "orvane.ai." + std::string(toRaw(feature)) + suffix;
}

} // namespace

// The hooks for a running application. The settings code tests each hook before calling it, so a
// caller such as a test may leave out those it does not need.
AppSettingsServices AppSettingsServices::platform() {
    AppSettingsServices s;
    s.systemUsesDarkAppearance = [] { return AppSettings::systemUsesDarkAppearance(); };
    // Icon packs and analytics arrive with their own areas, which replace these hooks.
    s.activateIconPack = [](const std::optional<std::string>&) {};
    s.terminalPresetColors = [](const std::string& name) { return TerminalThemeColors::preset(name); };
    s.trackAnalytics = [](const std::string&) {};
    // Loading and saving must name the same account, "default", or a saved secret would not be
    // found again.
    s.loadSecret = [](const std::string& service) {
        return OrvaneSecureStore::loadString(service, "default");
    };
    s.saveSecret = [](const std::string& value, const std::string& service) {
        return OrvaneSecureStore::saveString(value, service, "default");
    };
    return s;
}

// Hooks have to be replaced here before the first call of shared(), which hands the settings
// object its own copy. A later change does not reach that object.
AppSettingsServices& AppSettings::sharedServices() {
    static AppSettingsServices services = AppSettingsServices::platform();
    return services;
}

AppSettings& AppSettings::shared() {
    // Allocated once and not deleted, so it stays usable while other statics are torn down at
    // exit, and its destructor does not run then.
    static AppSettings* instance = new AppSettings(OrvaneConfigFile::shared(), sharedServices());
    return *instance;
}

namespace {

// The freedesktop portal's colour scheme (1 prefers dark, 2 light, 0 neither); none when no portal
// answers. Asked without starting a portal, and briefly, since the model is made during start-up.
std::optional<bool> portalPrefersDark() {
    // Without a session bus address the question is dropped at once, which spares start-up a
    // search for a bus.
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return std::nullopt;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return std::nullopt;
    // No error is asked for, so a missing portal, a refusal and the 300 ms timeout all show up as
    // a null reply. The call takes over the floating parameter tuple, so that needs no release
    // here.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                    "org.freedesktop.portal.Settings", "Read",
                                    g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                                    nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 300, nullptr, nullptr);
    // Gives back only this function's reference; the session connection itself is shared within
    // the process.
    g_object_unref(bus);
    if (!reply) return std::nullopt;
    std::optional<bool> out;
    GVariant* value = g_variant_get_child_value(reply, 0);
    // The answer comes wrapped in one or two variants.
    while (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        // The inner value is a new reference, so the wrapper can be released before moving on to
        // it.
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        const guint32 scheme = g_variant_get_uint32(value);
        // The optional is filled for both 1 and 2: scheme 2 gives a definite false, while 0 or an
        // unknown number leaves it empty and lets the caller ask elsewhere.
        if (scheme == 1 || scheme == 2) out = scheme == 1;
    }
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
}

} // namespace

bool AppSettings::systemUsesDarkAppearance() {
    // Any answer from the portal is final, a preference for light included.
    if (auto dark = portalPrefersDark()) return *dark;
    // Else the desktop's own colour-scheme preference, where the desktop keeps one.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    // GSettings ends the process when asked for a schema or key that is not installed, so both are
    // looked up before they are used.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return false;
    bool dark = false;
    if (g_settings_schema_has_key(schema, "color-scheme")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar* scheme = g_settings_get_string(settings, "color-scheme");
        // Only "prefer-dark" counts as dark; any other text means light.
        dark = scheme && std::string(scheme) == "prefer-dark";
        g_free(scheme);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return dark;
}

// The order matters: defaults come first, stored values go over them, and forwarding is connected
// last.
AppSettings::AppSettings(OrvaneConfigFile& defaults, AppSettingsServices services)
    : defaults_(defaults), services_(std::move(services)) {
    // Each reads its own keys of the user defaults as it is made.
    webBrowser_ = std::make_unique<WebBrowserSettings>(defaults_.userDefaults());
    notes_ = std::make_unique<NotesSettings>(defaults_.userDefaults());
    git_ = std::make_unique<GitSettings>(defaults_.userDefaults());
    // A missing hook means light. The answer only seeds the themes, and stored ones replace them
    // in the load below.
    const bool dark = services_.systemUsesDarkAppearance ? services_.systemUsesDarkAppearance() : false;
    terminalThemeSelection_ = ThemeSelection::preset(dark ? kTerminalDarkPreset : kTerminalLightPreset);
    terminalThemeColors_ = dark ? TerminalThemeColors::defaultDark() : TerminalThemeColors::defaultLight();
    previewThemeSelection_ = ThemeSelection::preset(dark ? kPreviewDarkPreset : kPreviewLightPreset);
    previewThemeColors_ = dark ? PreviewThemeColors::defaultDark() : PreviewThemeColors::defaultLight();
    // Runs after the theme defaults because a key that is absent from the file leaves its member
    // as it is.
    loadSavedSettings();
    forwardChanges(*git_);
    forwardChanges(*notes_);
    forwardChanges(*webBrowser_);
}

// The observed objects are members too, and this body runs before members are destroyed, so the
// stored pointers are still valid here.
AppSettings::~AppSettings() {
    for (auto& [object, token] : subSettingsCancellables_)
        object->removeObserver(token);
}

bool AppSettings::enableNotes() const {
    return notes_->enableNotes();
}

// Lets someone who observes only AppSettings hear of changes in the browser, notes and git
// settings as well.
void AppSettings::forwardChanges(SettingsChangeAnnouncer& settingsObject) {
    // The callback holds a weak reference to alive_, so it does nothing once this object is gone
    // instead of touching a dead this.
    std::weak_ptr<bool> weak = alive_;
    auto token = settingsObject.observe([this, weak] {
        if (!weak.expired()) announceChange();
    });
    // Kept so that the destructor can take the observer off the right object.
    subSettingsCancellables_.emplace_back(&settingsObject, token);
}

void AppSettings::post(const char* name) {
    OrvaneNotificationCenter::shared().post(name);
}

void AppSettings::storeBool(bool value, const char* key) {
    defaults_.set(JSONValue(value), key);
}
void AppSettings::storeText(const std::string& value, const char* key) {
    defaults_.set(JSONValue(value), key);
}

// Stored as compact JSON bytes. Text that is not valid UTF-8 gets replacement characters, where
// the default handling would throw in the middle of a setter.
void AppSettings::saveEncodedJSON(const JSONValue& value, const std::string& key) {
    defaults_.set(ConfigData{value.dump(-1, ' ', false, JSONValue::error_handler_t::replace)}, key);
}

// Reads back what saveEncodedJSON stored. A key without data gives nothing, so callers keep what
// they have.
std::optional<JSONValue> AppSettings::loadEncodedJSON(const std::string& key) {
    auto bytes = defaults_.data(key);
    if (!bytes) return std::nullopt;
    return parseJSON(bytes->bytes);
}

// Several theme changes before the main queue gets to run count as one event: the first sets the
// flag and queues the report, and the others return here.
void AppSettings::trackThemeChangedThrottled() {
    if (themeChangedTrackPending_) return;
    themeChangedTrackPending_ = true;
    std::weak_ptr<bool> weak = alive_;
    MainQueue::async([this, weak] {
        // Checked before anything else, since even clearing the flag would touch a destroyed
        // object.
        if (weak.expired()) return;
        // Cleared before the report, so a theme change from then on is counted again.
        themeChangedTrackPending_ = false;
        if (services_.trackAnalytics) services_.trackAnalytics("theme_changed");
    });
}

// Every assignment announces first, then stores and runs its effects unless loading.
#define ORVANE_ASSIGN(name)                                                                                  \
    announceChange();                                                                                        \
    name##_ = std::move(value);                                                                              \
    if (isLoading_) return;

// For PreviewMinimap and previewMinimap this makes setPreviewMinimap, which assigns
// previewMinimap_ and stores it under Key::previewMinimap. The notification follows the store, so
// a receiver that reads the file finds the new value; nullptr means none is posted.
#define ORVANE_BOOL_SETTER(Name, name, notification)                                                         \
    void AppSettings::set##Name(bool value) {                                                                \
        ORVANE_ASSIGN(name)                                                                                  \
        storeBool(name##_, Key::name);                                                                       \
        if (notification) post(notification);                                                                \
    }

// Adding a switch takes a line here, a member, a key of the same name and a readBool call in
// loadSavedSettings; without that last step it would be saved but not restored.
ORVANE_BOOL_SETTER(GroupColorPatterns, groupColorPatterns, nullptr)
ORVANE_BOOL_SETTER(SpaceColorPatterns, spaceColorPatterns, nullptr)
ORVANE_BOOL_SETTER(ShowPaneStatusBar, showPaneStatusBar, nullptr)
ORVANE_BOOL_SETTER(EnableBellSound, enableBellSound, nullptr)
ORVANE_BOOL_SETTER(PreviewMinimap, previewMinimap, previewThemeDidChange)
ORVANE_BOOL_SETTER(PreviewLineNumbers, previewLineNumbers, previewThemeDidChange)
ORVANE_BOOL_SETTER(PreviewWordWrap, previewWordWrap, previewThemeDidChange)
ORVANE_BOOL_SETTER(PreviewMarkdownRendered, previewMarkdownRendered, nullptr)
ORVANE_BOOL_SETTER(PreviewOpenOnSingleClick, previewOpenOnSingleClick, nullptr)
ORVANE_BOOL_SETTER(BuiltInEditorEnabled, builtInEditorEnabled, nullptr)
ORVANE_BOOL_SETTER(AutoSaveEnabled, autoSaveEnabled, nullptr)
ORVANE_BOOL_SETTER(ShowNotificationBubble, showNotificationBubble, nullptr)
ORVANE_BOOL_SETTER(ConfirmBeforeQuit, confirmBeforeQuit, nullptr)
ORVANE_BOOL_SETTER(ConfirmBeforeClosingWindow, confirmBeforeClosingWindow, nullptr)
ORVANE_BOOL_SETTER(GlobalHotKeyEnabled, globalHotKeyEnabled, globalHotKeyDidChange)
ORVANE_BOOL_SETTER(DidPromptExcalidrawDefault, didPromptExcalidrawDefault, nullptr)
ORVANE_BOOL_SETTER(ShowClaude, showClaude, nullptr)
ORVANE_BOOL_SETTER(ShowCodex, showCodex, nullptr)
ORVANE_BOOL_SETTER(ShowGemini, showGemini, nullptr)
ORVANE_BOOL_SETTER(ShowAider, showAider, nullptr)
ORVANE_BOOL_SETTER(ShowGhCopilot, showGhCopilot, nullptr)
ORVANE_BOOL_SETTER(ShowAntigravity, showAntigravity, nullptr)
ORVANE_BOOL_SETTER(ShowOpenCode, showOpenCode, nullptr)
ORVANE_BOOL_SETTER(AnthropicEnabled, anthropicEnabled, nullptr)
ORVANE_BOOL_SETTER(OpenaiEnabled, openaiEnabled, nullptr)
ORVANE_BOOL_SETTER(CodexEnabled, codexEnabled, nullptr)
ORVANE_BOOL_SETTER(GeminiEnabled, geminiEnabled, nullptr)
ORVANE_BOOL_SETTER(GithubModelsEnabled, githubModelsEnabled, nullptr)
ORVANE_BOOL_SETTER(OllamaEnabled, ollamaEnabled, nullptr)
ORVANE_BOOL_SETTER(AiUseSameModel, aiUseSameModel, nullptr)
ORVANE_BOOL_SETTER(AiExplainCode, aiExplainCode, nullptr)
ORVANE_BOOL_SETTER(AiDiffSummary, aiDiffSummary, nullptr)
ORVANE_BOOL_SETTER(AiCommitMessage, aiCommitMessage, nullptr)
ORVANE_BOOL_SETTER(AiPRDescription, aiPRDescription, nullptr)
ORVANE_BOOL_SETTER(AiPRReview, aiPRReview, nullptr)
ORVANE_BOOL_SETTER(AiTerminalAnalysis, aiTerminalAnalysis, nullptr)
ORVANE_BOOL_SETTER(AiCommandAssistant, aiCommandAssistant, nullptr)
ORVANE_BOOL_SETTER(AiPageSummary, aiPageSummary, nullptr)
#undef ORVANE_BOOL_SETTER

#define ORVANE_TEXT_SETTER(Name, name)                                                                       \
    void AppSettings::set##Name(std::string value) {                                                         \
        ORVANE_ASSIGN(name)                                                                                  \
        storeText(name##_, Key::name);                                                                       \
    }

ORVANE_TEXT_SETTER(SoundWaiting, soundWaiting)
ORVANE_TEXT_SETTER(SoundFinished, soundFinished)
ORVANE_TEXT_SETTER(SoundOther, soundOther)
ORVANE_TEXT_SETTER(AiderModel, aiderModel)
ORVANE_TEXT_SETTER(OllamaBaseURL, ollamaBaseURL)
ORVANE_TEXT_SETTER(AiLanguage, aiLanguage)
#undef ORVANE_TEXT_SETTER

#define ORVANE_ENUM_SETTER(Name, name, Type)                                                                 \
    void AppSettings::set##Name(Type value) {                                                                \
        ORVANE_ASSIGN(name)                                                                                  \
        defaults_.set(JSONValue(std::string(toRaw(name##_))), Key::name);                                    \
    }

ORVANE_ENUM_SETTER(AppearanceMode, appearanceMode, AppAppearanceMode)
ORVANE_ENUM_SETTER(TerminalLinkBehavior, terminalLinkBehavior, TerminalLinkBehavior)
ORVANE_ENUM_SETTER(TerminalEngine, terminalEngine, TerminalEngine)
ORVANE_ENUM_SETTER(DefaultPreviewMode, defaultPreviewMode, DefaultPreviewMode)
#undef ORVANE_ENUM_SETTER

void AppSettings::setActiveFileIconPackID(std::optional<std::string> value) {
    // The macro expects a parameter called value and returns from this function while loading. The
    // lines after it therefore run only for a change made outside loading.
    ORVANE_ASSIGN(activeFileIconPackID)
    if (activeFileIconPackID_)
        storeText(*activeFileIconPackID_, Key::fileIconPack);
    else
        defaults_.removeObject(Key::fileIconPack);
    // Passes on an empty optional as well, so the hook also learns that no pack is active.
    if (services_.activateIconPack) services_.activateIconPack(activeFileIconPackID_);
    if (services_.trackAnalytics) services_.trackAnalytics("icon_pack_activated");
}

// Stores only the selection. Matching colours have to be set separately, as applyTerminalPreset
// does.
void AppSettings::setTerminalThemeSelection(ThemeSelection value) {
    ORVANE_ASSIGN(terminalThemeSelection)
    saveEncoded(terminalThemeSelection_, Key::terminalThemeSelection);
    post(terminalThemeDidChange);
    trackThemeChangedThrottled();
}

void AppSettings::setTerminalThemeColors(TerminalThemeColors value) {
    ORVANE_ASSIGN(terminalThemeColors)
    saveEncoded(terminalThemeColors_, Key::terminalThemeColors);
    post(terminalThemeDidChange);
}

// The font and the scrollback limit go out under the theme notification; they have none of their
// own.
void AppSettings::setTerminalFont(TerminalFontConfig value) {
    ORVANE_ASSIGN(terminalFont)
    saveEncoded(terminalFont_, Key::terminalFont);
    post(terminalThemeDidChange);
}

void AppSettings::setTerminalScrollbackLimit(std::int64_t value) {
    ORVANE_ASSIGN(terminalScrollbackLimit)
    defaults_.set(JSONValue(terminalScrollbackLimit_), Key::terminalScrollbackLimit);
    post(terminalThemeDidChange);
}

void AppSettings::setPreviewThemeSelection(ThemeSelection value) {
    ORVANE_ASSIGN(previewThemeSelection)
    trackThemeChangedThrottled();
    saveEncoded(previewThemeSelection_, Key::previewThemeSelection);
    post(previewThemeDidChange);
}

void AppSettings::setPreviewThemeColors(PreviewThemeColors value) {
    ORVANE_ASSIGN(previewThemeColors)
    saveEncoded(previewThemeColors_, Key::previewThemeColors);
    post(previewThemeDidChange);
}

void AppSettings::setPreviewFont(PreviewFontConfig value) {
    ORVANE_ASSIGN(previewFont)
    saveEncoded(previewFont_, Key::previewFont);
    post(previewThemeDidChange);
}

// Having no editor is stored as an absent key, so the next launch finds nothing and leaves the
// member empty.
void AppSettings::setSelectedEditor(std::optional<ExternalEditor> value) {
    ORVANE_ASSIGN(selectedEditor)
    if (selectedEditor_)
        saveEncoded(*selectedEditor_, Key::selectedEditor);
    else
        defaults_.removeObject(Key::selectedEditor);
}

void AppSettings::setCustomEditors(std::vector<ExternalEditor> value) {
    ORVANE_ASSIGN(customEditors)
    saveEncoded(customEditors_, Key::customEditors);
}

// Posts once, after all three parts are stored, so a receiver does not meet a new key code beside
// old modifiers.
void AppSettings::setGlobalHotKeyCombo(OrvaneKeyCombo value) {
    ORVANE_ASSIGN(globalHotKeyCombo)
    defaults_.set(JSONValue(globalHotKeyCombo_.keyCode), Key::hotKeyCode);
    defaults_.set(JSONValue(globalHotKeyCombo_.modifiers), Key::hotKeyModifiers);
    defaults_.set(JSONValue(globalHotKeyCombo_.keyLabel), Key::hotKeyLabel);
    post(globalHotKeyDidChange);
}

void AppSettings::setAiderApiKey(std::string value) {
    ORVANE_ASSIGN(aiderApiKey)
    // The one secret among the settings: never in the configuration file.
    if (services_.saveSecret) services_.saveSecret(aiderApiKey_, aiderApiKeyService);
}

#undef ORVANE_ASSIGN

// Returns a reference to the member, so the text seen through it changes with the next call of the
// matching setter. The last line covers a value outside the enum.
const std::string& AppSettings::attentionSound(AttentionKind kind) const {
    switch (kind) {
    case AttentionKind::waiting:
        return soundWaiting_;
    case AttentionKind::finished:
        return soundFinished_;
    case AttentionKind::other:
        return soundOther_;
    }
    return soundOther_;
}

// Loading

bool AppSettings::loadSavedSettings(const std::string* only) {
    // From here to the end of the function the setters announce and assign, then return. Whatever
    // has to be stored or activated during loading must be done explicitly below.
    isLoading_ = true;
    // Tells reapply whether its key is one of those handled here, even when the file holds no
    // usable value for it.
    bool matched = false;
    // Every key when loading at launch; a re-read after an outside change takes only its own key.
    auto wanted = [&](const char* key) {
        if (only && *only != key) return false;
        matched = true;
        return true;
    };
    // Presence is tested first, so a key that is missing leaves the member's default alone and is
    // not taken for a stored false.
    auto readBool = [&](const char* key, void (AppSettings::*setter)(bool)) {
        if (wanted(key) && defaults_.object(key)) (this->*setter)(defaults_.boolValue(key));
    };
    // With nonEmpty set, an empty text is ignored and the current value stays. The sounds pass
    // false, so for them an empty text is a value like any other.
    auto readText = [&](const char* key, void (AppSettings::*setter)(std::string), bool nonEmpty) {
        if (!wanted(key)) return;
        auto text = defaults_.string(key);
        if (text && (!nonEmpty || !text->empty())) (this->*setter)(*text);
    };
    // A text that matches no enum value is skipped. The enum type is deduced from the setter.
    auto readEnum = [&]<typename E>(const char* key, void (AppSettings::*setter)(E)) {
        if (!wanted(key)) return;
        if (auto text = defaults_.string(key))
            if (auto value = fromRaw<E>(*text)) (this->*setter)(*value);
    };

    readEnum(Key::appearanceMode, &AppSettings::setAppearanceMode);
    if (auto selection = wanted(Key::terminalThemeSelection)
                             ? loadEncoded<ThemeSelection>(Key::terminalThemeSelection)
                             : std::nullopt) {
        // An older name of the light preset.
        if (const auto* name = selection->presetName(); name && *name == "Orvane light")
            selection = ThemeSelection::preset(kTerminalLightPreset);
        // The renamed preset reaches only the member; the file keeps the older name until the
        // selection is next set.
        setTerminalThemeSelection(*selection);
    }
    // These colours last only when the selection names no preset. For a preset, the step near the
    // end replaces them with the preset's own.
    if (auto colors = wanted(Key::terminalThemeColors) ? loadEncoded<TerminalThemeColors>(Key::terminalThemeColors) : std::nullopt)
        setTerminalThemeColors(*colors);
    if (auto font = wanted(Key::terminalFont) ? loadEncoded<TerminalFontConfig>(Key::terminalFont) : std::nullopt)
        setTerminalFont(*font);
    if (wanted(Key::terminalScrollbackLimit) && defaults_.object(Key::terminalScrollbackLimit))
        setTerminalScrollbackLimit(defaults_.integer(Key::terminalScrollbackLimit));
    readEnum(Key::terminalLinkBehavior, &AppSettings::setTerminalLinkBehavior);
    readEnum(Key::terminalEngine, &AppSettings::setTerminalEngine);
    if (auto selection = wanted(Key::previewThemeSelection)
                             ? loadEncoded<ThemeSelection>(Key::previewThemeSelection)
                             : std::nullopt)
        setPreviewThemeSelection(*selection);
    if (auto colors = wanted(Key::previewThemeColors) ? loadEncoded<PreviewThemeColors>(Key::previewThemeColors) : std::nullopt)
        setPreviewThemeColors(*colors);
    if (auto font = wanted(Key::previewFont) ? loadEncoded<PreviewFontConfig>(Key::previewFont) : std::nullopt)
        setPreviewFont(*font);
    readBool(Key::previewMinimap, &AppSettings::setPreviewMinimap);
    readBool(Key::previewLineNumbers, &AppSettings::setPreviewLineNumbers);
    readBool(Key::previewWordWrap, &AppSettings::setPreviewWordWrap);
    readBool(Key::previewMarkdownRendered, &AppSettings::setPreviewMarkdownRendered);
    readBool(Key::previewOpenOnSingleClick, &AppSettings::setPreviewOpenOnSingleClick);
    readBool(Key::builtInEditorEnabled, &AppSettings::setBuiltInEditorEnabled);
    readEnum(Key::defaultPreviewMode, &AppSettings::setDefaultPreviewMode);
    readBool(Key::autoSaveEnabled, &AppSettings::setAutoSaveEnabled);
    if (auto editor = wanted(Key::selectedEditor) ? loadEncoded<ExternalEditor>(Key::selectedEditor) : std::nullopt)
        setSelectedEditor(*editor);
    if (auto editors = wanted(Key::customEditors) ? loadEncoded<std::vector<ExternalEditor>>(Key::customEditors)
                                                  : std::nullopt)
        setCustomEditors(*editors);
    readBool(Key::showNotificationBubble, &AppSettings::setShowNotificationBubble);
    readBool(Key::didPromptExcalidrawDefault, &AppSettings::setDidPromptExcalidrawDefault);
    readBool(Key::showClaude, &AppSettings::setShowClaude);
    readBool(Key::showCodex, &AppSettings::setShowCodex);
    readBool(Key::showGemini, &AppSettings::setShowGemini);
    readBool(Key::showAider, &AppSettings::setShowAider);
    readText(Key::aiderModel, &AppSettings::setAiderModel, true);
    if (only) {
        // The key lives in the secure store; the file holds at most an older copy.
    } else if (auto secret = services_.loadSecret ? services_.loadSecret(aiderApiKeyService) : std::nullopt) {
        // A secret in the secure store wins; a copy in the file is then not looked at.
        setAiderApiKey(*secret);
    } else if (auto legacy = defaults_.string(Key::aiderApiKey)) {
        // Older files kept the key in the clear: move it into the secure store.
        setAiderApiKey(*legacy);
        // The setter stored nothing because loading is on, so the save is made here. The copy in
        // the file goes only after a save that reports success; otherwise it stays and the next
        // launch tries again.
        if (services_.saveSecret && services_.saveSecret(*legacy, aiderApiKeyService))
            defaults_.removeObject(Key::aiderApiKey);
    }
    readBool(Key::showGhCopilot, &AppSettings::setShowGhCopilot);
    readBool(Key::showAntigravity, &AppSettings::setShowAntigravity);
    readBool(Key::showOpenCode, &AppSettings::setShowOpenCode);
    readBool(Key::anthropicEnabled, &AppSettings::setAnthropicEnabled);
    readBool(Key::openaiEnabled, &AppSettings::setOpenaiEnabled);
    readBool(Key::codexEnabled, &AppSettings::setCodexEnabled);
    readBool(Key::geminiEnabled, &AppSettings::setGeminiEnabled);
    readBool(Key::githubModelsEnabled, &AppSettings::setGithubModelsEnabled);
    readBool(Key::ollamaEnabled, &AppSettings::setOllamaEnabled);
    readText(Key::ollamaBaseURL, &AppSettings::setOllamaBaseURL, true);
    readBool(Key::aiUseSameModel, &AppSettings::setAiUseSameModel);
    // Must come after the openai and codex switches are read, because those decide the provider of
    // an older "gpt-4o". Run earlier, it would judge by their defaults and store that result.
    if (!only) migrateLegacyAIModelSelectionsIfNeeded();
    readBool(Key::aiExplainCode, &AppSettings::setAiExplainCode);
    readBool(Key::aiDiffSummary, &AppSettings::setAiDiffSummary);
    readBool(Key::aiCommitMessage, &AppSettings::setAiCommitMessage);
    readBool(Key::aiPRDescription, &AppSettings::setAiPRDescription);
    readBool(Key::aiPRReview, &AppSettings::setAiPRReview);
    readBool(Key::groupColorPatterns, &AppSettings::setGroupColorPatterns);
    readBool(Key::spaceColorPatterns, &AppSettings::setSpaceColorPatterns);
    readBool(Key::aiTerminalAnalysis, &AppSettings::setAiTerminalAnalysis);
    readBool(Key::aiCommandAssistant, &AppSettings::setAiCommandAssistant);
    readBool(Key::aiPageSummary, &AppSettings::setAiPageSummary);
    readText(Key::aiLanguage, &AppSettings::setAiLanguage, true);
    readBool(Key::confirmBeforeQuit, &AppSettings::setConfirmBeforeQuit);
    readBool(Key::confirmBeforeClosingWindow, &AppSettings::setConfirmBeforeClosingWindow);
    readBool(Key::globalHotKeyEnabled, &AppSettings::setGlobalHotKeyEnabled);
    // A change to any of the three keys reloads the whole shortcut, since the combination is set
    // as a unit.
    bool hotKey = wanted(Key::hotKeyCode) | wanted(Key::hotKeyModifiers) | wanted(Key::hotKeyLabel);
    // An incomplete shortcut is ignored as a whole and the current one stays in force.
    if (hotKey && defaults_.object(Key::hotKeyCode) && defaults_.object(Key::hotKeyModifiers)) {
        if (auto label = defaults_.string(Key::hotKeyLabel); label && !label->empty()) {
            OrvaneKeyCombo combo;
            combo.keyCode = defaults_.integer(Key::hotKeyCode);
            auto modifiers = defaults_.integer(Key::hotKeyModifiers);
            // A negative number becomes 0. A plain cast would turn -1 into the largest 64-bit
            // value, with every bit set.
            combo.modifiers = modifiers < 0 ? 0 : static_cast<std::uint64_t>(modifiers);
            combo.keyLabel = *label;
            setGlobalHotKeyCombo(combo);
        }
    }
    readBool(Key::showPaneStatusBar, &AppSettings::setShowPaneStatusBar);
    readBool(Key::enableBellSound, &AppSettings::setEnableBellSound);
    readText(Key::soundWaiting, &AppSettings::setSoundWaiting, false);
    readText(Key::soundFinished, &AppSettings::setSoundFinished, false);
    readText(Key::soundOther, &AppSettings::setSoundOther, false);
    if (auto pack = wanted(Key::fileIconPack) ? defaults_.string(Key::fileIconPack) : std::nullopt)
        setActiveFileIconPackID(*pack);

    // Picks an icon pack only at launch, when none is set, none is stored and the file had no
    // settings before. A user who already has settings but no pack keeps it that way.
    if (!only && !activeFileIconPackID_ && !defaults_.object(Key::fileIconPack) && !defaults_.hadSettingsAtLaunch()) {
        // Relies on appearanceMode_ having been read above. An explicit light or dark mode decides
        // alone; only the system mode asks the hook.
        bool dark = appearanceMode_ == AppAppearanceMode::dark ||
                    (appearanceMode_ == AppAppearanceMode::system && services_.systemUsesDarkAppearance &&
                     services_.systemUsesDarkAppearance());
        setActiveFileIconPackID(std::string(dark ? kFirstRunIconPackDark : kFirstRunIconPackLight));
        // Written directly because the setter returns early while loading.
        defaults_.set(JSONValue(*activeFileIconPackID_), Key::fileIconPack);
    }
    // The setter skipped the hook for the same reason, so the pack is activated here, once, for a
    // stored pack as well as a first-run one.
    if ((!only || *only == Key::fileIconPack) && activeFileIconPackID_ && services_.activateIconPack)
        services_.activateIconPack(activeFileIconPackID_);

    // Takes a preset's colours from the preset and not from the file, so an outside change of the
    // selected name alone also brings the new colours.
    if (!only || *only == Key::terminalThemeSelection) {
        if (const auto* name = terminalThemeSelection_.presetName(); name && services_.terminalPresetColors) {
            if (auto colors = services_.terminalPresetColors(*name)) setTerminalThemeColors(*colors);
        }
    }
    // From here on the setters store and notify again.
    isLoading_ = false;
    return matched;
}

// Rereads one key after the file changed outside this object. False means the key is not handled
// by the loader, as with the model choices, which are read from the file on every call anyway.
bool AppSettings::reapply(const std::string& key) {
    if (!loadSavedSettings(&key)) return false;
    // Loading stores nothing and posts nothing: the effects of the change run here once.
    if (key.starts_with("orvane.terminal.")) post(terminalThemeDidChange);
    // Every key under the prefix counts, so "orvane.preview.font" and "orvane.preview.wordWrap"
    // both lead to this one notification.
    if (key.starts_with("orvane.preview.")) post(previewThemeDidChange);
    if (key.starts_with("orvane.hotkey.")) post(globalHotKeyDidChange);
    return true;
}

// Themes

void AppSettings::applyTerminalPreset(const std::string& name) {
    // Without a hook, or for a name that has no colours, nothing changes. The colours are fetched
    // before either setter runs, so a selection is not stored without them.
    if (!services_.terminalPresetColors) return;
    auto colors = services_.terminalPresetColors(name);
    if (!colors) return;
    setTerminalThemeSelection(ThemeSelection::preset(name));
    setTerminalThemeColors(*colors);
}

// External editors

std::vector<ExternalEditor> AppSettings::allAvailableEditors() const {
    // Installed editors come first in their own order, then custom ones that are installed. The
    // bundle identifier decides what is a duplicate, so a custom entry for an editor already
    // listed is dropped, its name included.
    std::vector<ExternalEditor> out;
    std::set<std::string> seen;
    for (const auto& editor : ExternalEditor::installedEditors())
        if (seen.insert(editor.bundleIdentifier).second) out.push_back(editor);
    for (const auto& editor : customEditors_) {
        if (!editor.isInstalled()) continue;
        if (seen.insert(editor.bundleIdentifier).second) out.push_back(editor);
    }
    return out;
}

void AppSettings::addCustomEditor(const std::string& name, const std::string& bundleIdentifier) {
    // An identifier already in the list keeps its first name; the call then changes nothing.
    for (const auto& editor : customEditors_)
        if (editor.bundleIdentifier == bundleIdentifier) return;
    // Works on a copy and goes through the setter, so the change is announced and stored. Altering
    // the member in place would do neither.
    auto list = customEditors_;
    list.push_back(ExternalEditor{name, bundleIdentifier, true});
    setCustomEditors(std::move(list));
}

void AppSettings::removeCustomEditor(const std::string& bundleIdentifier) {
    auto list = customEditors_;
    std::erase_if(list, [&](const ExternalEditor& e) { return e.bundleIdentifier == bundleIdentifier; });
    setCustomEditors(std::move(list));
    // Otherwise the stored selection would still name an editor that the user has just removed.
    if (selectedEditor_ && selectedEditor_->bundleIdentifier == bundleIdentifier)
        setSelectedEditor(std::nullopt);
}

// AI model choices

std::string AppSettings::aiFeatureModelSelectionKey(AIFeature feature) {
    return featureKey(feature, ".modelSelection");
}

// A choice with an unknown provider makes from_json throw. The callers count on getting nothing
// for it here, so that they move on to the older key or the default.
std::optional<AIModelSelection> AppSettings::decodedSelection(const std::string& key) {
    return loadEncoded<AIModelSelection>(key);
}

// An empty model name counts as no choice, so the callers go on to their next fallback.
std::optional<AIModelSelection> AppSettings::legacyInference(const std::string& key) {
    auto text = defaults_.string(key);
    if (!text || text->empty()) return std::nullopt;
    return inferLegacyAIModelSelection(*text);
}

// Guesses the provider from the shape of the name and always gives a result, with the provider
// left empty when the name does not settle it, as for "llama3.2".
std::optional<AIModelSelection> AppSettings::inferLegacyAIModelSelection(const std::string& modelId) const {
    AIModelSelection out{std::nullopt, modelId};
    auto startsWith = [&](std::string_view p) { return modelId.starts_with(p); };
    // The order of the tests decides overlaps: "claude-x/y" is anthropic by its prefix although it
    // has a slash, while "openai/gpt-4.1" has no known prefix and goes to githubModels.
    if (startsWith("claude-"))
        out.providerType = AIProviderType::anthropic;
    else if (startsWith("gemini-"))
        out.providerType = AIProviderType::gemini;
    else if (modelId.find('/') != std::string::npos)
        out.providerType = AIProviderType::githubModels;
    else if (startsWith("gpt-") || startsWith("o1") || startsWith("o3") || startsWith("o4")) {
        // Two providers can serve these names, so the choice is made only when exactly one is
        // enabled. With both or neither, it is left for reconcileAIModelSelections.
        if (openaiEnabled_ != codexEnabled_)
            out.providerType = openaiEnabled_ ? AIProviderType::openai : AIProviderType::codex;
    }
    return out;
}

// Falls from the encoded choice to the older model name to a fixed default. It only reads: neither
// fallback is written to the file.
AIModelSelection AppSettings::aiGlobalModelSelection() {
    if (auto s = decodedSelection(Key::globalModelSelection)) return *s;
    if (auto s = legacyInference(Key::globalModel)) return *s;
    return AIModelSelection{AIProviderType::anthropic, "claude-sonnet-4-6"};
}

// The feature's own encoded choice comes first, then its own older name, and only then the global
// choice. A feature without either follows the global one as it changes.
AIModelSelection AppSettings::aiFeatureModelSelection(AIFeature feature) {
    if (auto s = decodedSelection(aiFeatureModelSelectionKey(feature))) return *s;
    if (auto s = legacyInference(featureKey(feature, ".model"))) return *s;
    return aiGlobalModelSelection();
}

std::string AppSettings::aiFeatureLanguage(AIFeature feature) {
    // Any stored text is taken, an empty one too; only an absent key falls back to the general
    // language.
    if (auto text = defaults_.string(featureKey(feature, ".language"))) return *text;
    return aiLanguage_;
}

void AppSettings::setAIFeatureLanguage(const std::string& language, AIFeature feature) {
    // No member mirrors the language of a feature, so the file is written directly and
    // aiFeatureLanguage reads it back from there.
    defaults_.set(JSONValue(language), featureKey(feature, ".language"));
}

// Not subject to isLoading_, unlike the setters, which is what allows migration to write while
// settings are being loaded.
void AppSettings::saveSelection(const AIModelSelection& selection, const std::string& key) {
    saveEncoded(selection, key);
}

// Turns older model names into encoded choices, but only where no readable one exists. The older
// keys stay in place, and on the next launch the new key is found and left alone.
void AppSettings::migrateLegacyAIModelSelectionsIfNeeded() {
    if (!decodedSelection(Key::globalModelSelection))
        if (auto s = legacyInference(Key::globalModel)) saveSelection(*s, Key::globalModelSelection);
    for (auto feature : kAllAIFeatures) {
        // A feature with no older name gets nothing written, so it goes on following the global
        // choice.
        auto key = aiFeatureModelSelectionKey(feature);
        if (!decodedSelection(key))
            if (auto s = legacyInference(featureKey(feature, ".model"))) saveSelection(*s, key);
    }
}

// Fills in a missing provider from the models on offer. An empty result means there is nothing to
// change: either a provider is already set, or the name is not offered exactly once.
std::optional<AIModelSelection> AppSettings::reconcile(const AIModelSelection& selection,
                                                       const std::vector<AIModel>& available) {
    if (selection.providerType) return std::nullopt;
    const AIModel* found = nullptr;
    int count = 0;
    for (const auto& model : available) {
        if (model.id == selection.modelId) {
            found = &model;
            ++count;
        }
    }
    // With "gpt-4o" offered by both openai and codex the count is 2 and the choice stays open. A
    // name that is not offered at all gives 0 and is kept too.
    if (count != 1) return std::nullopt;
    return AIModelSelection{found->providerType, found->id};
}

void AppSettings::reconcileAIModelSelections(const std::vector<AIModel>& available) {
    // The global choice is settled first, so the features that follow it see the resolved value in
    // the loop below.
    auto global = aiGlobalModelSelection();
    if (auto resolved = reconcile(global, available); resolved && *resolved != global) {
        announceChange();
        saveSelection(*resolved, Key::globalModelSelection);
    }
    for (auto feature : kAllAIFeatures) {
        auto key = aiFeatureModelSelectionKey(feature);
        std::optional<AIModelSelection> applies = decodedSelection(key);
        if (!applies) applies = legacyInference(featureKey(feature, ".model"));
        // For a feature without its own choice the global one stands in. By now it either has a
        // provider, or the same list has already failed to resolve it, so such a feature gets no
        // entry of its own.
        if (!applies) applies = decodedSelection(Key::globalModelSelection);
        if (!applies) applies = legacyInference(Key::globalModel);
        if (!applies || applies->providerType) continue;
        // Saved under the feature's own key. A choice that came from the older name thereby gains
        // an encoded entry, while the older key stays.
        if (auto resolved = reconcile(*applies, available)) {
            announceChange();
            saveSelection(*resolved, key);
        }
    }
}

} // namespace orvane
