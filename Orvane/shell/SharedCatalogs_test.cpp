// Icon catalogs and the agent toolbar's layout rules.
#include "shell/IconCatalogs.h"
#include "shell/ToolAction.h"

#include <gtest/gtest.h>

#include <set>

using namespace orvane;

TEST(IconCatalogs, SizesEndsAndUniqueness) {
    const auto& symbols = SFSymbolCatalog::all();
    const auto& emoji = EmojiCatalog::all();
    // ASSERT stops the test here on a wrong count, so front() and back() below are not called on
    // an empty list.
    ASSERT_EQ(symbols.size(), 226u);
    ASSERT_EQ(emoji.size(), 165u);
    EXPECT_EQ(symbols.front().name, "folder");
    EXPECT_EQ(symbols.back().name, "xbox.logo");
    EXPECT_EQ(emoji.front().glyph, "😀");
    // The variation selector U+FE0F is part of the stored glyph. The comparison is by bytes, so an
    // entry without it would not match.
    EXPECT_EQ(emoji.back().glyph, "❗\uFE0F");
    std::set<std::string> names, glyphs;
    for (const auto& e : symbols) {
        // insert reports false in second for a name already in the set, which makes this the
        // duplicate check. The filled set is used again below.
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        EXPECT_GE(e.keywords.size(), 1u);
        EXPECT_LE(e.keywords.size(), 3u);
        // Keywords must hold no ASCII capitals; other characters, digits and spaces pass.
        for (const auto& k : e.keywords)
            for (char c : k)
                EXPECT_FALSE(c >= 'A' && c <= 'Z') << e.name << ": " << k;
    }
    for (const auto& e : emoji)
        EXPECT_TRUE(glyphs.insert(e.glyph).second) << e.glyph;
    EXPECT_TRUE(names.contains("case"));
    EXPECT_TRUE(names.contains("burst"));
    // Two access give the same list.
    EXPECT_EQ(&SFSymbolCatalog::all(), &symbols);
}

TEST(IconCatalogs, KeywordsOfTheCommonSearches) {
    // An unknown name yields an empty list, so a removed symbol fails its comparison below and
    // does not crash the test.
    auto symbol = [](const std::string& name) {
        for (const auto& e : SFSymbolCatalog::all())
            if (e.name == name) return e.keywords;
        return std::vector<std::string>{};
    };
    auto glyph = [](const std::string& g) {
        for (const auto& e : EmojiCatalog::all())
            if (e.glyph == g) return e.keywords;
        return std::vector<std::string>{};
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(symbol("brain"), (V{"brain", "smart", "ai"}));
    EXPECT_EQ(symbol("chevron.left.forwardslash.chevron.right"), (V{"code", "html", "tags"}));
    EXPECT_EQ(symbol("gear"), (V{"settings", "config"}));
    EXPECT_EQ(symbol("xmark.circle"), (V{"x", "cancel"}));
    EXPECT_EQ(symbol("folder.fill"), (V{"folder", "directory"}));
    // The zero width joiner U+200D binds the two emoji into one glyph, which is looked up as one
    // string.
    EXPECT_EQ(glyph("👩\u200D💻"), (V{"developer", "coder", "engineer"}));
    EXPECT_EQ(glyph("🧪"), (V{"test tube", "lab", "science"}));
    EXPECT_EQ(glyph("⚙\uFE0F"), (V{"gear", "settings", "config"}));
    EXPECT_EQ(glyph("💯"), (V{"100", "hundred", "perfect"}));
}

namespace {
// Only the id varies between tools, so the layout cases below rest on ids alone.
ToolAction tool(const std::string& id) {
    ToolAction t;
    t.id = id;
    t.displayName = id;
    return t;
}
} // namespace

// The cases fix the group order: Claude with the other agents, then ssh and tmux, then notes, then
// plug-ins. Dividers stand only between groups that have something in them, and input order is
// kept within a group.
TEST(ToolbarLayout, GroupsAndDividers) {
    using K = ToolbarSlot::Kind;
    const ToolbarSlot claude{K::claude, 0}, div{K::divider, 0};
    // A tool slot carries the tool's position in the input, not in the toolbar. In "every group"
    // codex is the fourth id, so at(3) comes right after Claude.
    auto at = [](std::size_t i) { return ToolbarSlot{K::tool, i}; };
    struct Case {
        const char* name;
        std::vector<std::string> ids;
        bool showClaude;
        std::vector<ToolbarSlot> expected;
    };
    const Case cases[] = {
        {"empty", {}, false, {}},
        {"claude and a note", {"notes.add"}, true, {claude, div, at(0)}},
        {"note and plug-in, no leading divider", {"my.plugin", "notes.add"}, false, {at(1), div, at(0)}},
        {"agents keep input order, then ssh",
         {"tmux.attach", "gemini", "codex", "ssh.connect"},
         false,
         {at(1), at(2), div, at(0), at(3)}},
        {"every group",
         {"x", "notes.add", "ssh.connect", "codex"},
         true,
         {claude, at(3), div, at(2), div, at(1), div, at(0)}},
        {"a tool named claude is a plug-in", {"claude"}, false, {at(0)}},
        {"only agents", {"aider", "opencode"}, false, {at(0), at(1)}},
    };
    for (const auto& c : cases) {
        std::vector<ToolAction> tools;
        for (const auto& id : c.ids)
            tools.push_back(tool(id));
        // The case name is printed on failure, as all cases share this one check.
        EXPECT_EQ(ToolbarLayout::slots(tools, c.showClaude), c.expected) << c.name;
    }
}

// When the first argument is false, subtitle returns the second and ignores the tip. When it is
// true, the second is ignored: a tool with a usage sheet shows the usage hint in place of its tip,
// and any other tool shows its tip or nothing.
TEST(ToolbarLayout, UsageSheetAndSubtitle) {
    for (const char* id : {"claude", "codex", "gh-copilot"})
        EXPECT_TRUE(ToolbarLayout::hasUsageSheet(id)) << id;
    for (const char* id : {"gemini", "antigravity", "aider", "opencode", "agy", "x"})
        EXPECT_FALSE(ToolbarLayout::hasUsageSheet(id)) << id;
    using O = std::optional<std::string>;
    // The reason wins over the tip here, and the next line shows that a missing reason is not
    // filled in from the tip.
    EXPECT_EQ(ToolbarLayout::subtitle(false, O("Not installed"), "codex", O("tip")), O("Not installed"));
    EXPECT_EQ(ToolbarLayout::subtitle(false, std::nullopt, "gemini", O("tip")), std::nullopt);
    // codex has a usage sheet, so both the stale reason and the tip give way to the hint.
    EXPECT_EQ(ToolbarLayout::subtitle(true, O("Not installed"), "codex", O("tip")),
              O("Right-click for usage"));
    EXPECT_EQ(ToolbarLayout::subtitle(true, std::nullopt, "gemini", O("Google's agent")),
              O("Google's agent"));
    EXPECT_EQ(ToolbarLayout::subtitle(true, std::nullopt, "aider", std::nullopt), std::nullopt);
}
