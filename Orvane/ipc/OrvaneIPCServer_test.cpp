/*
 * Checks the control socket from outside, mostly through real client connections that send framed
 * JSON and compare the answers. The fixture gives each test its own storage root and starts the
 * process-wide server there before the test body, then stops it afterwards. Because that one
 * server and its router outlive each test, handlers, sources and providers installed by a test
 * have to be taken out again at its end. Where a second instance is needed, a helper process plays
 * it, since the instance lock is meant to separate processes. Waiting for an answer before the
 * next step is what orders the test thread against the server's own thread.
 */
#include "ipc/EventHandler.h"
#include "ipc/IPCTestSupport.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCRouter.h"
#include "ipc/OrvaneIPCServer.h"
#include "ipc/ThemeHandler.h"

#include "platform/MainLoopTestHelper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

// The test host in a child process: its standard input stays open until stop().
class TestHostProcess {
public:
    // Starts it and returns its first line ("ready <socket>"), empty on failure.
    std::string start() {
        // Index 0 of a pipe is its read end and index 1 its write end, so the child reads
        // toChild[0] and writes fromChild[1].
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        // The child must not inherit the parent's ends. If it held a write end of its own standard
        // input, closing input_ in stop() would never reach it as end of input.
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        char* argv[] = {const_cast<char*>(ORVANE_IPC_TEST_SERVER), nullptr};
        int rc = posix_spawn(&pid_, ORVANE_IPC_TEST_SERVER, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        // Holding the write end open is what keeps the host running.
        input_ = toChild[1];
        output_ = fromChild[0];
        // posix_spawn returns its error instead of setting errno. On failure pid_ is reset, so
        // that neither stop() nor the destructor signals or waits for a process that was never
        // started.
        if (rc != 0) {
            pid_ = 0;
            return {};
        }
        // Blocks until the host has printed a whole line or its output closes. Reading byte by
        // byte takes nothing beyond the newline.
        std::string line;
        char c;
        while (::read(output_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    // Closes its input and returns its exit status (-1 when it did not exit normally).
    int stop() {
        // Closing the input is the request to exit, so it has to come before waitpid, which has no
        // time limit.
        if (input_ >= 0) ::close(input_);
        input_ = -1;
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = 0;
        if (output_ >= 0) ::close(output_);
        output_ = -1;
        // A child ended by a signal has no exit status, hence -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Covers a test that returns early: the host is killed first so that stop() can't wait for one
    // that hangs, then stop() reaps it and closes the pipes. After an explicit stop() the reset
    // fields make this do nothing.
    ~TestHostProcess() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        stop();
    }

private:
    pid_t pid_ = 0;
    int input_ = -1;
    int output_ = -1;
};

// Google Test builds a new fixture for each test, so home is new each time while server() stays
// the same object.
class IPCServerTest : public ::testing::Test {
protected:
    // With SIGPIPE ignored, writing to a connection that the server has already closed fails with
    // an error instead of ending the test process.
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        // The paths must be set before start(), which reads them for the lock, the socket and the
        // token file.
        server().setStoragePaths(home.root(), home.socket());
        server().start();
        ASSERT_TRUE(server().isListening());
    }
    // Also fine after a test that stopped the server itself: without the instance lock, stop()
    // returns before it deletes files.
    void TearDown() override { server().stop(); }
    static OrvaneIPCServer& server() { return OrvaneIPCServer::shared(); }

    // Returns the client even when authentication failed; the expectation inside records the
    // failure. A caller that tests only the pointer relies on that.
    std::unique_ptr<RawClient> authenticated() {
        auto client = std::make_unique<RawClient>(home.socket());
        EXPECT_TRUE(client->authenticate());
        return client;
    }

    PrivateHome home;
};

// Looks at the entry itself, not at what a link points to. If the path is missing, the zeroed
// struct gives mode 0, which matches none of the expected modes.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Answers with the action and params it received, so routing can be observed.
struct EchoHandler : OrvaneIPCNamespaceHandler {
    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> id,
                const IPCConnectionRef& connection) override {
        connection->send(IPCResponse::success(id, JSONValue{{"action", action}, {"params", params}}));
    }
};

} // namespace

TEST_F(IPCServerTest, FilesArePrivateAndGoAwayOnStop) {
    EXPECT_EQ(modeOf(home.root()), 0700u);
    EXPECT_EQ(modeOf(home.socket()), 0600u);
    EXPECT_EQ(modeOf(home.tokenFile()), 0600u);
    auto token = readWholeFile(home.tokenFile());
    ASSERT_TRUE(token);
    // The token is 32 random bytes in Base64: 30 bytes make 40 characters, and the last 2 make 3
    // more plus one '=', 44 in all.
    EXPECT_EQ(token->size(), 44u);
    EXPECT_EQ(token->back(), '=');

    server().stop();
    EXPECT_FALSE(std::filesystem::exists(home.socket()));
    EXPECT_FALSE(std::filesystem::exists(home.tokenFile()));
    server().start();
    auto second = readWholeFile(home.tokenFile());
    ASSERT_TRUE(second);
    // A token read before a restart must not open the server after it.
    EXPECT_NE(*second, *token);
    EXPECT_TRUE(authenticated());
}

TEST_F(IPCServerTest, AuthenticationRules) {
    // Requests before auth are refused but the connection stays for another try.
    RawClient client(home.socket());
    client.request(5, "tab.list");
    auto reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply,
              JSONValue::parse(R"({"jsonrpc":"2.0","id":5,"error":{"code":-1,"message":"Unauthorized"}})"));
    // A token of the wrong type and an absent one get the same answer, and neither uses up the
    // connection: the loop and the later authentication all run on this one client.
    for (auto params : {JSONValue{{"token", 123}}, JSONValue::object()}) {
        client.request(6, "auth", params);
        EXPECT_EQ(errorOf(client.receive()),
                  JSONValue::parse(R"({"code":-32602,"message":"Missing token"})"));
    }
    // Here the request has no params member at all.
    client.sendJSON({{"jsonrpc", "2.0"}, {"id", 7}, {"method", "auth"}});
    EXPECT_EQ(errorOf(client.receive())["message"], "Missing token");
    ASSERT_TRUE(client.authenticate());
    // Once authenticated, "auth" is just an unknown method.
    client.request(8, "auth", JSONValue{{"token", "x"}});
    EXPECT_EQ(errorOf(client.receive())["message"], "Method not found: auth");

    // A wrong token is answered, then the connection closes; a new one may try again.
    RawClient wrong(home.socket());
    // The guess has the length of a real token, so it gets past the length check and is turned
    // down by the byte comparison.
    wrong.request(1, "auth", JSONValue{{"token", std::string(44, 'A')}});
    EXPECT_EQ(errorOf(wrong.receive())["code"], -1);
    EXPECT_TRUE(wrong.closedByServer(3));
    EXPECT_TRUE(authenticated());
}

TEST_F(IPCServerTest, UnauthenticatedConnectionTimesOutAfterTwoSeconds) {
    RawClient idle(home.socket());
    auto start = std::chrono::steady_clock::now();
    auto reply = idle.receive(10);
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(reply);
    // The refusal has no id, because no request was made that it could answer.
    EXPECT_EQ(*reply, JSONValue::parse(R"({"jsonrpc":"2.0","error":{"code":-1,"message":"Unauthorized"}})"));
    // The clock here starts after the connection was made, when the server's time-out may already
    // be running, so 100 ms of slack is allowed below two seconds.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_TRUE(idle.closedByServer(3));

    // One that authenticates well within the limit stays on after it.
    RawClient prompt(home.socket());
    ASSERT_TRUE(prompt.authenticate());
    // Waits past the two-second limit, so a time-out that authentication had failed to cancel
    // would show.
    runMainLoopFor(2.3);
    prompt.request(2, "status.ping");
    EXPECT_EQ((*prompt.receive())["result"], "pong");
}

TEST_F(IPCServerTest, MalformedFramesAreAnsweredAndTheConnectionKept) {
    auto client = authenticated();
    // Each payload travels in a complete frame, so the stream stays in step and only the content
    // is refused. The samples include cut-off JSON, an array as the request, a string id, array
    // params and bytes that are not UTF-8.
    const char* unreadable[] = {"",
                                "{",
                                "[]",
                                R"({"jsonrpc":"2.0","id":"7","method":"status.ping"})",
                                R"({"jsonrpc":"2.0","id":7,"method":"status.ping","params":[]})",
                                "\xff\xfe"};
    for (const char* payload : unreadable) {
        client->sendPayload(payload);
        auto reply = client->receive();
        ASSERT_TRUE(reply) << payload;
        // Even the payloads that carry an id are answered without one.
        EXPECT_EQ(*reply,
                  JSONValue::parse(R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})"))
            << payload;
    }
    // Two requests in one write, then one split over many writes: answered in order.
    auto a = *IPCFraming::framePayload(R"({"jsonrpc":"1.0","id":10,"method":"status.ping","params":null})");
    auto b = *IPCFraming::framePayload(R"({"jsonrpc":"2.0","id":11,"method":"status.ping"})");
    client->sendBytes(a + b);
    for (char c : a)
        client->sendBytes(std::string_view(&c, 1));
    // Ids 10 and 11 come from the joined write, and the second 10 from the same frame sent byte by
    // byte.
    for (std::int64_t id : {10, 11, 10}) {
        auto reply = client->receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["id"], id);
        // The request with id 10 said "1.0" and had null params; it is accepted and still answered
        // as "2.0".
        EXPECT_EQ((*reply)["jsonrpc"], "2.0");
        EXPECT_EQ((*reply)["result"], "pong");
    }
    // A large frame is fine once authenticated.
    client->request(12, "status.ping", JSONValue{{"pad", std::string(300 * 1024, 'x')}});
    EXPECT_EQ((*client->receive())["id"], 12);
}

TEST_F(IPCServerTest, OversizedFramesCloseTheConnectionWithoutAnswer) {
    // Before auth only small frames are read.
    RawClient early(home.socket());
    // The token alone is 16,384 bytes, so the frame with its JSON around it is larger still.
    early.request(1, "auth", JSONValue{{"token", std::string(16 * 1024, 'x')}});
    EXPECT_FALSE(early.receive(3));
    EXPECT_TRUE(early.closedByServer(1));

    // After auth the limit is the protocol's: a header over it closes, but the frames
    // before it in the same write are answered first.
    auto client = authenticated();
    auto ping = *IPCFraming::framePayload(R"({"jsonrpc":"2.0","id":2,"method":"status.ping"})");
    // The explicit length of 4 keeps the zero bytes, at which a plain literal would end. No body
    // follows, so the server has to decide on the header alone.
    client->sendBytes(ping + std::string("\x10\x00\x00\x01", 4));
    auto reply = client->receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["id"], 2);
    EXPECT_TRUE(client->closedByServer(3));
    EXPECT_TRUE(authenticated()) << "the server keeps serving others";
}

TEST_F(IPCServerTest, RouterNamespacesAndActions) {
    ASSERT_TRUE(server().router().setHandler("tab", std::make_shared<EchoHandler>()));
    ASSERT_TRUE(server().router().setHandler("theme", std::make_shared<EchoHandler>()));
    // Only namespaces in the router's table can be given a handler.
    EXPECT_FALSE(server().router().setHandler("nosuch", std::make_shared<EchoHandler>()));
    auto client = authenticated();

    struct Case {
        std::string method;
        std::string notFound; // empty: routed to the handler
        std::string action = "";
    };
    // A method splits at its first inner dot: "tab.rename.now" gives "tab" and "rename.now", and a
    // leading dot is skipped, so ".tab.list" gives "tab" and "list". Names are case-sensitive.
    // "theme.reset" is refused although an echo handler that would answer anything is installed
    // for "theme", so that refusal comes from the router; "tab" actions pass through unchecked.
    const Case cases[] = {
        {"foo.bar", "Method not found: foo.bar"},
        {"tab", "Method not found: tab"},
        {"tab.", "Method not found: tab."},
        {"", "Method not found: "},
        {"Tab.list", "Method not found: Tab.list"},
        {"status.uptime", "Method not found: status.uptime"},
        {"event.unsubscribe", "Method not found: event.unsubscribe"},
        {"theme.reset", "Method not found: theme.reset"},
        {"ai.other", "Method not found: ai.other"},
        {"terminal.send", "Method not found: terminal.send"}, // no handler installed yet
        {"tab.rename.now", "", "rename.now"},
        {".tab.list", "", "list"},
        {"theme.apply", "", "apply"},
    };
    std::int64_t id = 100;
    for (const auto& c : cases) {
        client->sendJSON({{"jsonrpc", "2.0"}, {"id", id}, {"method", c.method}, {"params", nullptr}});
        auto reply = client->receive();
        ASSERT_TRUE(reply) << c.method;
        EXPECT_EQ((*reply)["id"], id) << c.method;
        if (c.notFound.empty()) {
            EXPECT_EQ((*reply)["result"]["action"], c.action) << c.method;
            // The request sent null params, but the handler is given an empty object.
            EXPECT_EQ((*reply)["result"]["params"], JSONValue::object()) << c.method;
        } else {
            EXPECT_EQ(errorOf(reply), JSONValue({{"code", -32601}, {"message", c.notFound}})) << c.method;
        }
        ++id;
    }
    // The router lives on after this test, so the echo handlers must not stay in it; "theme" gets
    // its real handler back.
    server().router().setHandler("tab", nullptr);
    server().router().setHandler("theme", std::make_shared<ThemeHandler>());
}

TEST_F(IPCServerTest, StatusMethods) {
    auto client = authenticated();
    client->request(3, "status.ping");
    EXPECT_EQ(*client->receive(), JSONValue::parse(R"({"jsonrpc":"2.0","id":3,"result":"pong"})"));
    client->request(4, "status.version");
    auto plain = (*client->receive())["result"];
    // In a normal run the answer has just these two fields; the safe mode fields appear only while
    // a reason is supplied.
    EXPECT_EQ(plain.size(), 2u);
    EXPECT_TRUE(plain["version"].is_string() && plain["build"].is_string());

    const std::string reason = "Safe mode: started with --safe-mode, so plugins are not running.";
    server().router().setSafeModeReasonSource([reason] { return std::optional(reason); });
    client->request(5, "status.version");
    auto safe = (*client->receive())["result"];
    server().router().setSafeModeReasonSource(nullptr);
    EXPECT_EQ(safe["safeMode"], true);
    EXPECT_EQ(safe["safeModeReason"], reason);
}

TEST_F(IPCServerTest, SubscriptionsReceiveMatchingEventsOnce) {
    auto tabs = authenticated();
    auto everything = authenticated();
    auto none = authenticated();
    tabs->request(2, "event.subscribe", JSONValue{{"pattern", "tab.*"}});
    EXPECT_EQ(*tabs->receive(),
              JSONValue::parse(R"({"jsonrpc":"2.0","id":2,"result":{"subscribed":"tab.*"}})"));
    // Repeated and overlapping patterns on one connection: "tab.created" matches both "*" and
    // "tab.*" but must still arrive once.
    for (const char* pattern : {"*", "tab.*", "*", ""}) {
        everything->request(3, "event.subscribe", JSONValue{{"pattern", pattern}});
        EXPECT_EQ((*everything->receive())["result"]["subscribed"], pattern);
    }
    // A failed subscribe must also leave the earlier "tab.*" subscription of this client in place,
    // as the events below show.
    for (auto params : {JSONValue::object(), JSONValue{{"pattern", 5}}}) {
        tabs->request(4, "event.subscribe", params);
        EXPECT_EQ(errorOf(tabs->receive()),
                  JSONValue::parse(R"({"code":-32602,"message":"Missing 'pattern'"})"));
    }
    everything->request(5, "event.list");
    auto list = (*everything->receive())["result"];
    ASSERT_EQ(list.size(), 29u);
    EXPECT_EQ(list.front(), "tab.created");
    EXPECT_EQ(list.back(), "agent.state-changed");

    // "tab.*" needs the dot, so it matches neither "task.created" nor plain "tab". The subscribe
    // answers have been read by now, so the subscriptions are in force before the first broadcast.
    for (const char* name : {"task.created", "tab", "tab.created"}) {
        IPCEvent event;
        event.method = name;
        event.params = JSONValue{{"n", name}};
        server().broadcast(event);
    }
    // Events arrive in order; "tab.*" sees only the tab event, "*" all three once each.
    auto first = tabs->receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first,
              JSONValue::parse(R"({"jsonrpc":"2.0","method":"tab.created","params":{"n":"tab.created"}})"));
    for (const char* name : {"task.created", "tab", "tab.created"})
        EXPECT_EQ((*everything->receive())["method"], name);
    // Silence is the proof that nothing was sent twice, and that the client without a subscription
    // got nothing.
    EXPECT_FALSE(everything->receive(0.3));
    EXPECT_FALSE(tabs->receive(0.1));
    EXPECT_FALSE(none->receive(0.1));
}

TEST_F(IPCServerTest, AgentStateSnapshotFollowsTheSubscribeAnswer) {
    int snapshots = 0;
    server().router().eventHandler().setAgentStateSnapshotSource([&] {
        ++snapshots;
        IPCEvent event;
        event.method = "agent.state-changed";
        event.params = JSONValue{{"state", "working"}};
        return std::vector<IPCEvent>{event};
    });
    auto client = authenticated();
    // The snapshot is an "agent.state-changed" event, so "pane.*" must not bring it. The other
    // three subscriptions each do, including the repeated "agent.*", which gives the count of 3
    // below.
    for (const char* pattern : {"pane.*", "agent.*", "*", "agent.*"}) {
        client->request(2, "event.subscribe", JSONValue{{"pattern", pattern}});
        EXPECT_EQ((*client->receive())["result"]["subscribed"], pattern);
        if (std::string(pattern) == "pane.*") {
            EXPECT_FALSE(client->receive(0.3));
            continue;
        }
        auto snapshot = client->receive();
        ASSERT_TRUE(snapshot) << pattern;
        EXPECT_EQ((*snapshot)["method"], "agent.state-changed");
    }
    EXPECT_EQ(snapshots, 3);
    // The source refers to this function's local counter, so it has to be removed before the
    // function returns.
    server().router().eventHandler().setAgentStateSnapshotSource(nullptr);
}

TEST_F(IPCServerTest, SubscriberThatStopsReadingIsDropped) {
    auto stuck = authenticated();
    auto reader = authenticated();
    // Reading the answer makes sure that both are subscribed before the broadcasts begin.
    for (auto* c : {stuck.get(), reader.get()}) {
        c->request(2, "event.subscribe", JSONValue{{"pattern", "*"}});
        c->receive();
    }
    IPCEvent event;
    event.method = "terminal.cwd-changed";
    event.params = JSONValue{{"pad", std::string(64 * 1024, 'p')}};
    // Far more than the socket buffers and the queue bound hold; the reader keeps up.
    int received = 0;
    // 400 events of 64 KiB are 25 MiB for each subscriber. The reader takes every event before the
    // next is sent, so its queue stays short while the other's grows.
    for (int i = 0; i < 400; ++i) {
        server().broadcast(event);
        if (reader->receive()) ++received;
    }
    EXPECT_EQ(received, 400);
    // The stuck one was cut off: after what the socket already held, its stream ends.
    EXPECT_TRUE(stuck->closedByServer(10));
    reader->request(3, "status.ping");
    EXPECT_EQ((*reader->receive())["result"], "pong");
}

// Clients that never read what they asked for: cut off once their queue is full, so the
// application's memory stays bounded.
TEST_F(IPCServerTest, ClientsThatStopReadingTheirAnswersAreDropped) {
    // Before auth: refusals pile up for a flood of requests.
    RawClient flood(home.socket());
    std::string frames;
    for (int i = 0; i < 20000; ++i)
        frames += *IPCFraming::framePayload(R"({"jsonrpc":"2.0","id":1,"method":"tab.list"})");
    flood.sendBytes(frames);
    EXPECT_TRUE(flood.hungUpWithoutReading(5));

    // After auth: large answers to a client that reads none of them.
    ASSERT_TRUE(server().router().setHandler("tab", std::make_shared<EchoHandler>()));
    auto greedy = authenticated();
    // Each echo returns the 1 MiB pad, so the 100 requests ask for about 100 MiB of answers.
    auto echo = *IPCFraming::framePayload(
        JSONValue{{"jsonrpc", "2.0"}, {"id", 5}, {"method", "tab.echo"}, {"params", {{"pad", std::string(1 << 20, 'e')}}}}
            .dump());
    for (int i = 0; i < 100; ++i)
        greedy->sendBytes(echo);
    EXPECT_TRUE(greedy->hungUpWithoutReading(20));
    server().router().setHandler("tab", nullptr);
    EXPECT_TRUE(authenticated()) << "the server keeps serving others";
}

TEST_F(IPCServerTest, ConnectionsWaitingForAuthAreCapped) {
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (int i = 0; i < 300; ++i) {
        waiting.push_back(std::make_unique<RawClient>(home.socket()));
        // Connecting succeeds even beyond the cap, because the server accepts the surplus and then
        // closes it; the cut can only be seen afterwards.
        ASSERT_TRUE(waiting.back()->connected());
    }
    // Long enough for the server to work through the queue, yet well below the two-second
    // time-out, which would close the remaining connections too and spoil the count.
    runMainLoopFor(0.3);
    int cut = 0;
    for (auto& c : waiting)
        if (c->hungUpWithoutReading(0)) ++cut;
    // The server lets 256 connections wait for authentication, so 44 of the 300 are closed.
    EXPECT_EQ(cut, 300 - 256);
    waiting.clear();
    // Once they are gone, a client gets in again.
    bool in = false;
    // The server frees a place only when it notices that a client has gone, so a new one may still
    // be cut at first. The retries allow it about five seconds.
    for (int attempt = 0; attempt < 50 && !in; ++attempt) {
        RawClient client(home.socket());
        in = client.authenticate();
        if (!in) runMainLoopFor(0.1);
    }
    EXPECT_TRUE(in);
}

TEST_F(IPCServerTest, DeeplyNestedFramesAreParseErrors) {
    auto client = authenticated();
    // The brackets balance, so the text is well-formed JSON and only its depth of 40,000 can be
    // the reason for the refusal.
    client->sendPayload(R"({"jsonrpc":"2.0","id":3,"method":"status.ping","params":{"x":)" +
                        std::string(40000, '[') + std::string(40000, ']') + "}}");
    EXPECT_EQ(errorOf(client->receive()), JSONValue::parse(R"({"code":-32700,"message":"Parse error"})"));
    client->request(4, "status.ping");
    EXPECT_EQ((*client->receive())["result"], "pong");
}

// A start that fails leaves no token behind; a good one never changes the process's umask.
TEST_F(IPCServerTest, TokenFileOnlyForABoundSocket) {
    server().stop();
    ASSERT_FALSE(std::filesystem::exists(home.tokenFile()));
    // A Unix socket address on Linux holds 108 bytes of path, so a name of 120 characters makes
    // the bind fail, before the step that writes the token.
    server().setStoragePaths(home.root(), home.root() / std::string(120, 's'));
    server().start();
    EXPECT_FALSE(server().isListening());
    EXPECT_FALSE(std::filesystem::exists(home.tokenFile()));
    // The failed start still holds the instance lock of the long path. It has to be released here,
    // or the next start would take the lock as already held and never lock the new path.
    server().stop();

    server().setStoragePaths(home.root(), home.socket());
    // With a mask of 0 nothing is stripped from the mode of a new file, so the 0600 checked below
    // must come from the server itself.
    mode_t previous = ::umask(0);
    server().start();
    // The mask can be read only by setting it, so this call fetches the value and restores the old
    // one at once.
    mode_t during = ::umask(previous);
    EXPECT_EQ(during, 0u);
    ASSERT_TRUE(server().isListening());
    EXPECT_EQ(modeOf(home.socket()), 0600u);
    EXPECT_EQ(modeOf(home.tokenFile()), 0600u);
    EXPECT_TRUE(authenticated());
}

TEST_F(IPCServerTest, AnswersKeepRequestOrderWhenTheSocketIsFull) {
    ASSERT_TRUE(server().router().setHandler("tab", std::make_shared<EchoHandler>()));
    auto client = authenticated();
    // One write: an answer far larger than the socket buffer, then small ones that must wait
    // behind it, then another large one.
    const std::string big(4 * 1024 * 1024, 'b');
    std::string bytes;
    // Collects the frames in one buffer, so that all the requests can go out in a single write.
    auto add = [&](std::int64_t id, const std::string& method, JSONValue params) {
        bytes += *IPCFraming::framePayload(
            JSONValue{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
    };
    add(10, "tab.echo", {{"pad", big}});
    for (std::int64_t id = 11; id < 20; ++id)
        add(id, "status.ping", JSONValue::object());
    add(20, "tab.echo", {{"pad", big}});
    add(21, "status.ping", JSONValue::object());
    client->sendBytes(bytes);
    // Ids were given in sending order, so a small answer that overtook a large one would show up
    // as a wrong id.
    for (std::int64_t id = 10; id <= 21; ++id) {
        auto reply = client->receive(30);
        ASSERT_TRUE(reply) << id;
        EXPECT_EQ((*reply)["id"], id);
        if (id == 10 || id == 20)
            EXPECT_EQ((*reply)["result"]["params"]["pad"], big) << id;
        else
            EXPECT_EQ((*reply)["result"], "pong") << id;
    }
    server().router().setHandler("tab", nullptr);
}

TEST_F(IPCServerTest, TestHostKeepsItsConfigurationBesideItsSocket) {
    server().stop(); // the host takes this storage root
    TestHostProcess host;
    ASSERT_EQ(host.start(), "ready " + home.socket().string());

    {
        RawClient client(home.socket());
        client.setTokenFile(home.tokenFile());
        ASSERT_TRUE(client.authenticate());
        client.request(2, "config.path");
        EXPECT_EQ((*client.receive())["result"], (home.root() / "config.json").string());
        client.request(3, "config.set", JSONValue{{"key", "test.host.value"}, {"value", 5}});
        EXPECT_TRUE(client.receive());
    }
    // End of input stops it, writing what it holds.
    EXPECT_EQ(host.stop(), 0);
    // The file is read only after stop() has seen the host exit, so its last write is complete.
    auto onDisk = parseJSON(readWholeFile(home.root() / "config.json").value_or(""));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ((*onDisk)["test.host.value"], 5);
    // The host's exit has freed the lock on this root, so the server can run here again.
    server().start();
}

TEST_F(IPCServerTest, ClientClosingMidFrameLeavesTheServerServing) {
    {
        auto client = authenticated();
        // The 15 bytes are the four-byte header, ten characters of text and the literal's closing
        // zero, less than the header announces. The server is left waiting for the rest when the
        // client closes.
        client->sendBytes(std::string("\x00\x00\x00\x40{\"jsonrpc\"", 15));
    }
    EXPECT_TRUE(authenticated());
}

TEST_F(IPCServerTest, StaleSocketIsReplacedButALiveInstanceIsNeverTouched) {
    server().stop();
    // A socket file nobody listens on, as a crash leaves it.
    std::filesystem::create_directories(home.root());
    {
        // Binding creates the socket file and closing the descriptor does not remove it, so the
        // path stays occupied with nobody behind it.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying one byte less than the zeroed array holds keeps the path terminated.
        std::strncpy(address.sun_path, home.socket().c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    // No process holds the lock, so start() removes the leftover file first; otherwise the bind
    // would fail because the address is in use.
    server().start();
    ASSERT_TRUE(server().isListening());
    EXPECT_TRUE(authenticated());
    // Releases the lock, without which the host could not start on this root.
    server().stop();

    // Another process owns the storage root: this one must leave its files alone.
    TestHostProcess host;
    ASSERT_EQ(host.start(), "ready " + home.socket().string());

    struct stat before {};
    ::lstat(home.socket().c_str(), &before);
    auto token = readWholeFile(home.tokenFile());
    // The host holds the lock, so this start gives up before it reaches the socket or token file.
    // The unchanged inode and token below show it.
    server().start();
    EXPECT_FALSE(server().isListening());
    struct stat after {};
    ::lstat(home.socket().c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(readWholeFile(home.tokenFile()), token);
    // This process never got the lock, so stop() must not delete files that belong to the host.
    server().stop();
    EXPECT_TRUE(std::filesystem::exists(home.socket()));
    RawClient client(home.socket());
    client.setTokenFile(home.tokenFile());
    EXPECT_TRUE(client.authenticate()) << "the live instance still answers";

    EXPECT_EQ(host.stop(), 0); // end of input stops it
    EXPECT_FALSE(std::filesystem::exists(home.socket()));
    // Now it is gone, this process may take over.
    server().start();
    EXPECT_TRUE(server().isListening());
}

namespace {

// Stands in for a window with a fixed id and a fixed list of tabs, the two things the lookups ask
// for.
struct TestProvider : OrvaneAppStateProvider {
    TestProvider(UUID window, std::vector<UUID> tabs) : window_(window), tabs_(std::move(tabs)) {}
    UUID ipcWindowID() const override { return window_; }
    std::vector<UUID> tabIDsGetter() override { return tabs_; }
    UUID window_;
    std::vector<UUID> tabs_;
};

} // namespace

TEST_F(IPCServerTest, ProvidersAreFoundByWindowAndByTab) {
    UUID w1 = UUID::random(), w2 = UUID::random(), t1 = UUID::random(), t2 = UUID::random();
    auto p1 = std::make_shared<TestProvider>(w1, std::vector{t1});
    auto p2 = std::make_shared<TestProvider>(w2, std::vector{t2});
    server().registerProvider(p1, w1);
    server().registerProvider(p2, w2);
    EXPECT_EQ(server().windowID(t2), w2);
    EXPECT_EQ(server().windowID(t1), w1);
    EXPECT_EQ(server().windowID(UUID::random()), std::nullopt);
    EXPECT_EQ(server().allProviders().size(), 2u);

    // Window 1 was registered first, so an answer of p2 can only come from the key window source.
    server().setKeyWindowIDSource([&] { return std::optional(w2); });
    // Neither a text that is not a UUID nor a number names a window, so both fall back to the
    // front one.
    EXPECT_EQ(server().providerForRequest(JSONValue{{"windowID", "front"}}), p2);
    EXPECT_EQ(server().providerForRequest(JSONValue{{"windowID", 5}}), p2);
    EXPECT_EQ(server().providerForRequest(JSONValue{{"windowID", w1.uuidString()}}), p1);
    server().unregisterProvider(w1);
    // A valid id of a window that is gone gives nothing rather than the front window, so a request
    // can't act on a window it did not name.
    EXPECT_EQ(server().providerForRequest(JSONValue{{"windowID", w1.uuidString()}}), nullptr);
    // Without a source the earliest registered window still present counts as front, here window
    // 2. The source also refers to the local w2, so it may not outlive this function.
    server().setKeyWindowIDSource(nullptr);
    EXPECT_EQ(server().frontProvider(), p2);
    server().unregisterProvider(w2);
    EXPECT_EQ(server().frontProvider(), nullptr);
}
