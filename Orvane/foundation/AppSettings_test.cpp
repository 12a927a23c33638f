/*
 * Checks the settings model against real files in a temporary folder, with its outside effects
 * replaced by hooks that write into a recorder. Most tests write a configuration file, build the
 * model over it, change something, and then look at the file, the posted notifications, the
 * observers' calls and the recorder. The file has to be written before the model is built, because
 * the model loads its values at construction and treats a missing file as a first start. Two
 * tables list the keys, one for values in the configuration file and one for values in the user
 * defaults, and a loop over each checks the default, the stored form and the value read back. The
 * other tests cover what a table row cannot express, such as fallbacks for unreadable values,
 * moved or renamed values, merged analytics events and changes made from outside.
 */
#include "foundation/AppSettings.h"

#include "browser/WebBrowserSettings.h"
#include "foundation/FoundationTestSupport.h"
#include "foundation/OrvaneConfigFile.h"
#include "git/GitSettings.h"
#include "notes/NotesSettings.h"
#include "platform/MainLoopTestHelper.h"
#include "platform/OrvaneNotificationCenter.h"
#include "platform/OrvaneUserDefaults.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

using namespace orvane;
using orvane::testing::TempFolder;

namespace {

// What the model did outside itself, as its hooks saw it.
struct Recorder {
    // Starts as a light system, which is why the key table expects the light themes as defaults. A
    // test that wants dark defaults must set this before it builds the model.
    bool dark = false;
    // One entry per activation, in order. An empty optional records that the active pack was
    // cleared, which is different from no call at all.
    std::vector<std::optional<std::string>> activated;
    std::vector<std::string> events;
    std::map<std::string, std::string> secrets;
    // Presets offered to the model, by name. It starts empty, so a test must put a theme here
    // before the hook can find it.
    std::map<std::string, TerminalThemeColors> themes;
};

// Builds hooks that all capture the recorder by reference, so the recorder must outlive every
// model made from them. The hooks read it at call time: a theme or an appearance changed after
// this call is still seen.
AppSettingsServices servicesFor(Recorder& r) {
    AppSettingsServices s;
    s.systemUsesDarkAppearance = [&r] { return r.dark; };
    s.activateIconPack = [&r](const std::optional<std::string>& id) { r.activated.push_back(id); };
    // An unknown name gives an empty optional, which lets a test see how the model treats a preset
    // that does not exist.
    s.terminalPresetColors = [&r](const std::string& name) -> std::optional<TerminalThemeColors> {
        auto it = r.themes.find(name);
        if (it == r.themes.end()) return std::nullopt;
        return it->second;
    };
    s.trackAnalytics = [&r](const std::string& e) { r.events.push_back(e); };
    s.loadSecret = [&r](const std::string& service) -> std::optional<std::string> {
        auto it = r.secrets.find(service);
        if (it == r.secrets.end()) return std::nullopt;
        return it->second;
    };
    // The value comes first and the service name second. Success is reported each time, and
    // loadSecret then finds the value under the same service name.
    s.saveSecret = [&r](const std::string& value, const std::string& service) {
        r.secrets[service] = value;
        return true;
    };
    return s;
}

// Counts every application notification by name while alive.
struct PostedNames {
    std::vector<std::string> names;
    // The callback captures this, so an object of this type must stay where it was created. The
    // list is declared before the observation, so it exists before the first callback and is
    // destroyed after the observation has ended.
    OrvaneObservation observation{"", [this](const OrvaneNotification& n) { names.push_back(n.name); }};
    int count(const std::string& name) const {
        return static_cast<int>(std::count(names.begin(), names.end(), name));
    }
};

// Gives each test its own folder, user defaults and recorder. Members are destroyed in reverse
// order, so the configuration file goes before the recorder, the user defaults and the folder it
// was built on. Models are held by the tests themselves and end before the fixture does.
struct SettingsFixture : ::testing::Test {
    TempFolder dir;
    OrvaneUserDefaults userDefaults{dir / "defaults.json"};
    Recorder recorder;
    std::unique_ptr<OrvaneConfigFile> config;

    // Replaces the whole file. The stream is a temporary, so it is flushed and closed by the end
    // of the statement and the next open sees the full text. A configuration object that is
    // already open has to be reset before makeSettings will read the new contents.
    void writeConfig(const JSONValue& j) { std::ofstream(dir / "config.json") << j.dump(); }
    OrvaneConfigFile& openConfig() {
        config = std::make_unique<OrvaneConfigFile>(dir / "config.json", userDefaults);
        return *config;
    }
    // Opens the configuration on first use and keeps using the same object afterwards. Call
    // writeConfig before this, or the model starts without a file and makes its first-start
    // choices.
    std::unique_ptr<AppSettings> makeSettings() {
        if (!config) openConfig();
        return std::make_unique<AppSettings>(*config, servicesFor(recorder));
    }
    // A new model over what the first one stored, as at the next launch.
    std::unique_ptr<AppSettings> relaunch() {
        // Pending values have to reach the disk before the object is dropped. With the pointer
        // reset, makeSettings opens the file afresh, so what the new model returns can only come
        // from the disk.
        config->synchronize();
        config.reset();
        return makeSettings();
    }
};

// Puts the three parts into one list in the order key code, modifiers, label. A test can then
// compare a whole combination with a literal such as 49, 0, "Space", and a failure prints all
// three.
JSONValue toJSON(const OrvaneKeyCombo& c) {
    return {c.keyCode, c.modifiers, c.keyLabel};
}

// One row per property: its key, the stored form of its default, and a value to store and read back.
struct Row {
    // A row is only useful if its sample differs from its default. Otherwise reading the sample
    // back would prove nothing, since a value that was never stored would give the same answer.
    const char* key;
    JSONValue defaultValue;
    JSONValue sample;
    std::function<JSONValue(AppSettings&)> get;
    std::function<void(AppSettings&, const JSONValue&)> set;
};

// The property is named twice, as name and Name, because the preprocessor can join tokens but
// cannot change the case of a letter. The sample is the negated default, so a row with default
// true stores false.
#define BOOL_ROW(key, def, name, Name)                                                                       \
    Row {                                                                                                    \
        key, def, !(def), [](AppSettings& s) { return JSONValue(s.name()); },                                \
            [](AppSettings& s, const JSONValue& v) { s.set##Name(v.get<bool>()); }                           \
    }
// For plain string properties, which are stored as the text itself.
#define TEXT_ROW(key, def, sample, name, Name)                                                               \
    Row {                                                                                                    \
        key, def, sample, [](AppSettings& s) { return JSONValue(s.name()); },                                \
            [](AppSettings& s, const JSONValue& v) { s.set##Name(v.get<std::string>()); }                    \
    }
// Compares enum values by their raw text, so the row also fixes the spelling in the file. The
// setter dereferences the result of fromRaw, so the sample must be a raw name that the enum type
// knows.
#define ENUM_ROW(key, def, sample, name, Name, Type)                                                         \
    Row {                                                                                                    \
        key, def, sample, [](AppSettings& s) { return JSONValue(std::string(toRaw(s.name()))); },            \
            [](AppSettings& s, const JSONValue& v) { s.set##Name(*fromRaw<Type>(v.get<std::string>())); }    \
    }
// For values with a JSON form of their own, such as fonts, colours and theme selections. The type
// needs conversions both to and from JSON. A literal containing commas inside braces must be
// wrapped in parentheses, or the preprocessor splits it into several macro arguments.
#define CODED_ROW(key, def, sample, name, Name, Type)                                                        \
    Row {                                                                                                    \
        key, def, sample, [](AppSettings& s) { return JSONValue(s.name()); },                                \
            [](AppSettings& s, const JSONValue& v) { s.set##Name(v.get<Type>()); }                           \
    }

// Lists the keys that follow the common pattern of one key, one getter and one setter. Optional
// values, the hot key combination spread over three keys and the secret do not fit it and are
// checked in a separate test. A new property of the common kind needs one row here to get its
// default, stored form and reload checked.
std::vector<Row> keyTable() {
    // The light themes are the expected defaults because the recorder reports a light system
    // unless a test changes it. The dark ones serve as samples that are sure to differ.
    const JSONValue lightTerminal = TerminalThemeColors::defaultLight();
    const JSONValue lightPreview = PreviewThemeColors::defaultLight();
    JSONValue otherTerminal = TerminalThemeColors::defaultDark();
    JSONValue otherPreview = PreviewThemeColors::defaultDark();
    // Rows are applied in order to one model, so an earlier sample is still in force when a later
    // default is checked. Storing a theme selection must therefore leave the colours alone, since
    // the colours row that follows still expects the light default. The terminal selection's
    // sample is custom because a custom selection keeps the stored colours at the next load.
    return {
        ENUM_ROW("orvane.appearance.mode", "system", "dark", appearanceMode, AppearanceMode,
                 AppAppearanceMode),
        BOOL_ROW("orvane.appearance.groupColorPatterns", true, groupColorPatterns, GroupColorPatterns),
        BOOL_ROW("orvane.appearance.spaceColorPatterns", true, spaceColorPatterns, SpaceColorPatterns),
        BOOL_ROW("orvane.showPaneStatusBar", false, showPaneStatusBar, ShowPaneStatusBar),
        CODED_ROW("orvane.terminal.theme.selection", (JSONValue{{"preset", {{"name", "Atom One Light"}}}}),
                  (JSONValue{{"custom", JSONValue::object()}}), terminalThemeSelection,
                  TerminalThemeSelection, ThemeSelection),
        CODED_ROW("orvane.terminal.theme.colors", lightTerminal, otherTerminal, terminalThemeColors,
                  TerminalThemeColors, TerminalThemeColors),
        CODED_ROW("orvane.terminal.font", (JSONValue{{"family", "JetBrains Mono"}, {"size", 12}}),
                  (JSONValue{{"family", "Fira Code"}, {"size", 15}}), terminalFont, TerminalFont,
                  TerminalFontConfig),
        Row{"orvane.terminal.scrollbackLimit", 10000000, 2500,
            [](AppSettings& s) { return JSONValue(s.terminalScrollbackLimit()); },
            [](AppSettings& s, const JSONValue& v) { s.setTerminalScrollbackLimit(v.get<std::int64_t>()); }},
        ENUM_ROW("orvane.terminal.linkBehavior", "ask", "orvaneSplit", terminalLinkBehavior,
                 TerminalLinkBehavior, TerminalLinkBehavior),
        ENUM_ROW("orvane.terminal.engine", "ghostty", "canvas", terminalEngine, TerminalEngine,
                 TerminalEngine),
        BOOL_ROW("orvane.enableBellSound", true, enableBellSound, EnableBellSound),
        CODED_ROW("orvane.preview.theme.selection", (JSONValue{{"preset", {{"name", "Atom One Light"}}}}),
                  (JSONValue{{"preset", {{"name", "Dracula"}}}}), previewThemeSelection,
                  PreviewThemeSelection, ThemeSelection),
        CODED_ROW("orvane.preview.theme.colors", lightPreview, otherPreview, previewThemeColors,
                  PreviewThemeColors, PreviewThemeColors),
        CODED_ROW("orvane.preview.font", (JSONValue{{"family", "JetBrains Mono"}, {"size", 13}}),
                  (JSONValue{{"family", "Hack"}, {"size", 9}}), previewFont, PreviewFont, PreviewFontConfig),
        BOOL_ROW("orvane.preview.minimap", true, previewMinimap, PreviewMinimap),
        BOOL_ROW("orvane.preview.lineNumbers", true, previewLineNumbers, PreviewLineNumbers),
        BOOL_ROW("orvane.preview.wordWrap", false, previewWordWrap, PreviewWordWrap),
        BOOL_ROW("orvane.preview.markdownRendered", false, previewMarkdownRendered, PreviewMarkdownRendered),
        BOOL_ROW("orvane.preview.openOnSingleClick", false, previewOpenOnSingleClick,
                 PreviewOpenOnSingleClick),
        BOOL_ROW("orvane.editor.builtInEnabled", false, builtInEditorEnabled, BuiltInEditorEnabled),
        ENUM_ROW("orvane.editor.defaultPreviewMode", "preview", "edit", defaultPreviewMode,
                 DefaultPreviewMode, DefaultPreviewMode),
        BOOL_ROW("orvane.editor.autoSaveEnabled", true, autoSaveEnabled, AutoSaveEnabled),
        CODED_ROW("orvane.external.customEditors", JSONValue::array(),
                  (JSONValue::array(
                      {{{"name", "Mine"}, {"bundleIdentifier", "mine.desktop"}, {"isCustom", true}}})),
                  customEditors, CustomEditors, std::vector<ExternalEditor>),
        BOOL_ROW("orvane.notifications.showBubble", true, showNotificationBubble, ShowNotificationBubble),
        TEXT_ROW("orvane.notifications.sound.waiting", "Funk", "Ping", soundWaiting, SoundWaiting),
        TEXT_ROW("orvane.notifications.sound.finished", "Glass", "Ping", soundFinished, SoundFinished),
        TEXT_ROW("orvane.notifications.sound.other", "Pop", "Ping", soundOther, SoundOther),
        BOOL_ROW("orvane.quit.confirm", true, confirmBeforeQuit, ConfirmBeforeQuit),
        BOOL_ROW("orvane.window.confirmClose", true, confirmBeforeClosingWindow, ConfirmBeforeClosingWindow),
        BOOL_ROW("orvane.hotkey.enabled", false, globalHotKeyEnabled, GlobalHotKeyEnabled),
        BOOL_ROW("orvane.canvas.didPromptDefault", false, didPromptExcalidrawDefault,
                 DidPromptExcalidrawDefault),
        BOOL_ROW("orvane.bots.showClaude", true, showClaude, ShowClaude),
        BOOL_ROW("orvane.bots.showCodex", true, showCodex, ShowCodex),
        BOOL_ROW("orvane.bots.showGemini", true, showGemini, ShowGemini),
        BOOL_ROW("orvane.bots.showAider", true, showAider, ShowAider),
        BOOL_ROW("orvane.bots.showGhCopilot", true, showGhCopilot, ShowGhCopilot),
        BOOL_ROW("orvane.bots.showAntigravity", true, showAntigravity, ShowAntigravity),
        BOOL_ROW("orvane.bots.showOpenCode", true, showOpenCode, ShowOpenCode),
        TEXT_ROW("orvane.bots.aiderModel", "sonnet", "opus", aiderModel, AiderModel),
        BOOL_ROW("orvane.ai.anthropicEnabled", false, anthropicEnabled, AnthropicEnabled),
        BOOL_ROW("orvane.ai.openaiEnabled", false, openaiEnabled, OpenaiEnabled),
        BOOL_ROW("orvane.ai.codexEnabled", false, codexEnabled, CodexEnabled),
        BOOL_ROW("orvane.ai.geminiEnabled", false, geminiEnabled, GeminiEnabled),
        BOOL_ROW("orvane.ai.githubModelsEnabled", false, githubModelsEnabled, GithubModelsEnabled),
        BOOL_ROW("orvane.ai.ollamaEnabled", false, ollamaEnabled, OllamaEnabled),
        TEXT_ROW("orvane.ai.ollamaBaseURL", "http://localhost:11434", "http://10.0.0.2:11434", ollamaBaseURL,
                 OllamaBaseURL),
        BOOL_ROW("orvane.ai.useSameModel", true, aiUseSameModel, AiUseSameModel),
        BOOL_ROW("orvane.ai.explainCode", true, aiExplainCode, AiExplainCode),
        BOOL_ROW("orvane.ai.diffSummary", true, aiDiffSummary, AiDiffSummary),
        BOOL_ROW("orvane.ai.commitMessage", true, aiCommitMessage, AiCommitMessage),
        BOOL_ROW("orvane.ai.prDescription", true, aiPRDescription, AiPRDescription),
        BOOL_ROW("orvane.ai.prReview", true, aiPRReview, AiPRReview),
        BOOL_ROW("orvane.ai.terminalAnalysis", true, aiTerminalAnalysis, AiTerminalAnalysis),
        BOOL_ROW("orvane.ai.commandAssistant", true, aiCommandAssistant, AiCommandAssistant),
        BOOL_ROW("orvane.ai.pageSummary", true, aiPageSummary, AiPageSummary),
        TEXT_ROW("orvane.ai.language", "English", "Deutsch", aiLanguage, AiLanguage),
    };
}

// The settings objects the model owns keep their values in the user defaults, not in the file.
struct SubRow {
    const char* key;
    JSONValue defaultValue;
    JSONValue sample;
    // Null means that changing the value must post nothing. Otherwise exactly this one
    // notification is expected.
    const char* notification;
    std::function<JSONValue(AppSettings&)> get;
    std::function<void(AppSettings&, const JSONValue&)> set;
};

// The object argument names the accessor on the model, such as git or webBrowser, and the value is
// read and written through the object it returns.
#define SUB_ROW(key, def, sample, notification, object, name, Name, Type)                                    \
    SubRow {                                                                                                 \
        key, def, sample, notification, [](AppSettings& s) { return JSONValue(s.object().name()); },         \
            [](AppSettings& s, const JSONValue& v) { s.object().set##Name(v.get<Type>()); }                  \
    }
// Works like SUB_ROW but goes through the raw text of the enum, so here too the sample must be a
// raw name the type knows.
#define SUB_ENUM_ROW(key, def, sample, notification, object, name, Name, Type)                               \
    SubRow {                                                                                                 \
        key, def, sample, notification,                                                                      \
            [](AppSettings& s) { return JSONValue(std::string(toRaw(s.object().name()))); },                 \
            [](AppSettings& s, const JSONValue& v) {                                                         \
                s.object().set##Name(*fromRaw<Type>(v.get<std::string>()));                                  \
            }                                                                                                \
    }

// Only some of the browser values carry a notification; git and notes rows have none. The homepage
// address sample has spaces at both ends on purpose: it must be stored and read back exactly as
// given, without trimming.
std::vector<SubRow> subSettingsKeyTable() {
    const JSONValue tags = NoteTagConfig::defaults();
    // The outer braces form the list passed to array and the inner ones form a single object, so
    // this is a list holding one tag. All four fields are given, since a tag with only an id and a
    // display name makes the stored list unreadable.
    const JSONValue oneTag = JSONValue::array(
        {{{"id", "perf"}, {"displayName", "Perf"}, {"icon", "gauge"}, {"colorHex", "#AF52DE"}}});
    return {
        SUB_ENUM_ROW("orvane.git.viewMode", "flat", "tree", nullptr, git, viewMode, ViewMode, GitViewMode),
        SUB_ENUM_ROW("orvane.git.diffDisplayMode", "popup", "preview", nullptr, git, diffDisplayMode,
                     DiffDisplayMode, GitDiffDisplayMode),
        SUB_ENUM_ROW("orvane.git.diffViewStyle", "split", "inline", nullptr, git, diffViewStyle,
                     DiffViewStyle, GitDiffViewStyle),
        SUB_ROW("orvane.enableNotes", true, false, nullptr, notes, enableNotes, EnableNotes, bool),
        SUB_ROW("orvane.showAddNoteButton", true, false, nullptr, notes, showAddNoteButton, ShowAddNoteButton,
                bool),
        SUB_ROW("orvane.noteTags", tags, oneTag, nullptr, notes, noteTags, NoteTags,
                std::vector<NoteTagConfig>),
        SUB_ENUM_ROW("orvane.webBrowser.homepage", "blank", "bookmarks", nullptr, webBrowser, homepage,
                     Homepage, WebBrowserHomepage),
        SUB_ROW("orvane.webBrowser.homepageURL", "", " example.org ", nullptr, webBrowser, homepageURL,
                HomepageURL, std::string),
        SUB_ENUM_ROW("orvane.webBrowser.userAgent", "safari", "safari_ipad",
                     AppSettings::webBrowserUserAgentDidChange, webBrowser, userAgent, UserAgent,
                     WebBrowserUserAgent),
        SUB_ENUM_ROW("orvane.webBrowser.appearance", "followApp", "dark",
                     AppSettings::webBrowserAppearanceDidChange, webBrowser, appearance, Appearance,
                     WebBrowserAppearance),
        SUB_ROW("orvane.webBrowser.contentBlockerEnabled", true, false,
                AppSettings::webBrowserContentBlockerDidChange, webBrowser, contentBlockerEnabled,
                ContentBlockerEnabled, bool),
        SUB_ENUM_ROW("orvane.webBrowser.searchEngine", "google", "duckduckgo", nullptr, webBrowser,
                     searchEngine, SearchEngine, WebBrowserSearchEngine),
        SUB_ROW("orvane.webBrowser.searchSuggestionsEnabled", true, false, nullptr, webBrowser,
                searchSuggestionsEnabled, SearchSuggestionsEnabled, bool),
        SUB_ROW("orvane.webBrowser.askWhereToSaveDownloads", false, true, nullptr, webBrowser,
                askWhereToSaveDownloads, AskWhereToSaveDownloads, bool),
        SUB_ROW("orvane.webBrowser.notificationsEnabled", true, false,
                AppSettings::webBrowserNotificationsDidChange, webBrowser, notificationsEnabled,
                NotificationsEnabled, bool),
    };
}

} // namespace

// Applies each row to one model and checks four things: the user defaults hold the sample, the
// configuration file does not, the model's observers hear it once, and only the row's own
// notification is posted.
TEST_F(SettingsFixture, SettingsObjectsKeepTheirKeysInTheUserDefaults) {
    writeConfig({{"orvane.other", 1}});
    auto settings = makeSettings();
    int heard = 0;
    settings->observe([&] { ++heard; });
    PostedNames posted;
    const auto table = subSettingsKeyTable();
    for (const auto& row : table) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.get(*settings), row.defaultValue);
        // Runs after the getter on purpose: neither loading nor reading a default may store it.
        // The key has to appear only once the setter has been called.
        EXPECT_FALSE(userDefaults.object(row.key)) << "defaults are not written";
        // Clears what earlier rows posted, so that the comparison below sees this row's
        // notifications alone.
        posted.names.clear();
        const int before = heard;
        row.set(*settings, row.sample);
        EXPECT_EQ(heard, before + 1) << "the model re-announces the object's change";
        EXPECT_EQ(userDefaults.object(row.key), row.sample) << "stored form";
        EXPECT_FALSE(config->object(row.key)) << "not a key of the configuration file";
        if (row.notification)
            EXPECT_EQ(posted.names, std::vector<std::string>{row.notification});
        else
            EXPECT_TRUE(posted.names.empty());
    }
    // The notes row stored false in the notes object, and the model's own accessor has to agree
    // with it.
    EXPECT_FALSE(settings->enableNotes());

    // The next launch reads what reached the disk.
    OrvaneUserDefaults reread(dir / "defaults.json");
    // A different file name keeps the first configuration out of play, so the samples can only
    // come from the reread user defaults.
    OrvaneConfigFile cfg(dir / "other-config.json", reread);
    AppSettings again(cfg, servicesFor(recorder));
    for (const auto& row : table) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.get(again), row.sample);
    }
}

// Each stored value here is close to a valid one but does not match it, and the getter must fall
// back to its default. Valid neighbours, such as the diff style, must still load, so one
// unreadable key does not spoil the rest.
TEST_F(SettingsFixture, SettingsObjectsKeepDefaultsForValuesTheyCannotRead) {
    writeConfig({{"orvane.other", 1}});
    // Raw names are matched with their case: the table's spelling is "tree", so "Tree" falls back
    // to flat. In the same way "safariIpad" is not "safari_ipad" and falls back to safari.
    userDefaults.set("orvane.git.viewMode", "Tree");
    userDefaults.set("orvane.git.diffViewStyle", "inline");
    userDefaults.set("orvane.webBrowser.userAgent", "safariIpad");
    // A number where text is expected counts as unreadable, so the search engine stays google.
    userDefaults.set("orvane.webBrowser.searchEngine", 2);
    userDefaults.set("orvane.webBrowser.contentBlockerEnabled", 0); // any stored value reads as a flag
    // The tag lacks its icon and colour. The whole list is then given up for the default tags, not
    // just the incomplete entry.
    userDefaults.set("orvane.noteTags", JSONValue::array({{{"id", "x"}, {"displayName", "X"}}}));
    userDefaults.set("orvane.enableNotes", false);
    // Has to exist before the model is built, or notifications posted during loading would be
    // missed.
    PostedNames posted;
    auto settings = makeSettings();
    EXPECT_TRUE(posted.names.empty()) << "loading posts nothing";
    EXPECT_EQ(settings->git().viewMode(), GitViewMode::flat);
    EXPECT_EQ(settings->git().diffViewStyle(), GitDiffViewStyle::inlined);
    EXPECT_EQ(settings->webBrowser().userAgent(), WebBrowserUserAgent::safari);
    EXPECT_EQ(settings->webBrowser().searchEngine(), WebBrowserSearchEngine::google);
    EXPECT_FALSE(settings->webBrowser().contentBlockerEnabled());
    EXPECT_EQ(settings->notes().noteTags(), NoteTagConfig::defaults());
    EXPECT_FALSE(settings->enableNotes());
    // An unreadable value stays as it was until the user changes it.
    EXPECT_EQ(userDefaults.object("orvane.git.viewMode"), "Tree");
    EXPECT_EQ(userDefaults.object("orvane.webBrowser.userAgent"), "safariIpad");
}

TEST_F(SettingsFixture, EveryKeyHasItsDefaultIsStoredAndReadsBack) {
    // A file with one unrelated setting: no first-run icon pack choice interferes.
    writeConfig({{"orvane.other", 1}});
    auto settings = makeSettings();
    auto table = keyTable();
    // The default is checked before the setter runs, and the absence of the key after the getter,
    // so a getter that stored its default would fail here.
    for (const auto& row : table) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.get(*settings), row.defaultValue);
        EXPECT_FALSE(config->object(row.key)) << "defaults are not written";
        row.set(*settings, row.sample);
        EXPECT_EQ(config->object(row.key), row.sample) << "stored form";
    }
    auto again = relaunch();
    // All samples are read in a second pass over one new model. This also catches two properties
    // sharing a key, because the later one would have overwritten the earlier.
    for (const auto& row : table) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.get(*again), row.sample);
    }
}

// Covers the properties that a table row cannot describe: optional values whose key disappears
// when they are cleared, a hot key stored under three keys, and a secret that goes to the secure
// store.
TEST_F(SettingsFixture, OptionalValuesAndTheHotKeyUseTheirOwnForms) {
    writeConfig({{"orvane.other", 1}});
    auto settings = makeSettings();
    EXPECT_EQ(settings->activeFileIconPackID(), std::nullopt);
    EXPECT_EQ(settings->selectedEditor(), std::nullopt);
    EXPECT_EQ(toJSON(settings->globalHotKeyCombo()), (JSONValue{53, 0x80000, "⎋"}));
    EXPECT_EQ(settings->aiderApiKey(), "");

    settings->setSelectedEditor(ExternalEditor{"Zed", "dev.zed.Zed.desktop", false});
    EXPECT_EQ(config->object("orvane.external.editor"),
              (JSONValue{{"name", "Zed"}, {"bundleIdentifier", "dev.zed.Zed.desktop"}, {"isCustom", false}}));
    // Clearing the choice removes the key altogether, so nothing is left in the file for the next
    // launch to read as an editor.
    settings->setSelectedEditor(std::nullopt);
    EXPECT_FALSE(config->object("orvane.external.editor"));

    PostedNames posted;
    // Starts from the current combination and changes only the label, so the two numbers stored
    // below must be the defaults, written out along with the new label.
    auto combo = settings->globalHotKeyCombo();
    combo.keyLabel = "Esc";
    settings->setGlobalHotKeyCombo(combo);
    EXPECT_EQ(config->object("orvane.hotkey.keyCode"), 53);
    EXPECT_EQ(config->object("orvane.hotkey.modifiers"), 0x80000);
    EXPECT_EQ(config->object("orvane.hotkey.label"), "Esc");
    // Three keys are written, but listeners must hear of one change.
    EXPECT_EQ(posted.count(AppSettings::globalHotKeyDidChange), 1);

    settings->setActiveFileIconPackID(std::string("pack"));
    EXPECT_EQ(config->string("orvane.fileIconPack"), "pack");
    settings->setActiveFileIconPackID(std::nullopt);
    EXPECT_FALSE(config->object("orvane.fileIconPack"));
    // Clearing the pack calls the hook as well, with an empty optional, so that whoever draws the
    // icons can drop the old pack.
    EXPECT_EQ(recorder.activated.back(), std::nullopt);
    // One event for choosing the pack and one for clearing it. These events are already there
    // without running the main loop, unlike the theme event.
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "icon_pack_activated"), 2);

    settings->setAiderApiKey("sk-secret");
    // The secret is filed under the name that would have been its key in the configuration file.
    EXPECT_EQ(recorder.secrets["orvane.bots.aiderApiKey"], "sk-secret");
    EXPECT_FALSE(config->object("orvane.bots.aiderApiKey")) << "the file holds no secret";
}

TEST_F(SettingsFixture, ChangesAnnounceFirstAndPostTheirNotifications) {
    writeConfig({{"orvane.other", 1}});
    auto settings = makeSettings();
    bool sawOldValue = false;
    int announcements = 0;
    settings->observe([&] {
        ++announcements;
        sawOldValue = settings->previewMinimap();
    });
    PostedNames posted;
    settings->setPreviewMinimap(true); // same value: still written and posted
    EXPECT_TRUE(sawOldValue) << "observers hear before the change";
    EXPECT_EQ(posted.count(AppSettings::previewThemeDidChange), 1);
    settings->setPreviewMinimap(true);
    // The count goes from 1 to 2 although the value is the same both times, so listeners must be
    // able to handle a notification that brings no change.
    EXPECT_EQ(posted.count(AppSettings::previewThemeDidChange), 2);

    // Pairs one change with the single notification it should post, or null if it should post
    // none. The closures work on the shared model, so the changes add up from case to case.
    struct Case {
        std::function<void()> change;
        const char* notification;
    };
    const Case cases[] = {
        {[&] {
             settings->setTerminalFont({"Hack", 14});
         },
         AppSettings::terminalThemeDidChange},
        {[&] { settings->setTerminalScrollbackLimit(5); }, AppSettings::terminalThemeDidChange},
        {[&] { settings->setTerminalThemeColors(TerminalThemeColors::defaultDark()); },
         AppSettings::terminalThemeDidChange},
        {[&] { settings->setPreviewWordWrap(true); }, AppSettings::previewThemeDidChange},
        {[&] {
             settings->setPreviewFont({"Hack", 10});
         },
         AppSettings::previewThemeDidChange},
        {[&] { settings->setGlobalHotKeyEnabled(true); }, AppSettings::globalHotKeyDidChange},
        {[&] { settings->setTerminalLinkBehavior(TerminalLinkBehavior::orvaneTab); }, nullptr},
        {[&] { settings->setAppearanceMode(AppAppearanceMode::dark); }, nullptr},
    };
    for (const auto& c : cases) {
        posted.names.clear();
        int before = announcements;
        c.change();
        // Observers are called once for every change, including those that post no notification.
        EXPECT_EQ(announcements, before + 1);
        if (c.notification)
            EXPECT_EQ(posted.names, std::vector<std::string>{c.notification});
        else
            EXPECT_TRUE(posted.names.empty());
    }
}

// Theme events are held back until the main loop runs. The terminal and preview selections share
// one event, so the three changes below, made before the loop gets a turn, must count as one.
TEST_F(SettingsFixture, ThemeChangesInOneTurnSendOneEvent) {
    writeConfig({{"orvane.other", 1}});
    auto settings = makeSettings();
    settings->setTerminalThemeSelection(ThemeSelection::preset("A"));
    settings->setTerminalThemeSelection(ThemeSelection::preset("B"));
    settings->setPreviewThemeSelection(ThemeSelection::custom());
    ASSERT_TRUE(runMainLoopUntil([&] { return !recorder.events.empty(); }));
    // Waiting for the first event is not enough, because a second could still be on its way. The
    // extra turns give it time to arrive before the list is compared.
    runMainLoopFor(0.05);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"theme_changed"});
    // Once the event has been sent, a later change must be able to send another. This would fail
    // if the model stayed in its waiting state after the first one.
    settings->setTerminalThemeSelection(ThemeSelection::preset("C"));
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder.events.size() == 2; }));
}

TEST_F(SettingsFixture, ApplyingAPresetSetsSelectionThenColours) {
    writeConfig({{"orvane.other", 1}});
    auto dracula = TerminalThemeColors::defaultDark();
    // Sets this theme apart from the built-in dark one, so the colours found later must have come
    // through the hook.
    dracula.background = "#282a36";
    recorder.themes["Dracula"] = dracula;
    auto settings = makeSettings();
    PostedNames posted;
    // The hook finds no such preset, so the call must change nothing: no notification, and the
    // selection keeps its default.
    settings->applyTerminalPreset("Unknown");
    EXPECT_TRUE(posted.names.empty());
    EXPECT_EQ(*settings->terminalThemeSelection().presetName(), "Atom One Light");

    settings->applyTerminalPreset("Dracula");
    // One notification comes from the selection and one from the colours, as each goes through its
    // own change. The analytics event is still sent only once.
    EXPECT_EQ(posted.count(AppSettings::terminalThemeDidChange), 2);
    EXPECT_EQ(*settings->terminalThemeSelection().presetName(), "Dracula");
    EXPECT_EQ(settings->terminalThemeColors().background, "#282a36");
    ASSERT_TRUE(runMainLoopUntil([&] { return !recorder.events.empty(); }));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"theme_changed"});
}

// Uses its own folder and files on each pass, since a first start depends on there being no
// configuration file. The settings object is declared last and so is destroyed before the files it
// was built on.
TEST_F(SettingsFixture, FirstStartFollowsTheSystemAppearance) {
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        TempFolder fresh;
        OrvaneUserDefaults ud(fresh / "defaults.json");
        OrvaneConfigFile cfg(fresh / "config.json", ud);
        recorder.dark = dark;
        // The recorder is shared by both passes, and the count of activations below must cover
        // this pass only.
        recorder.activated.clear();
        PostedNames posted;
        AppSettings settings(cfg, servicesFor(recorder));
        // The dark defaults have different names for the two areas, "Orvane dark" for the terminal
        // and "Atom One Dark" for the preview, while the light default has the same name in both.
        EXPECT_EQ(*settings.terminalThemeSelection().presetName(), dark ? "Orvane dark" : "Atom One Light");
        EXPECT_EQ(*settings.previewThemeSelection().presetName(), dark ? "Atom One Dark" : "Atom One Light");
        EXPECT_EQ(settings.terminalThemeColors(),
                  dark ? TerminalThemeColors::defaultDark() : TerminalThemeColors::defaultLight());
        // The chosen pack is written to the file, unlike other defaults, which stay unwritten
        // until they are changed.
        EXPECT_EQ(cfg.string("orvane.fileIconPack"), dark ? "catppuccin-mocha" : "catppuccin-latte");
        EXPECT_EQ(recorder.activated.size(), 1u);
        EXPECT_TRUE(posted.names.empty()) << "loading posts nothing";
        EXPECT_TRUE(recorder.events.empty()) << "loading sends no analytics";
    }
}

TEST_F(SettingsFixture, LoadingRulesKeepDefaultsForBadValues) {
    // With a dark system the defaults are dark, while the stored colour sets below are light. A
    // set that was wrongly accepted would therefore show up as light.
    recorder.dark = true;
    auto colorsWithoutAnsi15 = JSONValue(TerminalThemeColors::defaultLight());
    // One missing colour makes the whole set unreadable. It is not filled up from the defaults,
    // which could mix two themes.
    colorsWithoutAnsi15.erase("ansi15");
    auto previewWithOperator = JSONValue(PreviewThemeColors::defaultLight());
    // The stored name of this field is "operator_", with the underscore. Moving the value to
    // "operator" makes the set incomplete, so it must be refused like the one above.
    previewWithOperator["operator"] = previewWithOperator["operator_"];
    previewWithOperator.erase("operator_");
    writeConfig({
        {"orvane.appearance.mode", "light"},
        {"orvane.terminal.engine", "metal"},
        {"orvane.bots.aiderModel", ""},
        {"orvane.ai.language", ""},
        {"orvane.terminal.theme.colors", colorsWithoutAnsi15},
        {"orvane.preview.theme.colors", previewWithOperator},
        {"orvane.preview.theme.selection",
         {{"preset", {{"name", "Dracula"}}}, {"custom", JSONValue::object()}}},
        {"orvane.hotkey.keyCode", 12},
        {"orvane.hotkey.modifiers", 1},
        {"orvane.hotkey.label", ""},
        {"orvane.notifications.sound.waiting", ""},
        {"orvane.bots.showClaude", 0},
        {"orvane.terminal.scrollbackLimit", 2.9},
    });
    // The file also names an engine that the enum does not know, and a preview selection that is
    // preset and custom at once. Both must fall back to their defaults, which for the selection is
    // the dark preset and not "Dracula".
    auto settings = makeSettings();
    EXPECT_EQ(settings->appearanceMode(), AppAppearanceMode::light);
    EXPECT_EQ(settings->terminalEngine(), TerminalEngine::ghostty);
    EXPECT_EQ(settings->aiderModel(), "sonnet");
    EXPECT_EQ(settings->aiLanguage(), "English");
    // Theme defaults follow the system at creation, not the stored mode.
    EXPECT_EQ(settings->terminalThemeColors(), TerminalThemeColors::defaultDark());
    EXPECT_EQ(settings->previewThemeColors(), PreviewThemeColors::defaultDark());
    EXPECT_EQ(*settings->previewThemeSelection().presetName(), "Atom One Dark");
    EXPECT_EQ(settings->globalHotKeyCombo().keyCode, 53);
    EXPECT_EQ(settings->soundWaiting(), "");
    // A stored 0 reads as false, so numbers are accepted for flags.
    EXPECT_FALSE(settings->showClaude());
    // The fraction is cut off and not rounded: 2.9 gives 2.
    EXPECT_EQ(settings->terminalScrollbackLimit(), 2);
    // A file that held settings gets no first-run icon pack.
    EXPECT_FALSE(config->object("orvane.fileIconPack"));
}

TEST_F(SettingsFixture, HotKeyNeedsAllThreeKeysAndNegativeModifiersReadAsZero) {
    writeConfig(
        {{"orvane.hotkey.keyCode", 49}, {"orvane.hotkey.modifiers", -5}, {"orvane.hotkey.label", "Space"}});
    auto settings = makeSettings();
    // The negative -5 becomes 0 while the key code 49 and the label are kept, so a bad modifier
    // value does not throw away the rest of the combination.
    EXPECT_EQ(toJSON(settings->globalHotKeyCombo()), (JSONValue{49, 0, "Space"}));
}

// On loading, a preset selection takes its colours from the preset and not from the file, so a
// preset whose colours have changed reaches people who chose it earlier. A custom selection has no
// such source, and its stored colours must stay.
TEST_F(SettingsFixture, PresetSelectionRefreshesColoursAndRenamesTheOldLightPreset) {
    auto refreshed = TerminalThemeColors::defaultLight();
    // Makes the refreshed theme differ from the stored dark one, so that the two sources cannot be
    // confused.
    refreshed.background = "#FFFFFF";
    recorder.themes["Atom One Light"] = refreshed;
    auto stored = TerminalThemeColors::defaultDark();
    writeConfig({{"orvane.terminal.theme.selection", {{"preset", {{"name", "Orvane light"}}}}},
                 {"orvane.terminal.theme.colors", stored}});
    auto settings = makeSettings();
    // The old name has to be translated before the colours are looked up, because the recorder
    // knows the theme only as "Atom One Light".
    EXPECT_EQ(*settings->terminalThemeSelection().presetName(), "Atom One Light");
    EXPECT_EQ(settings->terminalThemeColors(), refreshed);
    // The file keeps the old name until the selection changes.
    EXPECT_EQ(config->dictionary("orvane.terminal.theme.selection"),
              (JSONValue{{"preset", {{"name", "Orvane light"}}}}));

    writeConfig({{"orvane.terminal.theme.selection", {{"custom", JSONValue::object()}}},
                 {"orvane.terminal.theme.colors", stored}});
    // Drops the open configuration so that makeSettings reads the file just written. Without this
    // the second model would be built on the object that loaded the old contents.
    config.reset();
    auto custom = makeSettings();
    EXPECT_EQ(custom->terminalThemeColors(), stored);
}

// The key starts in the file and the secure store starts empty. Loading must hand the value to the
// store and remove it from the file, and the model must still return it in the same run.
TEST_F(SettingsFixture, AiderKeyMovesOutOfTheFileIntoTheSecureStore) {
    writeConfig({{"orvane.bots.aiderApiKey", "sk-old"}});
    auto settings = makeSettings();
    EXPECT_EQ(settings->aiderApiKey(), "sk-old");
    EXPECT_EQ(recorder.secrets["orvane.bots.aiderApiKey"], "sk-old");
    EXPECT_FALSE(config->object("orvane.bots.aiderApiKey"));
}

TEST_F(SettingsFixture, LoadingAnnouncesButWritesNothing) {
    writeConfig({{"orvane.preview.minimap", false}, {"orvane.fileIconPack", "p"}});
    // Created before the model so that it hears anything posted while loading. The stored minimap
    // value differs from its default, so there is a real value to load without posting.
    PostedNames posted;
    auto settings = makeSettings();
    EXPECT_TRUE(posted.names.empty());
    EXPECT_TRUE(recorder.events.empty());
    // Only the activation after loading, never a change's effects.
    EXPECT_EQ(recorder.activated, (std::vector<std::optional<std::string>>{std::string("p")}));
}

// Custom editors are identified by their bundle identifier. Adding the same identifier again is
// ignored, and removing works by identifier too.
TEST_F(SettingsFixture, ExternalEditorListsAndCustomEditorRules) {
    writeConfig({{"orvane.other", 1}});
    auto settings = makeSettings();
    settings->addCustomEditor("Mine", "orvane-no-such-editor.desktop");
    settings->addCustomEditor("Again", "orvane-no-such-editor.desktop");
    // The second call is dropped without replacing anything, so the first name, "Mine", stays.
    ASSERT_EQ(settings->customEditors().size(), 1u);
    EXPECT_EQ(settings->customEditors()[0].name, "Mine");
    EXPECT_TRUE(settings->customEditors()[0].isCustom);
    // Not installed: kept, but not offered.
    for (const auto& e : settings->allAvailableEditors())
        EXPECT_NE(e.bundleIdentifier, "orvane-no-such-editor.desktop");
    EXPECT_EQ(config->array("orvane.external.customEditors")->size(), 1u);

    // Removing by identifier clears a chosen known editor with the same identifier.
    settings->setSelectedEditor(ExternalEditor{"Visual Studio Code", "code.desktop", false});
    settings->addCustomEditor("My Code", "code.desktop");
    settings->removeCustomEditor("code.desktop");
    EXPECT_EQ(settings->selectedEditor(), std::nullopt);
    EXPECT_FALSE(config->object("orvane.external.editor"));
    // What remains is the first custom editor: removing one identifier leaves the others alone.
    EXPECT_EQ(settings->customEditors().size(), 1u);
}

TEST_F(SettingsFixture, SubSettingsAnnounceThroughTheModel) {
    struct Sub : SettingsChangeAnnouncer {};
    // Declared before the model and so still alive after the model is gone, which the last
    // announcement needs.
    Sub sub;
    writeConfig({{"orvane.other", 1}});
    auto settings = makeSettings();
    int heard = 0;
    settings->observe([&] { ++heard; });
    settings->forwardChanges(sub);
    sub.announceChange();
    EXPECT_EQ(heard, 1);
    // Destroying the model must end the forwarding as well, or the next announcement would call
    // into an object that no longer exists.
    settings.reset();
    sub.announceChange(); // the model is gone: nothing to forward to
}

// Each kind reads its own setting. Only the finished sound is stored, as "Hero" in place of the
// default "Glass", while the other two must still give their defaults.
TEST_F(SettingsFixture, AttentionSoundsByKind) {
    writeConfig({{"orvane.notifications.sound.finished", "Hero"}});
    auto settings = makeSettings();
    EXPECT_EQ(settings->attentionSound(AttentionKind::waiting), "Funk");
    EXPECT_EQ(settings->attentionSound(AttentionKind::finished), "Hero");
    EXPECT_EQ(settings->attentionSound(AttentionKind::other), "Pop");
}

// Plays the part of another writer that changes the file while the model is running. Writing the
// key alone does not go through the model's setters; reapply then makes the model read that key
// again and carry out the effects of a change.
TEST_F(SettingsFixture, OutsideChangesAreReadAgainAndTakeEffect) {
    writeConfig({{"orvane.other", 1}});
    auto dracula = TerminalThemeColors::defaultDark();
    dracula.background = "#282a36";
    recorder.themes["Dracula"] = dracula;
    auto settings = makeSettings();
    struct Case {
        const char* key;
        JSONValue stored;
        // Checks the effect in the model and not just the stored value, since an outside change is
        // only complete once the getters show it.
        std::function<bool()> applied;
        const char* notification;
    };
    const Case cases[] = {
        {"orvane.appearance.mode", "dark", [&] { return settings->appearanceMode() == AppAppearanceMode::dark; },
         nullptr},
        {"orvane.terminal.font", R"({"family":"Hack","size":15})",
         [&] { return settings->terminalFont().family == "Hack" && settings->terminalFont().size == 15; },
         AppSettings::terminalThemeDidChange},
        // A preset named from outside brings its colours.
        {"orvane.terminal.theme.selection", R"({"preset":{"name":"Dracula"}})",
         [&] { return settings->terminalThemeColors().background == "#282a36"; },
         AppSettings::terminalThemeDidChange},
        {"orvane.preview.wordWrap", true, [&] { return settings->previewWordWrap(); },
         AppSettings::previewThemeDidChange},
        {"orvane.hotkey.enabled", true, [&] { return settings->globalHotKeyEnabled(); },
         AppSettings::globalHotKeyDidChange},
        {"orvane.quit.confirm", false, [&] { return !settings->confirmBeforeQuit(); }, nullptr},
    };
    // The configuration takes the value first and the key second, the reverse of the user defaults
    // used in the tests above. Text that starts with a brace is wrapped as encoded data, while a
    // plain word such as "dark" is stored as a string.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Encoded values reach the file as the settings model writes them: as JSON text.
        if (c.stored.is_string() && c.stored.get<std::string>().starts_with("{"))
            config->set(ConfigData{c.stored.get<std::string>()}, c.key);
        else
            config->set(c.stored, c.key);
        // Created after the write, so only what reapply posts is counted.
        PostedNames posted;
        EXPECT_TRUE(settings->reapply(c.key));
        EXPECT_TRUE(c.applied());
        // The preset case also expects exactly one terminal notification, although both selection
        // and colours change. Applying the same preset through applyTerminalPreset posts two.
        if (c.notification)
            EXPECT_EQ(posted.count(c.notification), 1);
        else
            EXPECT_TRUE(posted.names.empty());
    }
    // Keys that are not the model's own are left to the others.
    PostedNames posted;
    // The return value tells the caller whether the key belongs to this model. A false result must
    // come without any notification, so the caller can pass the key on.
    EXPECT_FALSE(settings->reapply("orvane.remote.serverEnabled"));
    EXPECT_FALSE(settings->reapply("orvane.test.value"));
    EXPECT_TRUE(posted.names.empty());
}

// Looks at the built-in themes without a model or hooks. Names must match exactly: a different
// case, as in "orvane dark", or a trailing space finds nothing. "Dracula" is not built in, which
// is why the tests that use it for the terminal put it into the recorder first.
TEST(ThemePresets, BuiltInTerminalAndPreviewThemesByExactName) {
    EXPECT_EQ(TerminalThemeColors::preset("Orvane dark"), TerminalThemeColors::defaultDark());
    EXPECT_EQ(TerminalThemeColors::preset("Atom One Light"), TerminalThemeColors::defaultLight());
    EXPECT_EQ(PreviewThemeColors::preset("Atom One Dark"), PreviewThemeColors::defaultDark());
    EXPECT_EQ(PreviewThemeColors::preset("Atom One Light"), PreviewThemeColors::defaultLight());
    for (const char* unknown : {"orvane dark", "Atom One Dark ", "", "Dracula"})
        EXPECT_EQ(TerminalThemeColors::preset(unknown), std::nullopt) << unknown;
    // The two areas have separate sets of presets: this name exists for the terminal only.
    EXPECT_EQ(PreviewThemeColors::preset("Orvane dark"), std::nullopt);
}
