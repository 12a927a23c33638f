/*
 * Checks text search through the agent with both of its backends, and the parser that splits their
 * output lines. The fixture writes small files with known match counts, opens their folder as a
 * workspace and keeps its id for the requests. Tests start with rg and can switch to grep by
 * changing PATH, which is put back afterwards. One test keeps a slow grep running to show that the
 * connection still answers and that the search can be cancelled by its search_id.
 */
#include "AgentTestSupport.h"
#include "SearchHandlers.h"

using namespace orvane::agent;
using namespace orvane::agent::testing;
namespace remote = orvane::remote;

namespace {

class SearchHandlersTest : public AgentEnvironment {
protected:
    // The base set-up comes first, and the files exist before the workspace is opened on their
    // folder.
    void SetUp() override {
        AgentEnvironment::SetUp();
        writeText(dir / "dots.txt", "a.b\naxb\n");
        std::string many;
        for (int i = 0; i < 20; ++i)
            many += "needle " + std::to_string(i) + "\n";
        writeText(dir / "many.txt", many);
        writeText(dir / "sub/long.txt", "   " + std::string(600, 'q') + "\n");
        id = client.openWorkspace(dir.path());
    }
    // The search backend follows PATH: a folder with grep and no rg makes the daemon use grep.
    void useGrepOnly() {
        fs::create_directories(grepOnly.path());
        // PATH will name this folder alone. Adding the system folder instead could bring rg back
        // into reach.
        fs::create_symlink("/usr/bin/grep", grepOnly / "grep");
        ::setenv("PATH", grepOnly.path().c_str(), 1);
    }
    // PATH belongs to the whole process, so a test that left it at the grep folder would change
    // the backend for the tests after it.
    void TearDown() override { ::setenv("PATH", savedPath.c_str(), 1); }

    // Read while the fixture is constructed, before a test body can change PATH.
    std::string savedPath = std::getenv("PATH");
    AgentClient client;
    TempDir dir;
    TempDir grepOnly;
    std::string id;
};

// A pattern whose back-references keep grep busy for far longer than any test waits.
constexpr const char* kSlowPattern = "^\\(x*\\)\\(x*\\)\\(x*\\)y\\3\\2\\1\\1$";

TEST_F(SearchHandlersTest, RgSearchesLiterallyAndCapsMatches) {
    auto dots = client.result("search", {{"workspace_id", id}, {"query", "a.b"}});
    EXPECT_EQ(dots["backend"], "rg");
    EXPECT_EQ(dots["matches"].dump(), R"([{"path":"dots.txt","line_number":1,"line_text":"a.b"}])");
    // As plain text "a.b" hits one line; as a regex its dot also matches the x in "axb", which
    // gives two.
    auto regex = client.result("search", {{"workspace_id", id}, {"query", "a.b"}, {"regex", true}});
    EXPECT_EQ(regex["matches"].size(), 2u);

    auto perFile = client.result("search", {{"workspace_id", id}, {"query", "needle"}});
    // The file has 20 matching lines, but one file contributes at most 5. That cap does not set
    // truncated.
    EXPECT_EQ(perFile["matches"].size(), 5u);
    EXPECT_FALSE(perFile["truncated"].get<bool>());

    auto limited = client.result("search", {{"workspace_id", id}, {"query", "needle"}, {"max_results", 1}});
    EXPECT_EQ(limited["matches"].size(), 1u);
    EXPECT_TRUE(limited["truncated"].get<bool>());
    // One match under a limit of one is complete. Truncated means that a further match was left
    // out, not merely that the limit was reached.
    auto exact = client.result("search", {{"workspace_id", id}, {"query", "axb"}, {"max_results", 1}});
    EXPECT_FALSE(exact["truncated"].get<bool>());

    auto longLine = client.result("search", {{"workspace_id", id}, {"query", "qqq"}});
    EXPECT_EQ(longLine["matches"][0]["path"], "sub/long.txt");
    // 497 is what remains of the line's first 500 bytes once its three leading spaces are trimmed;
    // the dots come on top.
    EXPECT_EQ(longLine["matches"][0]["line_text"], std::string(497, 'q') + "...");

    auto none = client.result("search", {{"workspace_id", id}, {"query", "absent-text"}, {"glob", "*.md"}});
    // No match gives null for matches, not an empty array, and the query is echoed.
    EXPECT_EQ(none.dump(), R"({"workspace_id":")" + id +
                               R"(","query":"absent-text","matches":null,"truncated":false,"backend":"rg"})");
}

TEST_F(SearchHandlersTest, GrepReadsTheQueryAsARegex) {
    useGrepOnly();
    auto dots = client.result("search", {{"workspace_id", id}, {"query", "a.b"}, {"glob", "*.txt"}});
    EXPECT_EQ(dots["backend"], "grep");
    EXPECT_EQ(dots["matches"].size(), 2u);
    EXPECT_EQ(client.resultWith("hello", std::nullopt)["capabilities"]["search_backend"], "grep");
}

TEST_F(SearchHandlersTest, RefusesBadRequestsBeforeSearching) {
    struct Case {
        WireValue params;
        int code;
        std::string message;
    };
    // Faults in the parameters give -32602, while a well-formed request for an unknown workspace
    // gives -32000. The long strings are passed whole, so length is checked before a backend sees
    // them.
    const Case cases[] = {
        {{{"query", "x"}}, -32602, "workspace_id is required"},
        {{{"workspace_id", id}}, -32602, "query is required"},
        {{{"workspace_id", id}, {"query", std::string(10001, 'a')}}, -32602, "query too long"},
        {{{"workspace_id", id}, {"query", "x"}, {"glob", std::string(1001, '*')}},
         -32602,
         "glob pattern too long"},
        {{{"workspace_id", "w-0"}, {"query", "x"}}, -32000, "workspace not found"},
    };
    // The printed parameters are cut to 80 characters to keep the 10,001-byte query out of a
    // failure message.
    for (const auto& c : cases)
        EXPECT_EQ(client.error("search", c.params), std::make_pair(c.code, c.message))
            << c.params.dump().substr(0, 80);
}

TEST_F(SearchHandlersTest, RunningSearchLetsOtherRequestsThroughAndCanBeCancelled) {
    useGrepOnly();
    // The three groups can share the 300 x's before the y in 45,451 ways. After it the pattern
    // needs those 300 and the first group once more, so 301 x's fit only a first group of length
    // one.
    writeText(dir / "slow.txt", std::string(300, 'x') + "y" + std::string(301, 'x') + "\n");
    // Sent without waiting for the answer, because the call helpers would block until the search
    // ended. The id "s1" lets the answer be picked out later.
    client.send(remote::encodeRequestLine(
        WireValue("s1"), "search",
        WireValue{{"workspace_id", id}, {"query", kSlowPattern}, {"search_id", "find-1"}}));
    // The connection still answers while grep works.
    EXPECT_EQ(client.result("ping").contains("time"), true);
    // An unknown search_id changes nothing: find-1 is still running for the next call to cancel.
    EXPECT_EQ(client.result("cancel_search", {{"search_id", "other"}}).dump(), R"({"status":"not_running"})");
    EXPECT_EQ(client.result("cancel_search", {{"search_id", "find-1"}}).dump(), R"({"status":"cancelled"})");
    auto answer = client.awaitAnswer(WireValue("s1"), std::chrono::seconds(20));
    EXPECT_EQ(answer["error"].dump(), R"({"code":-32000,"message":"search cancelled"})");
    // The identifier is free again once its search ended.
    EXPECT_EQ(client.result("cancel_search", {{"search_id", "find-1"}}).dump(),
              R"({"status":"not_running"})");
}

TEST(SearchLineParser, SplitsPathNumberAndText) {
    struct Case {
        std::string line, root;
        std::optional<SearchHandlers::Match> expected;
    };
    // The first two colons separate path, number and text, so later colons stay in the text. The
    // root is removed where the path starts with it, the number is read up to the first non-digit
    // ("7z" gives 7), and a line with fewer than two colons is no match.
    const Case cases[] = {
        {"/r/a.txt:12:  hit  ", "/r", SearchHandlers::Match{"a.txt", 12, "hit"}},
        {"/r/a.txt:3:x:y", "/r", SearchHandlers::Match{"a.txt", 3, "x:y"}},
        {"b.txt:7z:t", "/r", SearchHandlers::Match{"b.txt", 7, "t"}},
        {"no-colon", "/r", std::nullopt},
        {"one:colon", "/r", std::nullopt},
    };
    for (const auto& c : cases) {
        auto m = SearchHandlers::parseSearchLine(c.line, c.root);
        ASSERT_EQ(m.has_value(), c.expected.has_value()) << c.line;
        // The assertion above showed that both sides agree, so an empty result here is the
        // expected one and has no fields to compare.
        if (!m) continue;
        EXPECT_EQ(m->path, c.expected->path);
        EXPECT_EQ(m->lineNumber, c.expected->lineNumber);
        EXPECT_EQ(m->lineText, c.expected->lineText);
    }
    // A long line is cut at 500 bytes without splitting a character.
    auto cut = SearchHandlers::parseSearchLine("/r/f:1:" + std::string(499, 'a') + "\xC3\xA9" + "zzz", "/r");
    // The two-byte character takes bytes 500 and 501. Cutting at 500 would keep half of it, so the
    // cut moves back to 499 and the three dots follow, 502 bytes in all.
    EXPECT_EQ(cut->lineText, std::string(499, 'a') + "...");
}

} // namespace
