// The built orvane-notify, run as agents' hooks run it, against real sockets.
#include "testing/ChildProcess.h"
#include "testing/IPCTestServer.h"
#include "testing/RecordingPeer.h"
#include "testing/TestHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

const std::string kForwarder = std::string(ORVANE_BIN_DIR) + "/orvane-notify";
// Not needed for most of the tests: the one that uses it is skipped when it has not been built.
const std::string kTestServer = std::string(ORVANE_BIN_DIR) + "/orvane-ipc-test-server";
const fs::path kFixtures = ORVANE_NOTIFY_FIXTURES;
constexpr const char* kToken = "c2VjcmV0LXRva2VuLWZvci10ZXN0cw==";
constexpr const char* kPane = "6F1C2B7E-5D0A-4C1E-9A57-2E8F0B6D4C11";

// Every wait of the forwarder is bounded by 2 s; this leaves room for a loaded machine.
constexpr long long kGenerousLimitMs = 15000;

// Gives each test its own home folder with a token file but no socket. A test that wants a
// listener creates a peer at socketPath(), where the forwarder looks by default because HOME
// points to this folder.
class HookForwarder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home_.path() / ".orvane");
        // The newline is deliberate: the auth request must carry the token without it.
        home_.write(".orvane/auth-token", std::string(kToken) + "\n");
    }

    fs::path socketPath() const { return home_.path() / ".orvane/orvane.sock"; }

    // Builds the whole environment from scratch, so variables of the developer's own session do
    // not reach the forwarder. Values in extra replace the defaults, and the value "<unset>"
    // removes a variable altogether.
    Environment env(Environment extra = {}) const {
        Environment e = {{"HOME", home_.path().string()},
                         {"PATH", "/usr/bin:/bin"},
                         {"PWD", "/home/dev/shop"},
                         {"ORVANE_PANE_ID", kPane}};
        for (auto& [k, v] : extra)
            e[k] = v;
        // erase returns the next element, so the iterator moves on by itself only when nothing was
        // removed.
        for (auto it = e.begin(); it != e.end();)
            it = it->second == "<unset>" ? e.erase(it) : std::next(it);
        return e;
    }

    // Checks what an agent relies on in each run: status 0, no output, and an end within the
    // limit. The 60 s given to runProgram lie far above that limit, so a slow run is still
    // measured and reported as slow.
    ChildProcess::Exit forward(const std::string& input, const Environment& environment) {
        auto exit = runProgram(kForwarder, {}, environment, input, std::chrono::seconds(60));
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(exit.out, "");
        EXPECT_EQ(exit.err, "");
        EXPECT_LT(exit.elapsedMs, kGenerousLimitMs);
        return exit;
    }

    std::string fixture(const std::string& name) const { return readFile(kFixtures / name); }

    TestHome home_;
};

} // namespace

// Each row runs the forwarder once and looks at the second request. The expected members are a
// subset, so others may be present; what must not be sent is listed under absent.
TEST_F(HookForwarder, AgentsPayloadsBecomeOneAuthenticatedRequest) {
    struct Case {
        const char* fixture;
        Environment extra;
        const char* method;
        JSONValue expected; // members that must be there with these values
        std::vector<const char*> absent;
    };
    const std::string transcript =
        "/home/dev/.claude/projects/-home-dev-shop/3f1c2b7e-5d0a-4c1e-9a57-2e8f0b6d4c11.jsonl";
    // PWD supplies the project path when nothing else names one, as the first row shows, but not
    // next to a connection key, as the last row shows. ORVANE_HOOK_EVENT gives the event for
    // payloads that do not name it in the usual way, and so decides between activity and
    // notification.
    const Case cases[] = {
        {"claude-code-stop.json",
         {},
         "ai.notification",
         {{"hook_event_name", "Stop"},
          {"message", ""},
          {"source", "claude"},
          {"pane_id", kPane},
          {"project_id", ""},
          {"project_path", "/home/dev/shop"},
          {"agent_session_id", "3f1c2b7e-5d0a-4c1e-9a57-2e8f0b6d4c11"},
          {"transcript_path", transcript}},
         {"notification_type", "background_tasks", "workspace_id", "connection_key", "mulvo_pane_id"}},
        {"claude-code-notification.json",
         {},
         "ai.notification",
         {{"message", "Claude needs your permission to use Bash"},
          {"notification_type", "permission_prompt"}},
         {}},
        {"claude-code-user-prompt-submit.json",
         {},
         "ai.activity",
         {{"hook_event_name", "UserPromptSubmit"}},
         {}},
        {"claude-code-subagent-stop.json", {}, "ai.activity", {{"background_tasks", 1}}, {}},
        {"codex-agent-turn-complete.json",
         {{"ORVANE_NOTIFY_SOURCE", "codex"}},
         "ai.notification",
         {{"message", "Renamed the cart helpers in 3 files and updated the tests."},
          {"source", "codex"},
          {"hook_event_name", ""},
          {"agent_session_id", "0199a213-81c0-7800-8aa1-bbab2a035a53"}},
         {"transcript_path"}},
        {"gemini-cli-after-agent.json",
         {},
         "ai.notification",
         {{"hook_event_name", "AfterAgent"}, {"message", ""}},
         {}},
        {"gemini-cli-notification.json",
         {},
         "ai.notification",
         {{"message", "Tool approval required for run_shell_command"},
          {"notification_type", "ToolPermission"}},
         {}},
        {"opencode-session-idle.json",
         {},
         "ai.notification",
         {{"source", "opencode"},
          {"agent_session_id", "ses_6a1f0c2d7ffeQm3kP9xL2b"},
          {"message", "opencode finished"}},
         {}},
        {"copilot-user-prompt-submitted.json",
         {{"ORVANE_HOOK_EVENT", "UserPromptSubmit"}},
         "ai.activity",
         {{"hook_event_name", "UserPromptSubmit"}},
         {}},
        {"copilot-session-end.json",
         {{"ORVANE_HOOK_EVENT", "Stop"}},
         "ai.notification",
         {{"hook_event_name", "Stop"}, {"message", ""}},
         {"agent_session_id"}},
        // A remote project: the connection key goes, the local path does not.
        {"claude-code-stop.json",
         {{"ORVANE_CONNECTION_KEY", "dev@build:22"},
          {"ORVANE_WORKSPACE_ID", "W1"},
          {"ORVANE_WORKSPACE_PATH", "/srv"}},
         "ai.notification",
         {{"connection_key", "dev@build:22"},
          {"workspace_id", "W1"},
          {"workspace_path", "/srv"},
          {"project_path", ""}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Has to listen before the forwarder starts, which gives up silently when there is no
        // socket. A new peer for each row also starts with an empty list of requests.
        RecordingPeer peer(socketPath(), kToken);
        forward(fixture(c.fixture), env(c.extra));
        // The peer records on its own thread, perhaps after the forwarder has exited. Once two
        // requests are in, the size check catches a surplus one.
        ASSERT_TRUE(peer.waitForRequests(2));
        auto requests = peer.requests();
        ASSERT_EQ(requests.size(), 2u);
        // Compared as a whole, so an extra member or an untrimmed token fails.
        EXPECT_EQ(
            requests[0],
            JSONValue({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "auth"}, {"params", {{"token", kToken}}}}));
        EXPECT_EQ(requests[1]["id"], 2);
        EXPECT_EQ(requests[1]["method"], c.method);
        const JSONValue& params = requests[1]["params"];
        // A missing member reads as null here and shows up as a mismatch under its name.
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(params.value(key, JSONValue()), value) << key;
        for (const char* key : c.absent)
            EXPECT_FALSE(params.contains(key)) << key;
    }
}

// With no ORVANE_ pane, project or connection the event is still sent, and the socket path is
// added only when the variable is there.
TEST_F(HookForwarder, MulvoPaneAloneIsEnoughContext) {
    const std::pair<Environment, bool> cases[] = {
        {{{"MULVO_PANE_ID", "w1:p2"}}, false},
        {{{"MULVO_PANE_ID", "w1:p2"}, {"MULVO_SOCKET_PATH", "/tmp/mulvo.sock"}}, true},
    };
    for (const auto& [extra, withSocket] : cases) {
        RecordingPeer peer(socketPath(), kToken);
        Environment e = env(extra);
        e.erase("ORVANE_PANE_ID");
        // Set to empty rather than removed, because without it PWD would supply a project path and
        // the Mulvo pane would not be the only context.
        e["ORVANE_PROJECT_PATH"] = "";
        forward(fixture("claude-code-stop.json"), e);
        ASSERT_TRUE(peer.waitForRequests(2));
        const JSONValue params = peer.requests()[1]["params"];
        EXPECT_EQ(params["mulvo_pane_id"], "w1:p2");
        EXPECT_EQ(params.contains("mulvo_socket_path"), withSocket);
    }
}

TEST_F(HookForwarder, SendsNothingWithoutAPaneContext) {
    RecordingPeer peer(socketPath(), kToken);
    // The workspace id is set on purpose: on its own it must not be enough to send anything.
    Environment e = env({{"ORVANE_PROJECT_PATH", ""}, {"ORVANE_WORKSPACE_ID", "W1"}});
    e.erase("ORVANE_PANE_ID");
    forward(fixture("claude-code-stop.json"), e);
    // The peer counts the connection on its own thread, which may run after the forwarder exits.
    for (int i = 0; i < 200 && peer.connections() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(peer.connections(), 1); // connected, then closed without a request
    EXPECT_TRUE(peer.requests().empty());
}

// Walks through the early exits of the forwarder and the slow path of a mute server. That server
// costs two reply waits of 2 s each, about 4 s, which is still well under the limit.
TEST_F(HookForwarder, ExitsZeroQuicklyWhateverGoesWrong) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string input;
        Environment extra;
    };
    // Declared outside the table because the prepare functions fill it by reference. Despite the
    // name, only one row uses a peer that does not answer.
    std::unique_ptr<RecordingPeer> silent;
    const Case cases[] = {
        {"no socket file", [] {}, fixture("claude-code-stop.json"), {}},
        {"garbage on stdin",
         [&] { silent = std::make_unique<RecordingPeer>(socketPath(), kToken); },
         "\x01not json{{",
         {}},
        {"a JSON array",
         [&] { silent = std::make_unique<RecordingPeer>(socketPath(), kToken); },
         "[1,2]",
         {}},
        {"empty stdin", [&] { silent = std::make_unique<RecordingPeer>(socketPath(), kToken); }, "", {}},
        {"a server that never answers",
         [&] { silent = std::make_unique<RecordingPeer>(socketPath(), kToken, RecordingPeer::Mode::silent); },
         fixture("claude-code-notification.json"),
         {}},
        {"a stale socket file (no listener)",
         [&] {
             // Closing a bound socket leaves its file behind. The forwarder therefore finds the
             // path but is refused on connecting, since nobody listens there.
             silent.reset();
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath().c_str());
             ::unlink(socketPath().c_str());
             ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
             ::close(fd);
         },
         fixture("claude-code-stop.json"),
         {}},
        {"no token file",
         [&] { silent = std::make_unique<RecordingPeer>(socketPath(), kToken); },
         fixture("claude-code-stop.json"),
         {{"ORVANE_TOKEN_FILE", (home_.path() / "missing").string()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row's peer has to go before the next one is created on the same path.
        silent.reset();
        c.prepare();
        forward(c.input, env(c.extra));
        // The mute server does receive requests, so it is left out; rows without a peer have
        // nothing to ask.
        if (silent && std::string(c.name) != "a server that never answers") {
            EXPECT_TRUE(silent->requests().empty());
        }
    }
}

// Files and inputs that used to hold the hook forever, eat memory or were read whole.
TEST_F(HookForwarder, HostileTokenFilesAndInputsEndAtOnceWithoutARequest) {
    // One peer serves all rows: a count of zero at the end shows that none of them got as far as
    // connecting.
    RecordingPeer peer(socketPath(), kToken);
    const std::string fifo = (home_.path() / "token-fifo").string();
    // Nobody opens the other end, so a plain blocking open for reading would wait forever. A check
    // that the path exists does not catch this.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = (home_.path() / "token-zero").string();
    // Has no end and reports no useful size, so only a limit on the bytes read can stop it.
    fs::create_symlink("/dev/zero", zero);
    // 1,048,576 bytes against a limit of 4096.
    home_.write("token-huge", std::string(1 << 20, 'a'));
    // The brackets balance, so the text is well-formed and, at about 200 KB, far below the input
    // limit. Only its depth can get it refused; a parser that recursed without a limit could run
    // out of stack.
    std::string deep = R"({"hook_event_name":"Stop","x":)" + std::string(100000, '[') +
                       std::string(100000, ']') + "}";
    struct Case {
        const char* name;
        std::string tokenFile;
        std::string input;
    };
    const Case cases[] = {
        {"a FIFO as token file", fifo, fixture("claude-code-stop.json")},
        {"a link to /dev/zero as token file", zero, fixture("claude-code-stop.json")},
        {"a megabyte of token", (home_.path() / "token-huge").string(), fixture("claude-code-stop.json")},
        {"JSON nested 100,000 levels", (home_.path() / ".orvane/auth-token").string(), deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A crash would show up here too, through the exit status that forward() checks.
        forward(c.input, env({{"ORVANE_TOKEN_FILE", c.tokenFile}}));
    }
    EXPECT_EQ(peer.connections(), 0);

    // Standard input that never ends: given up on, still status 0 and well before the hook's patience.
    auto child = ChildProcess::start(kForwarder, {}, env());
    ASSERT_TRUE(child);
    // The pipe stays open after this fragment, so the reader gets neither more data nor an end and
    // has to give up by its own limit of 5 s.
    child->write(R"({"hook_event_name":)");
    auto exit = child->wait(std::chrono::seconds(30));
    EXPECT_FALSE(exit.timedOut);
    EXPECT_EQ(exit.status, 0);
    EXPECT_LT(exit.elapsedMs, kGenerousLimitMs);
    EXPECT_EQ(peer.connections(), 0);
}

TEST_F(HookForwarder, WhitespaceTokenAndOverlongSocketPathMakeNoConnection) {
    RecordingPeer peer(socketPath(), kToken);
    // The file exists and can be read, but nothing is left after trimming, so the run ends before
    // the socket is tried.
    home_.write("blank-token", " \n\t\n");
    forward(fixture("claude-code-stop.json"),
            env({{"ORVANE_TOKEN_FILE", (home_.path() / "blank-token").string()}}));
    EXPECT_EQ(peer.connections(), 0);

    // 104 bytes with the NUL would not fit the address: no attempt. 103 bytes do.
    auto pathOfLength = [&](std::size_t n) {
        // Pads a path inside the test's home to exactly n bytes. The home path has to be shorter
        // than that, or the subtraction would wrap around.
        std::string base = (home_.path() / "s").string();
        return base + std::string(n - base.size(), 'x');
    };
    // The pairs sit on both sides of the limit: 103 + 1 bytes for the NUL make 104 and pass, 104 +
    // 1 do not.
    for (auto [length, connects] : {std::pair{104u, 0}, std::pair{103u, 1}}) {
        std::string path = pathOfLength(length);
        ASSERT_EQ(path.size(), length);
        // Somebody listens in both rounds, so no connection at 104 bytes means that the forwarder
        // did not try.
        RecordingPeer listener(path, kToken);
        forward(fixture("claude-code-stop.json"), env({{"ORVANE_SOCKET", path}}));
        EXPECT_EQ(listener.connections(), connects) << length;
    }
}

TEST_F(HookForwarder, DebugLogIsPrivateAndPreToolUseIsDroppedBeforeConnecting) {
    RecordingPeer peer(socketPath(), kToken);
    // The empty value is deliberate, since being set is what turns the log on.
    forward(fixture("claude-code-pre-tool-use.json"), env({{"ORVANE_DEBUG_HOOKS", ""}}));
    EXPECT_EQ(peer.connections(), 0);
    fs::path log = home_.path() / ".orvane/notify-debug.log";
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    // The mask keeps the permission bits only; group and others must have none.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The text starts at the bracket that ends the time stamp, so the time itself does not matter.
    EXPECT_NE(readFile(log).find("] SKIP PreToolUse event\n"), std::string::npos);

    forward(fixture("claude-code-notification.json"), env({{"ORVANE_DEBUG_HOOKS", "1"}}));
    // The second payload is not a PreToolUse event and does go out, which also gives the log its
    // SEND line.
    ASSERT_TRUE(peer.waitForRequests(2));
    std::string text = readFile(log);
    EXPECT_NE(
        text.find(
            "SEND event=Notification source=claude message=Claude needs your permission to use Bash pane=" +
            std::string(kPane)),
        std::string::npos)
        << text;
    EXPECT_EQ(text.front(), '[');

    // Without the variable nothing is written.
    fs::remove(log);
    forward(fixture("claude-code-pre-tool-use.json"), env());
    EXPECT_FALSE(fs::exists(log));
}

// Runs against the real socket server instead of a recording peer. Only what forward() checks is
// asserted: the right token, a wrong one and unreadable input must all end with status 0 and no
// output.
TEST_F(HookForwarder, AgainstTheWorkspaceServer) {
    if (!fs::exists(kTestServer)) GTEST_SKIP() << "the socket server's test host is not built";
    IPCTestServer server(kTestServer, {{"HOME", home_.path().string()}, {"PATH", "/usr/bin:/bin"}});
    ASSERT_TRUE(server.ready());
    Environment e = env({{"ORVANE_SOCKET", server.socketPath()}, {"ORVANE_TOKEN_FILE", server.tokenPath()}});
    forward(fixture("claude-code-notification.json"), e);
    home_.write("wrong-token", "d3Jvbmc=\n");
    e["ORVANE_TOKEN_FILE"] = (home_.path() / "wrong-token").string();
    forward(fixture("claude-code-notification.json"), e);
    forward("garbage", e);
}

// The forwarder gets only TMUX and TMUX_PANE and has to find the pane and project in the
// environment kept by the tmux server.
TEST_F(HookForwarder, PaneContextFromTmux) {
    if (::access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
    // A socket of its own and an empty configuration keep the user's running tmux and settings out
    // of the test.
    std::string tmuxSocket = (home_.path() / "t.sock").string();
    Environment tenv = {{"HOME", home_.path().string()}, {"PATH", "/usr/bin:/bin"}, {"TERM", "xterm"}};
    ASSERT_EQ(runProgram("tmux", {"-S", tmuxSocket, "-f", "/dev/null", "new-session", "-d"}, tenv).status, 0);
    runProgram("tmux", {"-S", tmuxSocket, "set-environment", "ORVANE_PANE_ID", "FROM-TMUX"}, tenv);
    runProgram("tmux", {"-S", tmuxSocket, "set-environment", "ORVANE_PROJECT_PATH", "/tmux/project"}, tenv);
    // TMUX holds the socket path, the server's pid and the session number, separated by commas.
    // The pid is asked from the server and comes with a newline, which must not end up in the
    // variable.
    auto pid = runProgram("tmux", {"-S", tmuxSocket, "display-message", "-p", "#{pid}"}, tenv).out;
    while (!pid.empty() && pid.back() == '\n')
        pid.pop_back();

    RecordingPeer peer(socketPath(), kToken);
    // A new server numbers its first session 0 and its first pane %0.
    Environment e = env({{"TMUX", tmuxSocket + "," + pid + ",0"}, {"TMUX_PANE", "%0"}});
    // The default pane id has to go, so that the value can only come from tmux.
    e.erase("ORVANE_PANE_ID");
    forward(fixture("claude-code-stop.json"), e);
    // Stopped before the assertions: a failing ASSERT leaves the test at once and would leave the
    // server running.
    runProgram("tmux", {"-S", tmuxSocket, "kill-server"}, tenv);
    ASSERT_TRUE(peer.waitForRequests(2));
    EXPECT_EQ(peer.requests()[1]["params"]["pane_id"], "FROM-TMUX");
    // PWD names another folder, so this also shows that the project path from tmux comes before
    // it.
    EXPECT_EQ(peer.requests()[1]["params"]["project_path"], "/tmux/project");
}
