/*
 * Covers finding links in terminal content and turning them into something to open. Plain strings
 * go to LinkDetector::matches, while findLink works from a cell of a Core, joining wrapped rows
 * and reporting the cells the link covers. LinkLookup keeps the last answer until the cell or the
 * terminal changes, and linkTarget resolves a link's text to a URL, using files in a temporary
 * directory.
 */
#include "vt/LinkDetector.h"
#include "vt/VtCore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace orvane::vt;

namespace {

// Widens byte by byte, so it is right for ASCII alone; text beyond that needs a u"" literal, as
// the surrogate test uses.
std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::vector<std::string> found(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& m : LinkDetector::matches(utf16(text)))
        out.push_back(m.text);
    return out;
}

using Cells = std::vector<std::pair<int, int>>;

} // namespace

TEST(LinkDetector, RecognisesURLsAndPathsInText) {
    struct Case {
        std::string text;
        std::vector<std::string> links;
    };
    // Punctuation that ends a sentence is left out of a URL, but a closing bracket with its
    // partner inside the URL stays. A line number after a path belongs to the link.
    const Case cases[] = {
        {"see https://example.com/a, then", {"https://example.com/a"}},
        {"docs at https://example.org/guide.", {"https://example.org/guide"}},
        {"http://[::1]:8080/status ok", {"http://[::1]:8080/status"}},
        {"wiki https://en.example.org/wiki/Foo_(bar) here", {"https://en.example.org/wiki/Foo_(bar)"}},
        {"mail mailto:me@example.com now", {"mailto:me@example.com"}},
        {"edit ./src/main.cpp and ../lib/x.h", {"./src/main.cpp", "../lib/x.h"}},
        {"in ~/notes/today.md", {"~/notes/today.md"}},
        {"cat /etc/hosts", {"/etc/hosts"}},
        {"at $HOME/work/file.txt", {"$HOME/work/file.txt"}},
        {"error in src/app/View.cpp:12", {"src/app/View.cpp:12"}},
        {"plain words and 3.14 numbers", {}},
        {"a//b is not a path", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(found(c.text), c.links) << c.text;
    // Offsets are UTF-16 units: text before the link that needs surrogate pairs counts twice.
    auto m = LinkDetector::matches(u"\U0001F600 https://x.io/p");
    ASSERT_EQ(m.size(), 1u);
    // The emoji takes two UTF-16 units and the space one, so the link starts at 3.
    EXPECT_EQ(m[0].start, 3);
    EXPECT_EQ(m[0].text, "https://x.io/p");
}

TEST(LinkDetector, TextLinksFollowTheLogicalLine) {
    // A URL wrapped over two rows is found from either row and covers both.
    Core c(20, 4);
    // The URL has 29 characters. After "xx " it fills columns 3 to 19 of the first row with 17 of
    // them, and the other 12 take columns 0 to 11 of the second.
    c.write("xx https://example.com/very/long yy");
    const std::string url = "https://example.com/very/long";
    for (auto [x, y] : {std::pair{5, 0}, std::pair{8, 1}}) {
        auto link = findLink(c, x, y);
        ASSERT_TRUE(link) << x << "," << y;
        EXPECT_EQ(link->url, url);
        EXPECT_FALSE(link->isHyperlink);
        ASSERT_EQ(link->cells.size(), url.size());
        EXPECT_EQ(link->cells.front(), (std::pair{3, 0}));
        EXPECT_EQ(link->cells.back(), (std::pair{11, 1}));
        EXPECT_EQ(link->hoverCells().size(), 2u);
    }
    EXPECT_FALSE(findLink(c, 0, 0)); // "xx"
    EXPECT_FALSE(findLink(c, 19, 3)); // an empty row
    EXPECT_FALSE(findLink(c, 20, 0)); // outside the grid

    // One column: the walk reads at most 512 rows each way.
    Core narrow(1, 700);
    // These 658 characters take a row each. Starting at row 0 the walk stops after 512 rows, so
    // the link is cut there rather than dropped.
    narrow.write("https://" + std::string(650, 'a'));
    auto cut = findLink(narrow, 0, 0);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->url.size(), 512u);
}

TEST(LinkDetector, WideCharactersCountFromEitherHalf) {
    Core c(30, 2);
    c.write("go https://ex.jp/\xe6\x97\xa5\xe6\x9c\xac end"); // 日本 after the slash
    // Columns: "go " 0-2, URL text 3-16, 日 17-18, 本 19-20.
    for (int x : {17, 18, 20}) {
        auto link = findLink(c, x, 0);
        ASSERT_TRUE(link) << x;
        EXPECT_EQ(link->url, "https://ex.jp/\xe6\x97\xa5\xe6\x9c\xac");
        EXPECT_EQ(link->cells.back(), (std::pair{20, 0})); // the right half of 本 too
        // 14 cells for the ASCII part and two for each of the two wide characters: 14 + 4 = 18.
        EXPECT_EQ(link->cells.size(), 18u);
    }
}

TEST(LinkDetector, HyperlinksCoverEveryPlaceTheyAreAttached) {
    Core c(40, 3);
    // OSC 8 with a URL opens a hyperlink and with an empty one closes it. "one" lands on columns 0
    // to 2, " gap " on 3 to 7 and "two" on 8 to 10, so a lookup on "two" must also return the
    // cells of "one".
    c.write("\x1b]8;;https://orvane.dev/doc\x1b\\one\x1b]8;;\x1b\\ gap \x1b]8;;https://orvane.dev/doc\x1b\\two\x1b]8;;\x1b\\");
    c.write("\r\n\x1b]8;;https://other.dev\x1b\\three\x1b]8;;\x1b\\");
    auto link = findLink(c, 10, 0);
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isHyperlink);
    EXPECT_EQ(link->url, "https://orvane.dev/doc");
    EXPECT_EQ(link->cells, (Cells{{0, 0}, {1, 0}, {2, 0}, {8, 0}, {9, 0}, {10, 0}}));
    EXPECT_FALSE(findLink(c, 5, 0)); // " gap " carries no link and no URL text
    EXPECT_EQ(findLink(c, 0, 1)->url, "https://other.dev");
}

TEST(LinkDetector, LookupsAreCachedUntilTheTerminalChanges) {
    Core c(40, 3);
    c.write("see https://example.com here");
    LinkLookup lookup;
    ASSERT_TRUE(lookup.link(c, 6, 0));
    ASSERT_TRUE(lookup.link(c, 6, 0));
    // The counter rises when a lookup is really made, so two equal calls count once. Lookups that
    // find nothing count as well.
    EXPECT_EQ(lookup.lookups(), 1u);
    c.write("\r\x1b[2K"); // output in between: the row is gone
    EXPECT_FALSE(lookup.link(c, 6, 0));
    EXPECT_EQ(lookup.lookups(), 2u);
    EXPECT_FALSE(lookup.link(c, 7, 0)); // another cell
    EXPECT_EQ(lookup.lookups(), 3u);
}

TEST(LinkDetector, OpeningResolvesSchemesAndPaths) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("orvane-links-" + std::to_string(::getpid()));
    fs::create_directories(root / "home/notes");
    fs::create_directories(root / "work/src");
    std::ofstream(root / "home/notes/a.md") << "x";
    std::ofstream(root / "work/src/main.cpp") << "x";
    // Home and working directory are passed in as arguments, so the results do not depend on the
    // user's own.
    const std::string home = (root / "home").string(), pwd = (root / "work").string();
    struct Case {
        std::string text;
        bool hyperlink;
        std::string pwd;
        std::optional<std::string> url;
    };
    // Text with a scheme passes through unchanged, case included. An absolute path becomes a file
    // URL with spaces escaped, though this test creates no such file. Paths under ~ or the working
    // directory must exist, and a relative path without a working directory gives nothing.
    const Case cases[] = {
        {"anything://at-all", true, "", "anything://at-all"},
        {"HTTPS://Example.com/x", false, "", "HTTPS://Example.com/x"},
        {"magnet:?xt=urn:btih:abc", false, "", "magnet:?xt=urn:btih:abc"},
        {"/tmp/no such file", false, "", "file:///tmp/no%20such%20file"},
        {"~/notes/a.md", false, "", "file://" + home + "/notes/a.md"},
        {"~/notes/missing.md", false, pwd, std::nullopt},
        {"src/main.cpp", false, pwd, "file://" + pwd + "/src/main.cpp"},
        {"./src/../src/main.cpp", false, pwd, "file://" + pwd + "/src/main.cpp"},
        {"src/main.cpp", false, "", std::nullopt},
        {"src/other.cpp", false, pwd, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linkTarget(c.text, c.hyperlink, c.pwd, home), c.url) << c.text;
    fs::remove_all(root);
}
