/*
 * Checks ThemeManager against small theme files written into a temporary folder, so each test
 * controls which files exist. The terminal tests cover sorting, categories, colour extraction and
 * a retry after a failed load, which needs the main loop to run until the callback arrives. The
 * preview tests cover the built-in list, name lookup with its cache, and the fallbacks used for a
 * theme that defines almost nothing.
 */
#include "settings/ThemeManager.h"

#include "foundation/FoundationTestSupport.h"
#include "platform/MainLoopTestHelper.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::TempFolder;

namespace {

// One record in the shape the terminal theme file uses, with the colour under "hex".
JSONValue entry(const char* hex) {
    return JSONValue{{"hex", hex}};
}

struct ThemeFixture : ::testing::Test {
    TempFolder dir;
    // Creates the parent folders first, since opening an output file does not create them. The
    // temporary stream closes at the end of the statement, so the file is complete when this
    // returns.
    void write(const std::filesystem::path& rel, const JSONValue& j) {
        std::filesystem::create_directories((dir.path() / rel).parent_path());
        std::ofstream(dir.path() / rel) << j.dump();
    }
    void writeTerminal() {
        // The keys are deliberately out of order and mixed in case, and the backgrounds sit just
        // either side of the brightness limit. The selection values cover three lengths: seven
        // characters, six without "#", and nine.
        write("themes/themes.json",
              JSONValue{{"zeta Mid",
                         {{"Background Color", entry("#808080")}, {"Selection Color", entry("#264f78")}}},
                        {"Alpha Grey",
                         {{"Background Color", entry("#7f7f7f")}, {"Selection Color", entry("264f78")}}},
                        {"beta",
                         {{"Foreground Color", entry("#ffffff")},
                          {"Ansi 1 Color", entry("#ff0000")},
                          {"Ansi 2 Color", entry("#00ff00")},
                          {"Ansi 5 Color", entry("#bad")},
                          {"Selection Color", entry("#264f7840")}}}});
    }
};

TEST_F(ThemeFixture, TerminalCatalogueColoursCategoriesAndSwatches) {
    writeTerminal();
    ThemeManager m(dir.path());
    auto file = m.readTerminalThemeFile();
    ASSERT_TRUE(file);
    // Sorted case-insensitively.
    ASSERT_EQ(file->themes.size(), 3u);
    // A plain byte comparison would give the same order here for "Alpha Grey" and "beta", because
    // capitals precede small letters in ASCII.
    EXPECT_EQ(file->themes[0].name, "Alpha Grey");
    EXPECT_EQ(file->themes[1].name, "beta");
    EXPECT_EQ(file->themes[2].name, "zeta Mid");
    // Brightness 0.502 is light, 0.498 dark, no background dark.
    EXPECT_EQ(file->themes[2].category, ThemeCategory::light);
    EXPECT_EQ(file->themes[0].category, ThemeCategory::dark);
    EXPECT_EQ(file->themes[1].category, ThemeCategory::dark);
    // beta lacks a background and Ansi 4: four swatches, the unreadable one grey.
    ASSERT_EQ(file->themes[1].previewColors.size(), 4u);
    EXPECT_DOUBLE_EQ(file->themes[1].parsedPreviewColors[3].red, 0.5);

    // The manager's own list was never loaded, so this lookup has to read the file itself.
    auto mid = m.terminalThemeColors("zeta Mid");
    ASSERT_TRUE(mid);
    EXPECT_EQ(mid->selection, "#264f7840");
    EXPECT_EQ(mid->cursor, "#000000");
    // Six characters do not meet the length test, so nothing is appended.
    EXPECT_EQ(m.terminalThemeColors("Alpha Grey")->selection, "264f78");
    EXPECT_EQ(m.terminalThemeColors("beta")->selection, "#264f7840");
    // Lookup respects case, although sorting does not.
    EXPECT_FALSE(m.terminalThemeColors("Beta"));
}

TEST_F(ThemeFixture, TerminalLoadRetriesAfterAMissingFileAndPublishesOnTheMainThread) {
    ThemeManager m(dir.path());
    bool called = false;
    // No theme file exists yet: the callback must still arrive, with an empty list, and the flag
    // must stay false so that the second call reads again.
    m.loadTerminalThemesIfNeeded([&](const std::vector<ThemeInfo>& list) {
        called = true;
        EXPECT_TRUE(list.empty());
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return called; }));
    EXPECT_FALSE(m.hasLoadedTerminalThemes());

    writeTerminal();
    int published = 0;
    // Registered after the failed attempt, so the count covers only the successful load.
    m.observe([&] { ++published; });
    called = false;
    m.loadTerminalThemesIfNeeded([&](const std::vector<ThemeInfo>& list) {
        called = true;
        // The callback runs from the main queue, so the loop below has to turn before this is
        // checked.
        EXPECT_EQ(list.size(), 3u);
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return called; }));
    EXPECT_TRUE(m.hasLoadedTerminalThemes());
    EXPECT_EQ(published, 1);
}

TEST_F(ThemeFixture, PreviewCatalogueWithoutEditorThemesHoldsTheTenBuiltIns) {
    ThemeManager m(dir.path());
    // Runs on the main thread, so the list is complete on return and no loop is needed.
    m.loadPreviewThemesIfNeeded();
    std::vector<std::string> names;
    for (const auto& t : m.previewThemes())
        names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Atom One Dark", "Atom One Light", "Gruvbox Dark", "Gruvbox Light", "Material Dark",
                         "Material Light", "One Dark Pro", "Tokyo Night", "VS Code Dark", "VS Code Light"}));
    // Four of the ten built-ins are light: Atom One, Gruvbox, Material and VS Code.
    EXPECT_EQ(m.previewThemes(ThemeCategory::light).size(), 4u);
}

TEST_F(ThemeFixture, PreviewThemeNamesResolveExactlyOrNotAtAll) {
    // The second entry names a file that is never written, which must drop that entry only. Ten
    // built-ins plus one readable theme give eleven.
    write("monaco-themes/themelist.json", JSONValue{{"solarized-dark", "Solarized-dark"}, {"x", "Missing"}});
    write("monaco-themes/Solarized-dark.json",
          JSONValue{{"base", "vs-dark"},
                    {"colors", {{"editor.background", "#002B36"}}},
                    {"rules", JSONValue::array({{{"token", ""}, {"foreground", "839496"}},
                                                {{"token", "keyword.operator"}, {"foreground", "aaaaaa"}},
                                                {{"token", "keyword.control"}, {"foreground", "859900"}},
                                                {{"token", "entity.name.type"}},
                                                {{"token", "support.type"}, {"foreground", "b58900"}}})}});
    ThemeManager m(dir.path());
    m.loadPreviewThemesIfNeeded();
    EXPECT_EQ(m.previewThemes().size(), 11u); // the listed theme that is missing is left out

    // The spelling with a space is mapped to "Solarized-dark" before the lookup.
    auto solarized = m.previewTheme("Solarized Dark");
    ASSERT_TRUE(solarized);
    EXPECT_EQ(solarized->background, "#002B36");
    // No "editor.foreground" is given, so the default rule's "839496" is used and gains its "#".
    EXPECT_EQ(solarized->foreground, "#839496");
    EXPECT_EQ(solarized->keyword, "#aaaaaa"); // the first rule that begins with "keyword"
    EXPECT_EQ(solarized->type, "#b58900");    // a rule without a colour passes to the next scope
    EXPECT_EQ(solarized->lineNumberBackground, "#002B36");
    // Cached: a removed file does not matter for a second lookup.
    std::filesystem::remove(dir.path() / "monaco-themes/Solarized-dark.json");
    EXPECT_TRUE(m.previewTheme("Solarized-dark"));

    // Built-in palettes need no file in the folder.
    EXPECT_EQ(m.previewTheme("Gruvbox Dark")->keyword, "#fb4934");
    // A typo gives nothing rather than some other theme.
    EXPECT_FALSE(m.previewTheme("gruvbox dark"));
    EXPECT_FALSE(m.previewTheme("No Such Theme"));
    // Refused because of the name itself, before any file is opened.
    EXPECT_FALSE(m.previewTheme("../themes/themes"));
}

TEST(ThemeManagerConversion, LightEditorThemeWithoutColoursOrDefaultRule) {
    // The base "vs" selects the light fallbacks. With no rules, each token search ends at the
    // foreground, so all ten token colours equal "#24292f".
    auto c = ThemeManager::monacoThemeToPreviewColors(JSONValue{{"base", "vs"}});
    EXPECT_EQ(c.background, "#ffffff");
    EXPECT_EQ(c.foreground, "#24292f");
    EXPECT_EQ(c.selection, "#add6ff");
    EXPECT_EQ(c.lineNumber, "#999999");
    for (const auto* token : {&c.keyword, &c.string, &c.comment, &c.number, &c.function, &c.variable, &c.type,
                              &c.constant, &c.operator_, &c.attribute})
        EXPECT_EQ(*token, "#24292f");
}

} // namespace
