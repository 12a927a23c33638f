/*
 * Checks the history store against a file on disk: how suggestions match and rank, how visits
 * merge, what the cap removes and what a damaged file yields. Each test writes its rows as JSON by
 * hand into a folder of its own and then builds a store over them, so loading is tried on data the
 * store did not save itself. The rows have to be written first, because entries() just returns
 * what the store already holds.
 */
#include "browser/WebBrowserHistoryStore.h"

#include "JSONValue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

struct HistoryFolder {
    fs::path dir;
    HistoryFolder() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/orvane-history-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    // Runs also when a failed ASSERT leaves the test early, so the folder does not stay behind.
    ~HistoryFolder() { fs::remove_all(dir); }
    fs::path file() const { return dir / "history.json"; }
    // Entries as the file holds them: dates in seconds since 2001, ages here in hours.
    void write(const std::vector<std::tuple<std::string, std::string, double, int>>& rows) const {
        auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        auto json = JSONValue::array();
        for (const auto& [title, url, hoursAgo, visits] : rows)
            json.push_back({{"id", UUID::random()},
                            {"title", title},
                            {"url", url},
                            {"lastVisitedAt", now - 978307200.0 - hoursAgo * 3600},
                            {"visitCount", visits}});
        // The temporary stream closes at the end of this statement, so the rows are on disk before
        // a store opens the file.
        std::ofstream(file()) << json.dump();
    }
};

std::vector<std::string> urls(const std::vector<WebHistoryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.url);
    return out;
}

} // namespace

// "My Page" is missing from the first result because neither its title nor its address contains
// "example"; the other three match by address, whatever the case of the typed text.
TEST(WebBrowserHistoryStore, SuggestionsRankFrequentAndRecentPagesAndMatchTheTextAsTyped) {
    HistoryFolder folder;
    folder.write({{"Docs", "https://docs.example.org/", 24 * 7, 50},
                  {"Fresh", "https://fresh.example.org/", 1.0 / 60, 1},
                  {"Day old", "https://day.example.org/", 24, 1},
                  {"My Page", "https://other.test/", 2, 1}});
    WebBrowserHistoryStore store(folder.file());
    ASSERT_EQ(store.entries().size(), 4u);
    // 50 visits a week ago (about 5.81) beat one a minute ago (2), which beats one a day ago.
    EXPECT_EQ(urls(store.suggestions("EXAMPLE", 5)),
              (std::vector<std::string>{"https://docs.example.org/", "https://fresh.example.org/",
                                        "https://day.example.org/"}));
    // Three entries match, so the limit is what cuts the result to two.
    EXPECT_EQ(urls(store.suggestions("example", 2)).size(), 2u);
    // This row matches by title alone: "my page" contains the text with its space, and the address
    // has no space.
    EXPECT_EQ(urls(store.suggestions(" page", 5)), std::vector<std::string>{"https://other.test/"})
        << "a leading space is part of the text";
    // Each string contains the empty text, yet it suggests nothing.
    EXPECT_TRUE(store.suggestions("", 5).empty());
    EXPECT_TRUE(store.suggestions("nowhere", 5).empty());
}

TEST(WebBrowserHistoryStore, VisitsMergeByAddressKeepTitlesAndTheCapDropsTheLeastRecent) {
    HistoryFolder folder;
    folder.write({{"Oldest", "https://oldest.test/", 100, 1}, {"Kept", "https://kept.test/", 1, 3}});
    {
        WebBrowserHistoryStore store(folder.file());
        store.recordVisit("https://kept.test/", "");
        EXPECT_EQ(store.entries()[1].title, "Kept") << "an empty title keeps the stored one";
        EXPECT_EQ(store.entries()[1].visitCount, 4);
        // The addresses all differ, so none merge: 2 + 499 makes 501, one over the cap. New ones
        // go to the front, which leaves "Oldest" and then "Kept" at the end; cutting the tail
        // would drop "Kept", so the next check tells the two rules apart.
        for (int i = 0; i < 499; ++i) store.recordVisit("https://site.test/" + std::to_string(i), "Page");
        ASSERT_EQ(store.entries().size(), 500u);
        EXPECT_EQ(std::count_if(store.entries().begin(), store.entries().end(),
                                [](const auto& e) { return e.url == "https://oldest.test/"; }),
                  0)
            << "the least recently visited goes, not the first inserted";
    }
    WebBrowserHistoryStore reloaded(folder.file());
    EXPECT_EQ(reloaded.entries().size(), 500u) << "every visit is written to history.json";

    // Valid JSON, but the id is a number and the other fields are absent.
    std::ofstream(folder.file()) << "[{\"id\": 1}]";
    EXPECT_TRUE(WebBrowserHistoryStore(folder.file()).entries().empty()) << "a damaged file is an empty history";
}
