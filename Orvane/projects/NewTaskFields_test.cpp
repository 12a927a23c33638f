/*
 * Feeds typed text through normalizedURL and checks its result, then passes that result on to
 * browserTitle, while searchQuery gets the typed text directly. A second test covers how a
 * drawing's path and title are shown. Both use fixed strings and touch no disk or network.
 */
#include "projects/NewTaskFields.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::NewTaskFields;

TEST(NewTaskFields, AddressesSearchesAndTitles) {
    constexpr auto ddg = WebBrowserSearchEngine::duckduckgo;
    struct Case {
        std::string typed;
        std::optional<std::string> url;
        std::string title;
        std::string query;
    };
    // A space or a missing dot sends text to the search engine: "two words.com" has a dot but also
    // a space, and "localhost:8080" has no dot. The query column is empty when the text is an
    // address or blank.
    const std::vector<Case> cases = {
        {"example.org", "https://example.org", "example.org", ""},
        {"  https://www.example.org/a?b  ", "https://www.example.org/a?b", "example.org", ""},
        {"ftp://files.example.org:21/x", "ftp://files.example.org:21/x", "files.example.org", ""},
        {"finish.", "https://duckduckgo.com/?q=finish.", "duckduckgo.com", "finish."},
        {"two words.com", "https://duckduckgo.com/?q=two%20words.com", "duckduckgo.com", "two words.com"},
        {"localhost:8080", "https://duckduckgo.com/?q=localhost%3A8080", "duckduckgo.com", "localhost:8080"},
        {"c++ & rust#1", "https://duckduckgo.com/?q=c%2B%2B%20%26%20rust%231", "duckduckgo.com", "c++ & rust#1"},
        {"   ", std::nullopt, "Web", ""},
        {"", std::nullopt, "Web", ""},
    };
    for (const auto& c : cases) {
        auto url = normalizedURL(c.typed, ddg);
        EXPECT_EQ(url, c.url) << c.typed;
        EXPECT_EQ(browserTitle(url), c.title) << c.typed;
        EXPECT_EQ(searchQuery(c.typed), c.query) << c.typed;
    }
    EXPECT_EQ(browserTitle(std::string("https://user@[::1]:3000/x")), "[::1]");
}

TEST(NewTaskFields, DrawingFiles) {
    EXPECT_EQ(shownPath("/home/u/art/plan.excalidraw", "/home/u"), "~/art/plan.excalidraw");
    // "/home/us" begins with the letters of "/home/u" but is another folder, so the match must end
    // at a slash.
    EXPECT_EQ(shownPath("/home/us/plan.excalidraw", "/home/u"), "/home/us/plan.excalidraw");
    EXPECT_EQ(titleOfDrawing("/home/u/art/release plan.excalidraw"), "release plan");
}
