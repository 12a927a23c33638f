/*
 * Keeps the application's settings in memory and declares how they are read, changed, saved and
 * reloaded. A read returns the member directly, while a change goes through an out-of-line setter,
 * so a new value should pass through its setter and not be put straight into the member.
 * Structured values pass through the encode and decode templates at the end, which convert between
 * C++ types and JSON and leave the file access to non-template helpers. The git, notes and web
 * browser settings are separate objects owned here and handed out by reference. Services outside
 * the model are reached through replaceable function hooks.
 */
#pragma once

#include "foundation/AIModelSelection.h"
#include "foundation/AttentionKind.h"
#include "foundation/ExternalEditor.h"
#include "foundation/SettingsChangeAnnouncer.h"
#include "foundation/SettingsEnums.h"
#include "foundation/ThemeSettingsTypes.h"
#include "foundation/OrvaneKeyCombo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Declarations are enough here because the header only holds pointers and references to these
// classes. A source file that calls their members needs their full headers.
class OrvaneConfigFile;
class GitSettings;
class NotesSettings;
class WebBrowserSettings;

// What the settings model reaches outside itself. The defaults talk to the real services; a
// subsystem that is not there yet leaves its hook doing nothing.
struct AppSettingsServices {
    // Calling an empty std::function throws std::bad_function_call, so a hook without a real
    // service needs a callable that does nothing, unless its caller tests it first.
    std::function<bool()> systemUsesDarkAppearance;
    // Activates an installed file-icon pack, or none.
    std::function<void(const std::optional<std::string>&)> activateIconPack;
    // The colours of a named terminal theme, once the theme data is loaded; none when unknown.
    std::function<std::optional<TerminalThemeColors>(const std::string&)> terminalPresetColors;
    std::function<void(const std::string&)> trackAnalytics;
    // An empty optional is distinct from a stored empty string, so a caller can tell "no secret"
    // from "blank secret".
    std::function<std::optional<std::string>(const std::string& service)> loadSecret;
    // The value comes first and the service second. Both are strings, so swapped arguments still
    // compile and would use the secret itself as the service name.
    std::function<bool(const std::string& value, const std::string& service)> saveSecret;

    static AppSettingsServices platform();
};

// The application's one observable settings model. Every property lives under its own key of
// the configuration file and is written as soon as it changes; observers hear of each change
// before it happens. Read and assigned on the main thread.
class AppSettings : public SettingsChangeAnnouncer {
public:
    static AppSettings& shared();
    // Later hooks replace the defaults of shared() before its first use (subsystems that start later).
    static AppSettingsServices& sharedServices();

    // The file is held by reference and must outlive the model. The services are taken by value,
    // so each model has its own set, and replacing a hook in the caller's struct afterwards does
    // not reach a model already built.
    AppSettings(OrvaneConfigFile& defaults, AppSettingsServices services);
    // Must be defined where GitSettings, NotesSettings and WebBrowserSettings are complete types,
    // because destroying the unique_ptr members deletes those objects. An inline default here
    // would fail to compile in files that see only the forward declarations.
    ~AppSettings();
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // The seven notifications that announce changes whose effect lies outside the views.
    static constexpr const char* terminalThemeDidChange = "orvane.terminalThemeDidChange";
    static constexpr const char* previewThemeDidChange = "orvane.previewThemeDidChange";
    static constexpr const char* globalHotKeyDidChange = "orvane.globalHotKeyDidChange";
    static constexpr const char* webBrowserUserAgentDidChange = "orvane.webBrowserUserAgentDidChange";
    static constexpr const char* webBrowserAppearanceDidChange = "orvane.webBrowserAppearanceDidChange";
    static constexpr const char* webBrowserContentBlockerDidChange =
        "orvane.webBrowserContentBlockerDidChange";
    static constexpr const char* webBrowserNotificationsDidChange = "orvane.webBrowserNotificationsDidChange";

    static constexpr const char* aiderApiKeyService = "orvane.bots.aiderApiKey";

// For example, (bool, showClaude, ShowClaude) yields showClaude(), which returns showClaude_, and
// declares setShowClaude(bool). A new setting therefore needs three things: a line here, a member
// with the trailing underscore, and a setter definition elsewhere. The getter returns a reference,
// so copy the result if the old value is needed after a set. A type with a comma outside
// parentheses, such as a two-argument template, would be split into extra macro arguments and
// needs an alias first.
#define ORVANE_SETTING(Type, name, Name)                                                                     \
    const Type& name() const {                                                                               \
        return name##_;                                                                                      \
    }                                                                                                        \
    void set##Name(Type value);

    // Appearance and workspace
    ORVANE_SETTING(AppAppearanceMode, appearanceMode, AppearanceMode)
    ORVANE_SETTING(bool, groupColorPatterns, GroupColorPatterns)
    ORVANE_SETTING(bool, spaceColorPatterns, SpaceColorPatterns)
    ORVANE_SETTING(std::optional<std::string>, activeFileIconPackID, ActiveFileIconPackID)
    ORVANE_SETTING(bool, showPaneStatusBar, ShowPaneStatusBar)
    // Terminal
    ORVANE_SETTING(ThemeSelection, terminalThemeSelection, TerminalThemeSelection)
    ORVANE_SETTING(TerminalThemeColors, terminalThemeColors, TerminalThemeColors)
    ORVANE_SETTING(TerminalFontConfig, terminalFont, TerminalFont)
    ORVANE_SETTING(std::int64_t, terminalScrollbackLimit, TerminalScrollbackLimit)
    ORVANE_SETTING(TerminalLinkBehavior, terminalLinkBehavior, TerminalLinkBehavior)
    ORVANE_SETTING(TerminalEngine, terminalEngine, TerminalEngine)
    ORVANE_SETTING(bool, enableBellSound, EnableBellSound)
    // File preview and editor
    ORVANE_SETTING(ThemeSelection, previewThemeSelection, PreviewThemeSelection)
    ORVANE_SETTING(PreviewThemeColors, previewThemeColors, PreviewThemeColors)
    ORVANE_SETTING(PreviewFontConfig, previewFont, PreviewFont)
    ORVANE_SETTING(bool, previewMinimap, PreviewMinimap)
    ORVANE_SETTING(bool, previewLineNumbers, PreviewLineNumbers)
    ORVANE_SETTING(bool, previewWordWrap, PreviewWordWrap)
    ORVANE_SETTING(bool, previewMarkdownRendered, PreviewMarkdownRendered)
    ORVANE_SETTING(bool, previewOpenOnSingleClick, PreviewOpenOnSingleClick)
    ORVANE_SETTING(bool, builtInEditorEnabled, BuiltInEditorEnabled)
    ORVANE_SETTING(DefaultPreviewMode, defaultPreviewMode, DefaultPreviewMode)
    ORVANE_SETTING(bool, autoSaveEnabled, AutoSaveEnabled)
    ORVANE_SETTING(std::optional<ExternalEditor>, selectedEditor, SelectedEditor)
    ORVANE_SETTING(std::vector<ExternalEditor>, customEditors, CustomEditors)
    // Agent notifications
    ORVANE_SETTING(bool, showNotificationBubble, ShowNotificationBubble)
    ORVANE_SETTING(std::string, soundWaiting, SoundWaiting)
    ORVANE_SETTING(std::string, soundFinished, SoundFinished)
    ORVANE_SETTING(std::string, soundOther, SoundOther)
    // Windows, quitting, the global hot key and prompts
    ORVANE_SETTING(bool, confirmBeforeQuit, ConfirmBeforeQuit)
    ORVANE_SETTING(bool, confirmBeforeClosingWindow, ConfirmBeforeClosingWindow)
    ORVANE_SETTING(bool, globalHotKeyEnabled, GlobalHotKeyEnabled)
    ORVANE_SETTING(OrvaneKeyCombo, globalHotKeyCombo, GlobalHotKeyCombo)
    ORVANE_SETTING(bool, didPromptExcalidrawDefault, DidPromptExcalidrawDefault)
    // Agents in the toolbar, and the Aider agent
    ORVANE_SETTING(bool, showClaude, ShowClaude)
    ORVANE_SETTING(bool, showCodex, ShowCodex)
    ORVANE_SETTING(bool, showGemini, ShowGemini)
    ORVANE_SETTING(bool, showAider, ShowAider)
    ORVANE_SETTING(bool, showGhCopilot, ShowGhCopilot)
    ORVANE_SETTING(bool, showAntigravity, ShowAntigravity)
    ORVANE_SETTING(bool, showOpenCode, ShowOpenCode)
    ORVANE_SETTING(std::string, aiderModel, AiderModel)
    ORVANE_SETTING(std::string, aiderApiKey, AiderApiKey)
    // AI providers and features
    ORVANE_SETTING(bool, anthropicEnabled, AnthropicEnabled)
    ORVANE_SETTING(bool, openaiEnabled, OpenaiEnabled)
    ORVANE_SETTING(bool, codexEnabled, CodexEnabled)
    ORVANE_SETTING(bool, geminiEnabled, GeminiEnabled)
    ORVANE_SETTING(bool, githubModelsEnabled, GithubModelsEnabled)
    ORVANE_SETTING(bool, ollamaEnabled, OllamaEnabled)
    ORVANE_SETTING(std::string, ollamaBaseURL, OllamaBaseURL)
    ORVANE_SETTING(bool, aiUseSameModel, AiUseSameModel)
    ORVANE_SETTING(bool, aiExplainCode, AiExplainCode)
    ORVANE_SETTING(bool, aiDiffSummary, AiDiffSummary)
    ORVANE_SETTING(bool, aiCommitMessage, AiCommitMessage)
    ORVANE_SETTING(bool, aiPRDescription, AiPRDescription)
    ORVANE_SETTING(bool, aiPRReview, AiPRReview)
    ORVANE_SETTING(bool, aiTerminalAnalysis, AiTerminalAnalysis)
    ORVANE_SETTING(bool, aiCommandAssistant, AiCommandAssistant)
    ORVANE_SETTING(bool, aiPageSummary, AiPageSummary)
    ORVANE_SETTING(std::string, aiLanguage, AiLanguage)
#undef ORVANE_SETTING

    const std::string& attentionSound(AttentionKind kind) const;
    static bool systemUsesDarkAppearance();
    bool isLoading() const {
        return isLoading_;
    }

    // The settings objects of the git panel, notes and web browser; their changes are announced as
    // the model's own.
    GitSettings& git() const {
        // The pointer is dereferenced without a test, so it must be filled before anyone calls
        // this. The method is const yet returns a mutable reference, so holding a const
        // AppSettings does not stop a caller from changing these nested settings. The same holds
        // for the next two accessors.
        return *git_;
    }
    NotesSettings& notes() const {
        return *notes_;
    }
    WebBrowserSettings& webBrowser() const {
        return *webBrowser_;
    }
    bool enableNotes() const;
    void forwardChanges(SettingsChangeAnnouncer& settingsObject);

    // Themes
    void applyTerminalPreset(const std::string& name);
    // Re-reads one key changed from outside (the socket's config methods) when it is one of this
    // model's own, and runs its effects; false for any other key.
    bool reapply(const std::string& key);

    // External editors
    std::vector<ExternalEditor> allAvailableEditors() const;
    void addCustomEditor(const std::string& name, const std::string& bundleIdentifier);
    // Only the identifier is given, so two custom editors sharing one identifier cannot be told
    // apart here, whatever their names.
    void removeCustomEditor(const std::string& bundleIdentifier);

    // AI model choices, kept under keys of their own
    AIModelSelection aiGlobalModelSelection();
    AIModelSelection aiFeatureModelSelection(AIFeature feature);
    static std::string aiFeatureModelSelectionKey(AIFeature feature);
    std::string aiFeatureLanguage(AIFeature feature);
    void setAIFeatureLanguage(const std::string& language, AIFeature feature);
    std::optional<AIModelSelection> inferLegacyAIModelSelection(const std::string& modelId) const;
    void reconcileAIModelSelections(const std::vector<AIModel>& available);
    // Static, so it has no model of its own to read: the selection and the list of available
    // models must both be handed in.
    static std::optional<AIModelSelection> reconcile(const AIModelSelection& selection,
                                                     const std::vector<AIModel>& available);

    // Encoded values: compact JSON bytes, which the file keeps as the JSON itself.
    template <typename T> void saveEncoded(const T& value, const std::string& key);
    template <typename T> std::optional<T> loadEncoded(const std::string& key);

private:
    // True when a key was given and is one of this model's own.
    bool loadSavedSettings(const std::string* only = nullptr);
    void migrateLegacyAIModelSelectionsIfNeeded();
    void trackThemeChangedThrottled();
    // Takes a plain pointer to the name. The notification constants above suit it because string
    // literals live for the whole program.
    void post(const char* name);
    // The bool and text versions have different names for good reason: a string literal converts
    // to bool in preference to std::string, so a shared overloaded name would store literal text
    // as true.
    void storeBool(bool value, const char* key);
    void storeText(const std::string& value, const char* key);
    // This helper and its loading counterpart work on JSONValue alone. The templates can therefore
    // stay in the header without needing the full definition of OrvaneConfigFile.
    void saveEncodedJSON(const JSONValue& value, const std::string& key);
    std::optional<JSONValue> loadEncodedJSON(const std::string& key);
    std::optional<AIModelSelection> decodedSelection(const std::string& key);
    std::optional<AIModelSelection> legacyInference(const std::string& key);
    void saveSelection(const AIModelSelection& selection, const std::string& key);

    OrvaneConfigFile& defaults_;
    AppSettingsServices services_;
    bool isLoading_ = false;
    bool themeChangedTrackPending_ = false;
    // A deferred callback can hold a weak_ptr to this flag and check it before touching the model,
    // since the flag expires with its last owner. Capturing a shared_ptr instead would keep the
    // flag alive after the model is gone and defeat the check.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<WebBrowserSettings> webBrowser_;
    std::unique_ptr<NotesSettings> notes_;
    std::unique_ptr<GitSettings> git_;
    // The raw pointers do not own their objects. Members are destroyed in reverse order of
    // declaration, so this list goes before the three settings objects above it; keep it below
    // them.
    std::vector<std::pair<SettingsChangeAnnouncer*, Token>> subSettingsCancellables_;

    // The initializers from here on are the values a property has until something is loaded or
    // assigned, so changing one changes what users without a saved value get.
    AppAppearanceMode appearanceMode_ = AppAppearanceMode::system;
    bool groupColorPatterns_ = true;
    bool spaceColorPatterns_ = true;
    // Empty means no pack, the same convention the activateIconPack hook uses.
    std::optional<std::string> activeFileIconPackID_;
    bool showPaneStatusBar_ = false;
    ThemeSelection terminalThemeSelection_;
    TerminalThemeColors terminalThemeColors_;
    TerminalFontConfig terminalFont_;
    std::int64_t terminalScrollbackLimit_ = 10'000'000;
    TerminalLinkBehavior terminalLinkBehavior_ = TerminalLinkBehavior::ask;
    TerminalEngine terminalEngine_ = TerminalEngine::ghostty;
    bool enableBellSound_ = true;
    ThemeSelection previewThemeSelection_;
    PreviewThemeColors previewThemeColors_;
    PreviewFontConfig previewFont_;
    bool previewMinimap_ = true;
    bool previewLineNumbers_ = true;
    bool previewWordWrap_ = false;
    bool previewMarkdownRendered_ = false;
    bool previewOpenOnSingleClick_ = false;
    bool builtInEditorEnabled_ = false;
    DefaultPreviewMode defaultPreviewMode_ = DefaultPreviewMode::preview;
    bool autoSaveEnabled_ = true;
    // Holds its own copy of an editor, not a link into customEditors_. Changing or removing an
    // entry in that list does not by itself alter this value.
    std::optional<ExternalEditor> selectedEditor_;
    std::vector<ExternalEditor> customEditors_;
    bool showNotificationBubble_ = true;
    // attentionSound returns a reference, so it has to refer to a string that outlives the call,
    // as these three members do.
    std::string soundWaiting_ = "Funk";
    std::string soundFinished_ = "Glass";
    std::string soundOther_ = "Pop";
    bool confirmBeforeQuit_ = true;
    bool confirmBeforeClosingWindow_ = true;
    bool globalHotKeyEnabled_ = false;
    OrvaneKeyCombo globalHotKeyCombo_;
    bool didPromptExcalidrawDefault_ = false;
    bool showClaude_ = true;
    bool showCodex_ = true;
    bool showGemini_ = true;
    bool showAider_ = true;
    bool showGhCopilot_ = true;
    bool showAntigravity_ = true;
    bool showOpenCode_ = true;
    std::string aiderModel_ = "sonnet";
    std::string aiderApiKey_;
    // Each provider starts switched off, while the feature switches further down start on. A
    // feature flag being true therefore does not imply that a provider is enabled.
    bool anthropicEnabled_ = false;
    bool openaiEnabled_ = false;
    bool codexEnabled_ = false;
    bool geminiEnabled_ = false;
    bool githubModelsEnabled_ = false;
    bool ollamaEnabled_ = false;
    // Ollama's usual local port. There is no trailing slash, so a path appended to it must begin
    // with one.
    std::string ollamaBaseURL_ = "http://localhost:11434";
    bool aiUseSameModel_ = true;
    bool aiExplainCode_ = true;
    bool aiDiffSummary_ = true;
    bool aiCommitMessage_ = true;
    bool aiPRDescription_ = true;
    bool aiPRReview_ = true;
    bool aiTerminalAnalysis_ = true;
    bool aiCommandAssistant_ = true;
    bool aiPageSummary_ = true;
    // A language name spelled out, not a code such as "en"; code that compares or replaces it has
    // to use the same form.
    std::string aiLanguage_ = "English";
};

// Converts into a local JSONValue first, so a failed conversion never reaches the file and
// whatever was stored under the key stays as it was.
template <typename T> void AppSettings::saveEncoded(const T& value, const std::string& key) {
    JSONValue j;
    try {
        j = value;
    } catch (const JSONValue::exception&) {
        // The failure is not reported: the method returns nothing, so a caller cannot learn that
        // the value was not saved. Exceptions of other types still pass through to the caller.
        return;
    }
    saveEncodedJSON(j, key);
}

// An absent value and one whose JSON does not fit T both come back as an empty optional. A caller
// can fall back to its default in either case but cannot tell which one happened.
template <typename T> std::optional<T> AppSettings::loadEncoded(const std::string& key) {
    auto j = loadEncodedJSON(key);
    if (!j) return std::nullopt;
    try {
        return j->template get<T>();
    } catch (const JSONValue::exception&) {
        return std::nullopt;
    }
}

} // namespace orvane
