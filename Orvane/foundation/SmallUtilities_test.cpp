/*
 * Pins down the exact results of the small settings helpers: version ordering, stored enum texts,
 * search addresses, and the JSON form of theme and font settings. Much of it checks refusals,
 * since these readers must turn down near misses instead of guessing. The font list test depends
 * on the machine's installed fonts, so it checks properties of the list instead of fixed names.
 */
#include "foundation/OrvaneSemver.h"
#include "foundation/SettingsEnums.h"
#include "foundation/ThemeSettingsTypes.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(OrvaneSemver, Comparisons) {
    using R = ComparisonResult;
    struct Case {
        const char *a, *b;
        R expected;
    };
    // Dropping a piece shifts the later ones left: "1.x.3" becomes {1, 3}, and "v1.2" becomes {2}
    // because "v1" is no whole number. Both sides of "beta.2" against "beta.11" guard against
    // comparing numbers as text.
    const Case cases[] = {
        {"1.2", "1.2.0", R::orderedSame},
        {"1.10", "1.9", R::orderedDescending},
        {"2.0", "1.99.99", R::orderedDescending},
        {"1.x.3", "1.3", R::orderedSame},
        {"v1.2", "2", R::orderedSame},
        {"", "", R::orderedSame},
        {"1..2.", "1.2", R::orderedSame},
        // A pre-release is lower than its release, and ordered among its kind.
        {"2.0-beta", "2.0", R::orderedAscending},
        {"2.0", "2.0-beta", R::orderedDescending},
        {"2.0-beta", "2.0-beta", R::orderedSame},
        {"2.0-alpha", "2.0-beta", R::orderedAscending},
        {"2.0-beta.2", "2.0-beta.11", R::orderedAscending},
        {"2.0-beta", "1.9", R::orderedDescending},
        {"1.0+build.5", "1.0", R::orderedSame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(OrvaneSemver::compare(c.a, c.b), c.expected);
    }
    // This pair holds only while the build has a version above 0.0.1 and below 999.0; an empty
    // version would fail the first check.
    EXPECT_TRUE(OrvaneSemver::isCurrentOlderThan("999.0"));
    EXPECT_FALSE(OrvaneSemver::isCurrentOlderThan("0.0.1"));
}

TEST(SettingsEnums, RawValuesAreExact) {
    EXPECT_EQ(fromRaw<WebBrowserUserAgent>("safari_ipad"), WebBrowserUserAgent::safariIpad);
    // The enumerator's own name is not accepted where the stored text differs from it.
    EXPECT_EQ(fromRaw<WebBrowserUserAgent>("safariIpad"), std::nullopt);
    EXPECT_EQ(fromRaw<WebBrowserUserAgent>("Safari"), std::nullopt);
    EXPECT_EQ(toRaw(GitDiffViewStyle::inlined), "inline");
    auto cases = allCases<TerminalLinkBehavior>();
    ASSERT_EQ(cases.size(), 4u);
    // Checks the order as well as the text, since the last listed case must be the last pair of
    // the table.
    EXPECT_EQ(toRaw(cases[3]), "orvaneSplit");
    EXPECT_NE(userAgentString(WebBrowserUserAgent::safari).find("Version/18.3 Safari/605.1.15"),
              std::string::npos);
}

TEST(SettingsEnums, SearchAddresses) {
    EXPECT_EQ(searchURL(WebBrowserSearchEngine::bing, "hello%20world"),
              "https://www.bing.com/search?q=hello%20world");
    EXPECT_EQ(searchURL(WebBrowserSearchEngine::duckduckgo, ""), "https://duckduckgo.com/?q=");
    // A raw space must be refused, not encoded on the caller's behalf.
    EXPECT_EQ(searchURL(WebBrowserSearchEngine::google, "a b"), std::nullopt);
}

TEST(ThemeSettingsTypes, StrictReaders) {
    EXPECT_EQ(JSONValue(ThemeSelection::preset("Atom One Light")).dump(),
              R"({"preset":{"name":"Atom One Light"}})");
    EXPECT_EQ(JSONValue(ThemeSelection::custom()).dump(), R"({"custom":{}})");
    // Uses try and catch because the message is checked too, not just the exception's type.
    try {
        (void)JSONValue::parse(R"({"preset":{"name":"Dracula"},"custom":{}})").get<ThemeSelection>();
        // Reached only when the reading did not throw.
        ADD_FAILURE() << "two keys must be refused";
    } catch (const JSONValue::type_error& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid number of keys found, expected one."),
                  std::string::npos);
    }
    // The key is known, but its required name is absent.
    EXPECT_THROW((void)JSONValue::parse(R"({"preset":{}})").get<ThemeSelection>(), JSONValue::exception);
    // Unknown keys are not counted, so "other" does not make two, and the content under "custom"
    // is ignored.
    EXPECT_EQ(JSONValue::parse(R"({"custom":{"x":1},"other":2})").get<ThemeSelection>(),
              ThemeSelection::custom());

    auto colors = JSONValue(TerminalThemeColors::defaultDark());
    EXPECT_EQ(colors.size(), 23u);
    EXPECT_EQ(colors.get<TerminalThemeColors>(), TerminalThemeColors::defaultDark());
    // Taking away a single colour must make the whole reading fail, which shows that missing
    // colours are not filled from defaults.
    colors.erase("ansi15");
    EXPECT_THROW((void)colors.get<TerminalThemeColors>(), JSONValue::exception);
    auto preview = JSONValue(PreviewThemeColors::defaultLight());
    EXPECT_EQ(preview.size(), 15u);
    EXPECT_TRUE(preview.contains("operator_"));
    EXPECT_THROW((void)JSONValue::parse(R"({"family":"Hack"})").get<TerminalFontConfig>(),
                 JSONValue::exception);
    // A fractional size must be refused, not rounded or cut to 12.
    EXPECT_THROW((void)JSONValue::parse(R"({"family":"Hack","size":12.5})").get<TerminalFontConfig>(),
                 JSONValue::exception);
}

TEST(ThemeSettingsTypes, FontListsFromTheInstalledFonts) {
    const auto& sizes = TerminalFontConfig::fontSizes();
    // Sizes run from 9 to 24 with both ends included, which makes 16.
    ASSERT_EQ(sizes.size(), 16u);
    EXPECT_EQ(sizes.front(), 9);
    EXPECT_EQ(sizes.back(), 24);
    // Compares addresses, not contents: both font settings must hand out the same list object.
    EXPECT_EQ(&PreviewFontConfig::fontSizes(), &sizes);
    const auto& fonts = TerminalFontConfig::availableFonts();
    EXPECT_TRUE(std::is_sorted(fonts.begin(), fonts.end()));
    // Every family listed is one fontconfig really has, never a substitute.
    for (const auto& family : fonts)
        EXPECT_TRUE(FontLookup::isAvailable(family)) << family;
    // Shows that the lookup can say no; without this, the loop above would pass even if every name
    // were accepted.
    EXPECT_FALSE(FontLookup::isAvailable("Orvane No Such Family"));
    EXPECT_EQ(&PreviewFontConfig::availableFonts(), &fonts);
}
