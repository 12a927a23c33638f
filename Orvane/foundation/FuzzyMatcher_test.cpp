#include "foundation/FuzzyMatcher.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

struct Entry {
    std::string id, path;
    std::u32string nameLower, nameChars;
};

Entry entry(const std::string& id, const std::string& name, const std::string& path) {
    auto chars = FuzzyMatcher::characters(name);
    return {id, path, FuzzyMatcher::lowered(chars), chars};
}

std::vector<std::string> ids(const std::vector<FuzzyMatch<Entry>>& matches) {
    std::vector<std::string> out;
    for (const auto& m : matches)
        out.push_back(m.entry.id);
    return out;
}

} // namespace

TEST(FuzzyMatcher, PositionsAndScores) {
    struct Case {
        const char* query;
        const char* name;
        const char* path;
        std::vector<int> positions;
        double score;
    };
    const Case cases[] = {
        {"ab", "ab", "ab", {0, 1}, 2.8 / 1.02},
        {"fb", "FooBar.txt", "src/FooBar.txt", {0, 3}, (0.6 - 0.001 + 0.8 - 0.1 - 0.001 + 0.6) / 1.14},
        {"FB", "FooBar.txt", "src/FooBar.txt", {0, 3}, (0.6 - 0.001 + 0.8 - 0.1 - 0.001 + 0.6) / 1.14},
        {"fb", "foo_bar.txt", "src/foo_bar.txt", {0, 4}, (0.6 + 0.8 - 0.15 + 0.6) / 1.15},
        {"ac", "abac", "abac", {2, 3}, (0 + 1.6) / 1.04},
        {"ab", "xaxb", "xaxb", {1, 3}, -0.05 / 1.04},
        {"  ab\n", "ab", "ab", {0, 1}, 2.8 / 1.02},
        // Composed and decomposed spellings of é are one character.
        {"e\u0301", "caf\u00e9", "caf\u00e9", {3}, 0 / 1.04},
        // The one-character look-ahead prefers the "r" that the "s" follows at once.
        {"rs", "a/readme.rs", "x", {9, 10}, (0.7 + 0 + 1.6 + 0.6 * 0) / 1.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " in " + c.name);
        auto results = FuzzyMatcher::search(c.query, std::vector<Entry>{entry("1", c.name, c.path)}, 10);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].matchPositions, c.positions);
        EXPECT_NEAR(results[0].score, c.score, 1e-9);
    }
}

TEST(FuzzyMatcher, NonMatchesBlankQueriesAndCancellation) {
    std::vector<Entry> entries{entry("1", "main.cpp", "main.cpp"), entry("2", "Makefile", "Makefile")};
    EXPECT_TRUE(FuzzyMatcher::search("   \t", entries, 10).empty());
    EXPECT_TRUE(FuzzyMatcher::search("zz", entries, 10).empty());
    EXPECT_TRUE(FuzzyMatcher::search("ma", entries, 10, [] { return true; }).empty());
    int asked = 0;
    auto partial = FuzzyMatcher::search("ma", entries, 10, [&] { return ++asked > 1; });
    EXPECT_EQ(ids(partial), std::vector<std::string>{"1"});
    // Spellings of unequal length are matched on the shorter one, never past its end.
    Entry odd{"3", "ab", U"ab", U"abc"};
    EXPECT_EQ(FuzzyMatcher::search("abc", std::vector<Entry>{odd}, 10).size(), 0u);
    EXPECT_EQ(FuzzyMatcher::search("ab", std::vector<Entry>{odd}, 10).size(), 1u);
}

TEST(FuzzyMatcher, TopListOrderAndTies) {
    // Same name, different path lengths: scores fall as paths grow.
    auto withScore = [](const std::string& id, int pathLength) {
        return entry(id, "ab", std::string(static_cast<std::size_t>(pathLength), 'x'));
    };
    // a: high, b: low, c: same as a.
    std::vector<Entry> three{withScore("a", 2), withScore("b", 50), withScore("c", 2)};
    EXPECT_EQ(ids(FuzzyMatcher::search("ab", three, 2)), (std::vector<std::string>{"c", "a"}));
    std::vector<Entry> rising{withScore("a", 50), withScore("b", 2), withScore("c", 2)};
    EXPECT_EQ(ids(FuzzyMatcher::search("ab", rising, 1)), (std::vector<std::string>{"b"}));
    // No limit: everything, best first, equal scores in input order.
    EXPECT_EQ(ids(FuzzyMatcher::search("ab", three, 0)), (std::vector<std::string>{"a", "c", "b"}));
    // A word start beats a match in the middle of a word.
    std::vector<Entry> files{entry("mid", "submodel.h", "src/submodel.h"),
                             entry("start", "model.h", "src/model.h"),
                             entry("camel", "AppModel.h", "src/AppModel.h")};
    EXPECT_EQ(ids(FuzzyMatcher::search("model", files, 10)).front(), "start");
    EXPECT_EQ(ids(FuzzyMatcher::search("model", files, 10)).back(), "mid");
}

TEST(FuzzyMatcher, ALimitedListHoldsTheBestScoresOfTheWholeList) {
    // Names with every kind of boundary, mixed case and paths of many lengths, so the short-query
    // shortcuts meet candidates on both sides of the threshold.
    const char* stems[] = {"main", "Makefile",  "my_module", "mKey",           "lib/model", "m",     "a.m",
                           "Xm-m", "README.md", "ümlaut",    "CMakeLists.txt", "gtkmm",     "sMall", "abMb"};
    std::vector<Entry> entries;
    unsigned seed = 7;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::string name = stems[(seed >> 8) % std::size(stems)];
        if ((seed >> 4) % 3 == 0) name += std::to_string(i % 17);
        std::string path = std::string((seed >> 12) % 90, 'd') + "/" + name;
        entries.push_back(entry(std::to_string(i), name, path));
    }
    for (const char* query : {"m", "M", "k", "mm", "ma", "m_m", "lm"}) {
        SCOPED_TRACE(query);
        auto everything = FuzzyMatcher::search(query, entries, 0);
        for (int limit : {1, 10, 100}) {
            auto top = FuzzyMatcher::search(query, entries, limit);
            ASSERT_EQ(top.size(), std::min<std::size_t>(limit, everything.size()));
            for (std::size_t i = 0; i < top.size(); ++i) {
                EXPECT_EQ(top[i].score, everything[i].score) << "rank " << i;
                auto same = std::find_if(everything.begin(), everything.end(),
                                         [&](const auto& m) { return m.entry.id == top[i].entry.id; });
                ASSERT_NE(same, everything.end());
                EXPECT_EQ(same->matchPositions, top[i].matchPositions);
            }
        }
    }
}

TEST(FuzzyMatcher, PathLengthsCountCharactersNotBytes) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"src/main.cpp", 12},
        {"übersicht/ärger/öl.txt", 22},        // two-byte letters on both sides of 8-byte steps
        {"日本語/ファイル/テスト一覧.md", 17}, // three-byte letters
        {"emoji/😀😀😀😀😀😀/x", 14},                // four-byte letters
        {std::string(1000, 'a') + "é", 1001},
    };
    for (const auto& [path, count] : cases)
        EXPECT_EQ(FuzzyMatcher::characterCount(path), count) << path;
}
