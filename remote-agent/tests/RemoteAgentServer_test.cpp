/*
 * Drives the agent over a client connection and checks the line protocol itself: how ids come
 * back, which error codes bad input gets, what hello reports, how long a line may be and how
 * shutdown ends the connection. A test sends newline-terminated JSON, either as raw text or
 * through the client's call helpers, and reads the answers in order from the same connection. Raw
 * text is used where the exact bytes matter, and comparing dumped answers also pins the order of
 * their keys.
 */
#include "AgentTestSupport.h"

using namespace orvane::agent;
using namespace orvane::agent::testing;
namespace remote = orvane::remote;

namespace {

class RemoteAgentServerTest : public AgentEnvironment {};

TEST_F(RemoteAgentServerTest, EchoesIdentifiersAsTheirMethodsDefine) {
    AgentClient client;
    struct Case {
        const char* line;
        const char* expectedPrefix;
    };
    // The table pins two id rules. For ping, a missing id and an explicit null both give an answer
    // with no id key. The worktree, symlink and ignore methods copy the id instead, even an object
    // such as {"k":[1,2]}, and the parameters here are empty so that they fail before doing any
    // work.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{"time":)"},
        {R"({"id":"a","method":"ping"})", R"({"jsonrpc":"2.0","id":"a","result":)"},
        {R"({"method":"ping"})", R"({"jsonrpc":"2.0","result":)"},
        {R"({"id":null,"method":"ping"})", R"({"jsonrpc":"2.0","result":)"},
        // The methods that echo their id as sent answer "id":null without one.
        {R"({"method":"git_worktree_list","params":{}})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32602)"},
        {R"({"method":"fs_symlink","params":{}})", R"({"jsonrpc":"2.0","id":null,"error":)"},
        {R"({"id":{"k":[1,2]},"method":"git_check_ignore","params":{}})",
         R"({"jsonrpc":"2.0","id":{"k":[1,2]},"error":)"},
    };
    for (const auto& c : cases) {
        client.send(std::string(c.line) + "\n");
        auto line = client.readLine();
        ASSERT_TRUE(line) << c.line;
        // A prefix is enough because what follows differs between runs, such as the time in a ping
        // result.
        EXPECT_TRUE(line->dump().starts_with(c.expectedPrefix)) << c.line << " -> " << line->dump();
    }
}

TEST_F(RemoteAgentServerTest, AnswersBadInputWithProtocolErrorsAndKeepsServing) {
    AgentClient client;
    // Malformed lines: parse error without id, and the connection stays open.
    for (const char* bad :
         {"not json", "[1,2,3]", R"({"method":5})", R"({"id":3,"method":"ping","jsonrpc":1})"}) {
        // One connection carries the whole test, so a server that hung up after a bad line would
        // fail the next read.
        client.send(std::string(bad) + "\n");
        auto line = client.readLine();
        ASSERT_TRUE(line) << bad;
        // Valid JSON of the wrong shape counts as a parse error too: an array, a numeric method or
        // a numeric jsonrpc. The last line carries id 3, yet the answer leaves the id out.
        EXPECT_EQ(line->dump(), R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"parse error"}})")
            << bad;
    }
    // Method names are case-sensitive, so "Ping" does not reach ping.
    auto unknown = client.error("Ping");
    EXPECT_EQ(unknown, std::make_pair(-32601, std::string("method not found: Ping")));

    // Missing and ill-typed parameters.
    auto missing = client.callWithoutParams("get_snapshot");
    EXPECT_EQ(missing["error"]["code"], -32602);
    EXPECT_TRUE(missing["error"]["message"].get<std::string>().starts_with("invalid params: "));
    auto wrongType = client.error("read_file", WireValue{{"workspace_id", 5}});
    EXPECT_EQ(wrongType.first, -32602);
    EXPECT_TRUE(wrongType.second.starts_with("invalid params: ")) << wrongType.second;
    // An absent workspace_id passes the type check and gets its own message, while the number 5
    // above fails in decoding and gets the general prefix.
    auto required = client.error("list_dir", WireValue{{"path", ""}});
    EXPECT_EQ(required, std::make_pair(-32602, std::string("workspace_id is required")));

    // Empty lines and a CR before the newline.
    client.send("\n\r\n{\"id\":9,\"method\":\"ping\"}\r\n");
    auto line = client.readLine();
    ASSERT_TRUE(line);
    // The first answer read belongs to id 9, which shows that the two blank lines before it
    // produced no answer.
    EXPECT_EQ((*line)["id"], 9);
}

TEST_F(RemoteAgentServerTest, HelloReportsVersionCapabilitiesAndUpdates) {
    AgentClient client;
    auto plain = client.resultWith("hello", std::nullopt);
    EXPECT_EQ(plain["agent_version"], "0.6.0");
    EXPECT_EQ(plain["protocol_version"], 1);
    EXPECT_EQ(
        plain["capabilities"].dump(),
        R"({"watch_mode":"polling","search_backend":"rg","write_file":true,"reconnect":true,"git_snapshot":true,"git_read_blob":true,"git_worktree":true})");
    EXPECT_FALSE(plain.contains("update_available"));

    struct Case {
        const char* clientVersion;
        bool notice;
    };
    // A version below 0.6.0 brings the notice, and so does text that is no version, such as "abc".
    // A missing patch number counts as zero, so "0.6" equals 0.6.0 and stays quiet, as does an
    // empty version.
    for (const auto& c : {Case{"0.5.9", true}, Case{"0.5.10", true}, Case{"abc", true}, Case{"0.6.0", false},
                          Case{"0.6", false}, Case{"1.0.0", false}, Case{"", false}}) {
        auto r = client.result("hello", WireValue{{"client_version", c.clientVersion}});
        EXPECT_EQ(r.contains("update_available"), c.notice) << c.clientVersion;
        if (c.notice) {
            EXPECT_EQ(r["update_available"]["message"],
                      "Orvane 0.6.0 is available. Update the app to get the latest features.");
        }
    }
    // A hello with malformed parameters is still answered.
    EXPECT_EQ(client.result("hello", WireValue{{"client_version", 12}})["agent_version"], "0.6.0");
}

TEST_F(RemoteAgentServerTest, LineLimitIsOneMebibyteIncludingTheNewline) {
    {
        AgentClient client;
        // A JSON object of exactly 1,048,575 bytes, then the newline: accepted.
        std::string head = R"({"id":1,"method":"ping","pad":")";
        // The head is 31 bytes and the closing quote and brace are 2, so 1,048,542 x's bring the
        // line to 1,048,575 bytes; the newline then fills the limit exactly.
        std::string line = head + std::string(remote::kMaxLineBytes - 1 - head.size() - 2, 'x') + "\"}";
        ASSERT_EQ(line.size(), remote::kMaxLineBytes - 1);
        client.send(line + "\n");
        auto answer = client.readLine();
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["id"], 1);
    }
    {
        AgentClient client;
        std::string head = R"({"id":1,"method":"ping","pad":")";
        // One x more than above: the line alone reaches the limit and its newline goes past it.
        std::string line = head + std::string(remote::kMaxLineBytes - head.size() - 2, 'x') + "\"}";
        ASSERT_EQ(line.size(), remote::kMaxLineBytes);
        client.send(line + "\n");
        EXPECT_FALSE(client.readLine()); // closed, no answer
    }
}

TEST_F(RemoteAgentServerTest, ShutdownIsAnsweredThenEndsTheConnection) {
    AgentClient client;
    // Both requests go out in one send, so the ping is already on its way when shutdown is
    // handled. A server that went on serving would answer id 2, and the second read would then
    // return a line.
    client.send("{\"id\":1,\"method\":\"shutdown\"}\n{\"id\":2,\"method\":\"ping\"}\n");
    auto answer = client.readLine();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(), R"({"jsonrpc":"2.0","id":1,"result":{"status":"shutting_down"}})");
    EXPECT_FALSE(client.readLine());
    EXPECT_TRUE(client.shutdownSeen());
}

} // namespace
