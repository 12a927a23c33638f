/*
 * Tests the settings helpers, the preferences tabs and the reapplying of changed configuration
 * keys. Tag, shortcut and colour checks run on plain values, mostly as tables of cases. The sound
 * and configuration tests create their own files in temporary folders, so they do not depend on
 * what the desktop has installed or configured. The last test follows one path: write keys to the
 * configuration file, reapply them one by one, then read the settings model.
 */
#include "settings/SettingsEditing.h"

#include "foundation/AppSettings.h"
#include "foundation/FoundationTestSupport.h"
#include "foundation/OrvaneConfigFile.h"
#include "platform/OrvaneUserDefaults.h"
#include "settings/PreferencesTab.h"
#include "settings/SettingsReapplier.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>

using namespace orvane;
using orvane::testing::TempFolder;

namespace {

TEST(SettingsTagList, CommitAndRemove) {
    auto trimLower = [](const std::string& s) -> std::optional<std::string> {
        auto b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
        // Blank text gives an empty string rather than none, so the "   " case exercises commit's
        // check for an empty word.
        if (b == std::string::npos) return std::string();
        std::string out = s.substr(b, e - b + 1);
        for (auto& c : out)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    // The expected lists follow byte order, where capitals precede small letters: "Beta" comes
    // before "alpha". The unsorted lists among the inputs show whether a refused draft leaves the
    // order alone.
    struct Case {
        std::vector<std::string> before;
        std::string draft;
        bool folding;
        std::vector<std::string> after;
    } cases[] = {
        {{"alpha", "omega"}, "zeta", false, {"alpha", "omega", "zeta"}},
        {{"alpha", "omega"}, "Beta", false, {"Beta", "alpha", "omega"}},
        {{"omega", "alpha"}, "alpha", false, {"omega", "alpha"}}, // already there: no re-sort
        {{"omega", "alpha"}, "   ", true, {"omega", "alpha"}},
        {{"omega", "alpha"}, "", false, {"omega", "alpha"}},
        {{"b"}, "  Make  ", true, {"b", "make"}},
    };
    for (auto& c : cases) {
        auto tags = c.before;
        std::function<std::optional<std::string>(const std::string&)> n;
        // Without folding, n stays an empty std::function, the form in which commit takes the
        // draft unchanged.
        if (c.folding) n = trimLower;
        SettingsTagList::commit(tags, c.draft, n);
        EXPECT_EQ(tags, c.after) << c.draft;
    }
    // The word occurs twice, so this shows that both copies go and that "b" and "c" keep their
    // order.
    std::vector<std::string> dup{"a", "b", "a", "c"};
    EXPECT_TRUE(SettingsTagList::remove(dup, "a"));
    EXPECT_EQ(dup, (std::vector<std::string>{"b", "c"}));
}

TEST(ShortcutRecorder, JudgesKeyPresses) {
    // The values of a press follow its field order: key symbol, character, control, alt, shift,
    // super, caps lock. Thus {'k', 'k', false, false, false, true} is Super+K, and a seventh value
    // of true is caps lock. A plain K is rejected, while F5 is accepted without modifiers.
    struct Case {
        ShortcutKeyPress press;
        ShortcutOutcome outcome;
        std::string label;
    } cases[] = {
        {{'k', 'k'}, ShortcutOutcome::rejected, "None"},
        {{'k', 'k', false, false, false, true}, ShortcutOutcome::captured, "Super+K"},
        {{0xffc2, 0}, ShortcutOutcome::captured, "F5"},
        {{0xff0d, '\r'}, ShortcutOutcome::rejected, "None"},
        {{' ', ' '}, ShortcutOutcome::rejected, "None"},
        {{0xff1b, 0x1b}, ShortcutOutcome::cancelled, ""},
        {{0xff1b, 0x1b, false, false, false, true}, ShortcutOutcome::captured, "Super+Esc"},
        {{0xffe3, 0, true}, ShortcutOutcome::ignored, ""},
        {{'k', 'k', true, true, true, true}, ShortcutOutcome::captured, "Ctrl+Alt+Shift+Super+K"},
        {{'k', 'k', false, false, false, false, true}, ShortcutOutcome::captured, "K"}, // caps lock counts
    };
    for (const auto& c : cases) {
        auto r = ShortcutRecorder::judge(c.press);
        EXPECT_EQ(r.outcome, c.outcome) << c.label;
        // Only captured presses have their label compared; for the others the text just identifies
        // the case in a failure message.
        if (c.outcome == ShortcutOutcome::captured) {
            EXPECT_EQ(ShortcutRecorder::label(r.combo), c.label);
        }
    }
    // Checks the stored form behind the label: the key symbol 'k' was found at code 40. The same
    // combination has two spellings, the glyphs of display() and the words of label().
    auto superK = ShortcutRecorder::judge({'k', 'k', false, false, false, true}).combo;
    EXPECT_EQ(superK.keyCode, 40);
    EXPECT_EQ(superK.modifiers, OrvaneKeyCombo::command);
    EXPECT_EQ(superK.display(), "⌘K");
    // Without a key label the combination is invalid, so the answer is "None" and not a dangling
    // "Alt+".
    EXPECT_EQ(ShortcutRecorder::label(OrvaneKeyCombo{53, OrvaneKeyCombo::option, ""}), "None");
}

// Six and eight digits are accepted; five and seven are refused. "#12345z" has the right length
// but a character that is not hex, and "label" is a word that must not pass as a typed colour.
TEST(ColorText, RefusesTextThatIsNoColour) {
    EXPECT_EQ(ColorText::accepted("#12ab5f"), "#12AB5F");
    EXPECT_EQ(ColorText::accepted(" 12ab5f80 "), "#12AB5F80");
    for (const char* bad : {"#12345", "#12345z", "label", "", "#1234567", "blue"})
        EXPECT_FALSE(ColorText::accepted(bad)) << bad;
    // A picked colour is converted, never replaced by a fixed colour.
    EXPECT_EQ(ColorText::fromRGB(1.0, 0.5, 0.0), "#FF8000");
    // Values outside 0 to 1 are clamped: 1.2 becomes FF and -0.1 becomes 00, while 0.2 * 255 = 51
    // is 33 in hex.
    EXPECT_EQ(ColorText::fromRGB(1.2, -0.1, 0.2), "#FF0033");
}

TEST(SettingsEditing, NewNoteTagsAndSounds) {
    auto a = NoteTagEditing::newTag(), b = NoteTagEditing::newTag();
    EXPECT_TRUE(std::regex_match(a.id, std::regex("tag_[0-9a-f]{8}")));
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.displayName, "New Tag");
    EXPECT_EQ(a.colorHex, "#8E8E93");

    TempFolder dir;
    std::filesystem::create_directories(dir / "one");
    std::filesystem::create_directories(dir / "two");
    for (const char* f :
         {"one/bell10.oga", "one/bell9.wav", "one/notes.txt", "two/bell9.ogg", "two/Alarm.MP3"})
        std::ofstream(dir / f) << "x";
    // Five files give three names: "bell9" exists in both folders but counts once, notes.txt has
    // no sound extension, and Alarm.MP3 passes despite its capitals. The folder that does not
    // exist must be passed over without an error.
    auto presets = SoundPresets::presetsIn({(dir / "one").string(), (dir / "two").string(), "/nonexistent"});
    EXPECT_EQ(presets, (std::vector<std::string>{"Alarm", "bell9", "bell10"}));
    // "Funk" is not among the presets and is added at the end; "bell9" is, so the list stays at
    // three.
    EXPECT_EQ(SoundPresets::choices(presets, "Funk").back(), "Funk");
    EXPECT_EQ(SoundPresets::choices(presets, "bell9").size(), 3u);
}

TEST(PreferencesTab, SidebarGroupsAndNames) {
    auto sidebar = preferencesSidebar();
    ASSERT_EQ(sidebar.size(), 3u);
    std::vector<std::size_t> sizes;
    for (auto& [group, tabs] : sidebar)
        sizes.push_back(tabs.size());
    // The sizes add up to 14, the number of enum values, so a tab added to the enum and the
    // palette changes this expectation.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 5, 5}));
    // Power comes third in its group although it is declared near the end of the enum, after
    // general and appearance and before privacy.
    EXPECT_EQ(sidebar[0].second[2], PreferencesTab::power);
    EXPECT_STREQ(toRaw(sidebar[2].first), "Tools & connections");
    EXPECT_EQ(preferencesTabFromRaw("Web Browser"), PreferencesTab::webBrowser);
    // Titles match only in their exact case. "general" is a key and not a title, so the raw lookup
    // refuses it while the key lookup below accepts it.
    EXPECT_FALSE(preferencesTabFromRaw("web browser"));
    EXPECT_FALSE(preferencesTabFromRaw("general"));
    EXPECT_EQ(preferencesTabFromKey("general"), PreferencesTab::general);
}

TEST(SettingsReapplier, KeysWrittenFromOutsideReachTheModel) {
    TempFolder dir;
    OrvaneUserDefaults userDefaults{dir / "defaults.json"};
    OrvaneConfigFile file(dir / "config.json", userDefaults);
    AppSettingsServices services;
    // Knows a single preset and changes one colour of the default light theme, so finding
    // "#123456" in the model later proves that the colours came through this service.
    services.terminalPresetColors = [](const std::string& name) -> std::optional<TerminalThemeColors> {
        if (name != "Known") return std::nullopt;
        auto c = TerminalThemeColors::defaultLight();
        c.background = "#123456";
        return c;
    };
    AppSettings settings(file, services);

    file.set(JSONValue(5000000), "orvane.terminal.scrollbackLimit");
    file.set(JSONValue{{"family", "DejaVu Sans Mono"}, {"size", 17}}, "orvane.terminal.font");
    file.set(JSONValue(false), "orvane.quit.confirm");
    file.set(JSONValue("inline"), "orvane.editor.defaultPreviewMode"); // not a mode: ignored
    file.set(JSONValue{{"preset", {{"name", "Known"}}}}, "orvane.terminal.theme.selection");
    // Reapplying returns true for a key it recognises, even when the value is unusable: "inline"
    // is no preview mode, yet its key passes here and the mode reads as preview below.
    for (const char* key : {"orvane.terminal.scrollbackLimit", "orvane.terminal.font", "orvane.quit.confirm",
                            "orvane.editor.defaultPreviewMode"})
        EXPECT_TRUE(SettingsReapplier::reapply(key, file, settings)) << key;
    EXPECT_EQ(settings.terminalScrollbackLimit(), 5000000);
    EXPECT_EQ(settings.terminalFont(), (TerminalFontConfig{"DejaVu Sans Mono", 17}));
    EXPECT_FALSE(settings.confirmBeforeQuit());
    EXPECT_EQ(settings.defaultPreviewMode(), DefaultPreviewMode::preview);
    // The selection holds only the preset's name; the colours are looked up through the service
    // when the key is reapplied.
    EXPECT_TRUE(SettingsReapplier::reapply("orvane.terminal.theme.selection", file, settings));
    EXPECT_EQ(settings.terminalThemeColors().background, "#123456");
    // A key that no setting uses is answered with false.
    EXPECT_FALSE(SettingsReapplier::reapply("orvane.somethingElse", file, settings));
}

} // namespace
