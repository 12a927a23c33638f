/*
 * Runs IPCClient against a RecordingPeer on a Unix socket in a test home and checks both ends: the
 * requests the peer recorded and the values or errors the caller gets. The fixture prepares the
 * environment and token file before each test, so create can authenticate without further setup. A
 * test that cares about the answers calls script, which replies to auth by itself and then hands
 * out one list of chunks per request. Authentication uses request id 1, so a test's own calls
 * start at id 2.
 */
#include "IPCClient.h"
#include "testing/RecordingPeer.h"
#include "testing/TestHome.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

// SetUp writes this to the token file, and a peer that should accept the client is given the same
// value; a refusal is tested by changing one side.
constexpr const char* kToken = "dG9rZW4tZm9yLWNsaWVudC10ZXN0cw==";
// Has the form of a UUID, which decides whether the client sends it: "front" and "not-a-uuid"
// below are left out of the request.
const std::string kWindow = "0B9C8A30-8F5E-4F6A-9D53-2A1C3E4F5A6B";

// Merges body, which holds a result or an error, into the envelope. The id is the caller's choice,
// so a test can answer with one that differs from the request's.
std::string reply(const JSONValue& id, const JSONValue& body) {
    JSONValue r = {{"jsonrpc", "2.0"}, {"id", id}};
    r.update(body);
    return RecordingPeer::frame(r);
}

class IPCClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("HOME", home_.path().c_str(), 1);
        ::unsetenv("ORVANE_SOCKET");
        ::unsetenv("ORVANE_PROFILE");
        // The file ends in a newline while the auth request is expected to hold the bare token, so
        // reading it has to drop the newline.
        home_.write("token", std::string(kToken) + "\n");
        ::setenv("ORVANE_TOKEN_FILE", (home_.path() / "token").c_str(), 1);
    }
    std::string socket() const { return (home_.path() / "s.sock").string(); }

    // Answers auth like the workspace, then each later request with the next scripted chunks.
    void script(RecordingPeer& peer, std::vector<std::vector<std::string>> answers) {
        // The peer keeps the responder after this method returns, so the queue is shared: copies
        // of the callable advance the same position.
        auto queue = std::make_shared<std::vector<std::vector<std::string>>>(std::move(answers));
        peer.setResponder([queue](const JSONValue& request) -> std::vector<std::string> {
            // Auth does not consume a scripted answer, so the first list in the script meets the
            // test's first call.
            if (request["method"] == "auth") return {reply(request["id"], {{"result", {{"status", "ok"}}}})};
            if (queue->empty()) return {reply(request["id"], {{"result", "pong"}})};
            // Copied before the erase, which would leave a reference to the front element
            // dangling.
            auto next = queue->front();
            queue->erase(queue->begin());
            return next;
        });
    }

    TestHome home_;
};

} // namespace

TEST_F(IPCClientTest, NumbersRequestsAndSendsParamsOnlyWhenThereAreAny) {
    RecordingPeer peer(socket(), kToken);
    auto client = IPCClient::create(socket(), kWindow);
    ASSERT_TRUE(client.has_value()) << client.error().description();
    ASSERT_TRUE((*client)->call("status.ping").has_value());
    ASSERT_TRUE((*client)->call("pane.list", {{"all", true}}).has_value());
    ASSERT_TRUE((*client)->call("pane.list", {{"windowID", "mine"}}).has_value());
    auto r = peer.requests();
    // One auth request plus the three calls.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(
        r[0],
        JSONValue({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "auth"}, {"params", {{"token", kToken}}}}));
    // The call passed no params, yet the object is sent because the client adds its window id.
    EXPECT_EQ(
        r[1],
        JSONValue(
            {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "status.ping"}, {"params", {{"windowID", kWindow}}}}));
    EXPECT_EQ(r[2]["params"], JSONValue({{"all", true}, {"windowID", kWindow}}));
    EXPECT_EQ(r[3]["params"]["windowID"], "mine"); // the command's own value stays

    // Neither value is a UUID, so no window id is added, and with nothing else to send the params
    // key itself is absent.
    for (const char* window : {"front", "not-a-uuid"}) {
        auto other = IPCClient::create(socket(), std::string(window));
        ASSERT_TRUE(other.has_value());
        ASSERT_TRUE((*other)->call("status.ping").has_value());
        EXPECT_FALSE(peer.requests().back().contains("params")) << window;
    }
}

// Each call takes the next scripted list, so the order of the lists and of the expectations below
// must match. The second to last gives a frame that is JSON but no object, and the last an error
// whose code is a string.
TEST_F(IPCClientTest, JudgesReplies) {
    RecordingPeer peer(socket(), kToken);
    // Id 9 answers the calls numbered 5 and 6 and is still accepted, so a reply is taken by its
    // turn and not by its id.
    std::string pong = reply(9, {{"result", "pong"}});
    std::string event = RecordingPeer::frame({{"jsonrpc", "2.0"}, {"method", "tab.created"}});
    script(peer, {
                     {RecordingPeer::frame({{"jsonrpc", "2.0"}, {"id", 2}})},
                     {reply(3, {{"result", nullptr}})},
                     {reply(4, {{"error", {{"code", -32602}, {"message", "Missing token"}}}})},
                     {pong.substr(0, 2), pong.substr(2, 5), pong.substr(7)}, // split over several writes
                     {pong + event},                                         // two frames in one write
                     {RecordingPeer::frame("not an object")},
                     {RecordingPeer::frame({{"id", 8}, {"error", {{"code", "x"}, {"message", "m"}}}})},
                 });
    auto client = IPCClient::create(socket(), std::nullopt);
    ASSERT_TRUE(client.has_value());
    IPCClient& c = **client;
    EXPECT_EQ(c.call("a.b").value(), JSONValue(nullptr));
    EXPECT_EQ(c.call("a.b").value(), JSONValue(nullptr));
    auto error = c.call("a.b");
    ASSERT_FALSE(error.has_value());
    EXPECT_EQ(error.error().description(), "Server error (-32602): Missing token");
    EXPECT_EQ(c.call("a.b").value(), "pong");
    EXPECT_EQ(c.call("a.b").value(), "pong");
    // The event came in the same write as the previous reply, so its bytes must have stayed
    // buffered for this read.
    EXPECT_EQ(parseJSON(c.readFrame().value()).value()["method"], "tab.created");
    EXPECT_EQ(c.call("a.b").error().kind, CLIError::Kind::unreadableReply);
    EXPECT_EQ(c.call("a.b").error().kind, CLIError::Kind::unreadableReply);
    c.close();
    EXPECT_EQ(c.call("a.b").error().description(), "Not connected");
    c.close(); // twice is fine
}

TEST_F(IPCClientTest, ConnectionEndingMidFrameOrOversized) {
    RecordingPeer peer(socket(), kToken);
    std::string pong = reply(2, {{"result", "pong"}});
    // The reply breaks off after six bytes; the call has to fail rather than hand back part of a
    // frame.
    script(peer, {{pong.substr(0, 6), ""}});
    auto client = IPCClient::create(socket(), std::nullopt);
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ((*client)->call("a.b").error().description(), "Connection closed");

    // Read as a length in either byte order, these four bytes exceed the 268435456 of
    // kLargestFrame. No body follows, so the refusal has to come from the length alone.
    std::string huge = "\x7f\xff\xff\xff";
    script(peer, {{huge}});
    auto second = IPCClient::create(socket(), std::nullopt);
    ASSERT_TRUE(second.has_value());
    auto r = (*second)->call("a.b");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, CLIError::Kind::unreadableReply);
}

TEST_F(IPCClientTest, CreationFailures) {
    struct Case {
        const char* name;
        std::function<std::string()> prepare; // returns the socket path to use
        std::string description;
    };
    // Lives outside the cases so that a peer started by prepare is still listening when create
    // runs.
    std::unique_ptr<RecordingPeer> peer;
    const Case cases[] = {
        {"missing socket names the path tried",
         [&] { return (home_.path() / ".orvane-dev/orvane-dev.sock").string(); },
         "Orvane is not running (socket not found at ~/.orvane-dev/orvane-dev.sock)"},
        {"wrong token",
         [&] {
             peer = std::make_unique<RecordingPeer>(socket(), "another");
             return socket();
         },
         "Server error (-1): Unauthorized"},
        {"auth result other than ok",
         [&] {
             peer = std::make_unique<RecordingPeer>(socket(), kToken);
             peer->setResponder([](const JSONValue& r) {
                 return std::vector{reply(r["id"], {{"result", {{"status", "nope"}}}})};
             });
             return socket();
         },
         "Authentication failed"},
        {"no token file",
         [&] {
             // The setting stays in force for the two cases after this one. They still expect
             // connection errors, so connecting comes before reading the token.
             peer = std::make_unique<RecordingPeer>(socket(), kToken);
             ::setenv("ORVANE_TOKEN_FILE", (home_.path() / "absent").c_str(), 1);
             return socket();
         },
         "Cannot read auth token. Is Orvane running?"},
        {"stale socket",
         [&] {
             peer.reset();
             // Binding creates the socket file and closing does not remove it, so the path exists
             // with no listener. On Linux connect then fails with 111, connection refused.
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket().c_str());
             ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
             ::close(fd);
             return socket();
         },
         "Connection failed: connect() failed: 111"},
        {"path too long",
         [&] {
             std::string p = (home_.path() / "l").string();
             // Pads the path to exactly 104 characters. The file is then created, so a missing
             // socket cannot be the reason for the failure.
             p += std::string(104 - p.size(), 'x');
             home_.write(fs::path(p).filename(), "");
             return p;
         },
         "Connection failed: Socket path too long"},
    };
    for (const auto& c : cases) {
        peer.reset(); // its socket file goes with it
        auto client = IPCClient::create(c.prepare(), std::nullopt);
        ASSERT_FALSE(client.has_value()) << c.name;
        EXPECT_EQ(client.error().description(), c.description) << c.name;
    }
}

TEST_F(IPCClientTest, DefaultPathsFollowTheEnvironmentAndProfile) {
    EXPECT_EQ(IPCClient::defaultSocketPath(), (home_.path() / ".orvane/orvane.sock").string());
    ::setenv("ORVANE_PROFILE", "dev", 1);
    EXPECT_EQ(IPCClient::defaultSocketPath(), (home_.path() / ".orvane-dev/orvane-dev.sock").string());
    ::unsetenv("ORVANE_TOKEN_FILE");
    EXPECT_EQ(IPCClient::tokenFilePath(), (home_.path() / ".orvane-dev/auth-token").string());
    ::setenv("ORVANE_SOCKET", "", 1); // set but empty is used as it is
    EXPECT_EQ(IPCClient::defaultSocketPath(), "");
    ::unsetenv("ORVANE_SOCKET");
    ::unsetenv("ORVANE_PROFILE");
}
