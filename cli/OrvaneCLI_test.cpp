// The built orvane-cli as users and scripts run it: against the workspace's socket server
// in its test host, against a recording peer where the exact request matters, and with
// its completion scripts loaded into the installed shells.
#include "testing/ChildProcess.h"
#include "testing/IPCTestServer.h"
#include "testing/RecordingPeer.h"
#include "testing/TestHome.h"

#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

// ORVANE_BIN_DIR has to be a string literal defined at compile time. The tests start the built
// programs from that folder, so a stale binary there is what gets tested.
const std::string kCLI = std::string(ORVANE_BIN_DIR) + "/orvane-cli";
const std::string kTestServer = std::string(ORVANE_BIN_DIR) + "/orvane-ipc-test-server";
const fs::path kFixtures = fs::path(ORVANE_CLI_FIXTURES) / "uninstall";
// The same token goes into the auth-token file and to the recording peer, so the two sides agree.
// It must stay a single value shared by both.
constexpr const char* kToken = "cmVjb3JkaW5nLXBlZXItdG9rZW4=";
// Passed with --window. The expected requests show where it ends up: as windowID in the params of
// `open`, and absent from the params of `notify`, `device list` and `plugin exec`.
const std::string kWindow = "0B9C8A30-8F5E-4F6A-9D53-2A1C3E4F5A6B";

// GoogleTest builds a new fixture object for each test, so each one gets its own home_. Commands
// run with HOME set to that folder, and all state a test prepares or inspects under .orvane lives
// there.
class CLI : public ::testing::Test {
protected:
    // Starts from three fixed variables and copies nothing from the test runner's own environment,
    // so an ORVANE_ variable set on the developer's machine is not carried into the result. A test
    // that needs one passes it in extra.
    Environment env(Environment extra = {}) const {
        Environment e = {{"HOME", home_.path().string()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
        // Applied after the defaults, so an entry with the same name replaces the default: extra
        // {"HOME", "/x"} would move the whole command away from home_.
        for (auto& [k, v] : extra)
            e[k] = v;
        return e;
    }
    // Runs one command to its end and returns its status, output and error text. Each call is a
    // new process, so what one command leaves for the next can only be in the files under home_ or
    // in the server it talked to.
    ChildProcess::Exit cli(std::vector<std::string> args, Environment extra = {},
                           const std::string& input = "") {
        return runProgram(kCLI, args, env(extra), input);
    }
    // A recording peer where the workspace's socket would be.
    std::unique_ptr<RecordingPeer> peer() {
        // The peer's socket is placed in this folder, so the folder has to exist before the peer
        // is constructed.
        fs::create_directories(home_.path() / ".orvane");
        // The file ends with a newline while the peer is given the bare token, as a token file
        // written by an editor or by echo would be.
        home_.write(".orvane/auth-token", std::string(kToken) + "\n");
        return std::make_unique<RecordingPeer>(home_.path() / ".orvane/orvane.sock", kToken);
    }
    // Returns null in two cases: the test host is not built, or it started but did not become
    // ready. The caller owns the server and has to keep the pointer for as long as commands need
    // to reach it.
    std::unique_ptr<IPCTestServer> server() {
        if (!fs::exists(kTestServer)) return nullptr;
        auto s = std::make_unique<IPCTestServer>(kTestServer, env());
        // A unique_ptr cannot be copied, and a local named inside a conditional expression is not
        // moved implicitly, so the std::move is required. ready() is evaluated first, while s
        // still owns the server.
        return s->ready() ? std::move(s) : nullptr;
    }
    TestHome home_;
};

// Splits at '\n' and drops the separators. "a\n\nb\n" gives {"a", "", "b"}: an empty line in the
// middle is kept, the final newline adds no entry, and empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0, nl;
    while ((nl = text.find('\n', start)) != std::string::npos)
        out.push_back(text.substr(start, nl - start)), start = nl + 1;
    // Keeps a last line that has no newline. For "a\n" start is 2, equal to the size, so nothing
    // is added; without the test an empty entry would appear and the counts below would be one too
    // high.
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

} // namespace

TEST_F(CLI, StatusVersionAndEventsAgainstTheWorkspaceServer) {
    auto s = server();
    if (!s) GTEST_SKIP() << "the socket server's test host is not built";

    auto status = cli({"status"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out, "Orvane is running\n");
    // The result is a JSON string, and --json prints it as JSON, so the quotes belong to the
    // expected output. Plain output turns the same reply into a sentence.
    EXPECT_EQ(cli({"status", "--json"}).out, "\"pong\"\n");

    auto version = cli({"version", "--window", "front"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("Orvane ")) << version.out;
    auto versionJSON = parseJSON(cli({"version", "--json"}).out);
    ASSERT_TRUE(versionJSON && versionJSON->contains("version") && versionJSON->contains("build"));

    auto events = cli({"event", "list"});
    auto names = lines(events.out);
    // This has to be an ASSERT: front() and back() below are undefined on an empty vector, so the
    // test must stop here when the command printed nothing.
    ASSERT_EQ(names.size(), 29u) << events.out;
    EXPECT_EQ(names.front(), "tab.created");
    EXPECT_EQ(names.back(), "agent.state-changed");
    EXPECT_EQ(parseJSON(cli({"event", "list", "--json"}).out).value().size(), 29u);

    // Unknown methods pass the workspace's sentence on unchanged.
    auto capture = cli({"protocol", "capture"});
    // Both outcomes are accepted, because the test host may or may not answer this method. Only
    // when the command fails is the form of its error checked.
    if (capture.status != 0) {
        EXPECT_EQ(capture.status, 1);
        EXPECT_NE(capture.err.find("Server error ("), std::string::npos) << capture.err;
    }

    // Authentication: a wrong token, then no token file at all.
    home_.write("wrong-token", "d3Jvbmc=\n");
    auto wrong = cli({"status"}, {{"ORVANE_TOKEN_FILE", (home_.path() / "wrong-token").string()}});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "Error: Server error (-1): Unauthorized\n");
    // A token file that cannot be read is reported in its own words, unlike a token the server
    // refuses. Both are run errors with status 1, not command-line errors with status 64.
    auto noToken = cli({"status"}, {{"ORVANE_TOKEN_FILE", (home_.path() / "absent").string()}});
    EXPECT_EQ(noToken.status, 1);
    EXPECT_EQ(noToken.err, "Error: Cannot read auth token. Is Orvane running?\n");

    // Streaming: one compact line per matching event, in order, until the workspace quits.
    auto subscriber = ChildProcess::start(kCLI, {"event", "subscribe", "tab.*", "--json"}, env());
    ASSERT_TRUE(subscriber);
    std::optional<std::string> first;
    // The subscriber starts on its own time, and an event emitted before its subscription is in
    // place may not reach it. The probe is therefore sent again until one copy arrives, with 200
    // ms of waiting per attempt: at most about 20 seconds for 100 attempts.
    for (int attempt = 0; attempt < 100 && !first; ++attempt) {
        ASSERT_TRUE(s->emit("tab.created", R"({"tabId":"T0"})"));
        first = subscriber->readLine(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(first.has_value()) << "no event arrived";
    EXPECT_EQ(*first, R"({"jsonrpc":"2.0","method":"tab.created","params":{"tabId":"T0"}})");
    // Several probes may have been emitted before the first line was read. Reading until 300 ms
    // pass without a line removes them; otherwise one could be taken for the tab.renamed line
    // expected below.
    while (auto extra = subscriber->readLine(std::chrono::milliseconds(300))) {
    }                                                          // late copies of the probe
    // The order of these three events is the check on the filter: if pane.focused got past
    // "tab.*", it would be the next line read and the comparison with tab.renamed would fail.
    ASSERT_TRUE(s->emit("pane.focused", R"({"paneId":"P"})")); // does not match
    ASSERT_TRUE(s->emit("tab.renamed", R"({"name":"b","at":1})"));
    ASSERT_TRUE(s->emit("tab.closed"));
    // The event was emitted with "name" before "at" but is expected with "at" first: the printed
    // line has its keys in sorted order, not in the order they were sent.
    EXPECT_EQ(subscriber->readLine(std::chrono::seconds(20)),
              std::optional<std::string>(
                  R"({"jsonrpc":"2.0","method":"tab.renamed","params":{"at":1,"name":"b"}})"));
    // tab.closed was emitted without params, so only its method is compared and the rest of the
    // line is left open.
    auto closed = subscriber->readLine(std::chrono::seconds(20));
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(parseJSON(*closed).value()["method"], "tab.closed");
    // Stopping the server is what ends the stream. The subscriber must treat that as a normal end,
    // with status 0 and nothing on standard error.
    s->stop();
    auto ended = subscriber->wait(std::chrono::seconds(30));
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.err, "");
}

TEST_F(CLI, ConfigAgainstTheWorkspaceServer) {
    auto s = server();
    if (!s) GTEST_SKIP() << "the socket server's test host is not built";
    auto path = cli({"config", "path"});
    // The workspace serves the configuration methods: a missing one is a fault, not a reason to skip.
    ASSERT_EQ(path.err.find("Method not found: config."), std::string::npos) << path.err;
    EXPECT_EQ(path.status, 0) << path.err;
    // Only the start and the end of the path are fixed, so a profile folder such as
    // ~/.orvane-dev/config.json would pass as well.
    EXPECT_TRUE(path.out.starts_with(home_.path().string() + "/.orvane")) << path.out;
    EXPECT_TRUE(path.out.ends_with("/config.json\n")) << path.out;

    // A key that was never set is an answer and not an error: plain output says so in words, while
    // --json prints null so that a script still gets a valid document.
    auto unset = cli({"config", "get", "test.never.set"});
    EXPECT_EQ(unset.out, "(not set)\n");
    EXPECT_EQ(cli({"config", "get", "test.never.set", "--json"}).out, "null\n");

    // The confirmation repeats the text as typed, but the value is stored as a number: 007 reads
    // back as 7 with --json.
    auto set = cli({"config", "set", "test.cli.count", "007"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "test.cli.count = 007\n"); // as typed
    EXPECT_EQ(cli({"config", "get", "test.cli.count", "--json"}).out, "7\n");
    // The inner quotes are part of the argument, so the value is stored as the string "42" and not
    // as the number. Plain output drops the quotes and would look the same for both; only --json
    // shows the type.
    cli({"config", "set", "test.cli.name", "\"42\""});
    EXPECT_EQ(cli({"config", "get", "test.cli.name"}).out, "42\n");
    EXPECT_EQ(cli({"config", "get", "test.cli.name", "--json"}).out, "\"42\"\n");

    auto list = cli({"config", "list"});
    EXPECT_EQ(list.status, 0);
    auto listed = lines(list.out);
    // Whole lines are compared, byte by byte, so this checks the order the command prints and does
    // not depend on the locale.
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    for (const auto& line : listed)
        EXPECT_NE(line.find(" = "), std::string::npos) << line;
    EXPECT_EQ(cli({"config", "list", "--plain"}).out, list.out);
}

// Configuration files a user or an attacker may leave: the workspace still starts and
// serves, and a linked file stays linked.
TEST_F(CLI, HostileConfigurationFilesKeepTheWorkspaceServing) {
    // server() returns null both for a missing host and for one that fails to start. Checking for
    // the binary here leaves only the second meaning, so the ASSERT_TRUE(s) below can report it as
    // a failure and not as a skip.
    if (!fs::exists(kTestServer)) GTEST_SKIP() << "the socket server's test host is not built";
    const fs::path config = home_.path() / ".orvane/config.json";
    struct Case {
        const char* name;
        // Runs after .orvane has been emptied and before the server starts. It must return void,
        // because ASSERT_EQ leaves the enclosing function with a plain return; that return ends
        // only the lambda, not the test.
        std::function<void()> prepare;
    };
    // Opening a FIFO for reading normally blocks until something opens it for writing, which never
    // happens here, so a server that simply opened the file would hang at startup. The deeply
    // nested document is well-formed JSON, but a parser that recurses once per level can run out
    // of stack on it.
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0); }},
        {"50,000 levels of nesting",
         [&] {
             home_.write(".orvane/config.json",
                         R"({"deep":)" + std::string(50000, '[') + std::string(50000, ']') + "}");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder. The previous case's server is a local of the loop
        // body and is already destroyed, so no running server loses its files here.
        fs::remove_all(home_.path() / ".orvane");
        fs::create_directories(home_.path() / ".orvane");
        c.prepare();
        auto s = server();
        ASSERT_TRUE(s) << "the workspace did not start listening";
        // The second round shows that the server still answers after serving the first one, not
        // just that it survived startup.
        for (int run = 0; run < 2; ++run) {
            auto list = cli({"config", "list"});
            EXPECT_EQ(list.status, 0) << list.err;
            // The nested file does contain "deep", yet "(not set)" is expected: a document nested
            // that far must not be taken over as configuration. For the FIFO there is no such key
            // to begin with.
            auto get = cli({"config", "get", "deep"});
            EXPECT_EQ(get.status, 0) << get.err;
            EXPECT_EQ(get.out, "(not set)\n");
        }
    }

    // A dotfiles link: saving writes the link's target, and the link stays.
    fs::remove_all(home_.path() / ".orvane");
    fs::create_directories(home_.path() / ".orvane");
    home_.write("dotfiles/orvane.json", R"({"kept":true})");
    // A relative link target is resolved from the folder that holds the link, so
    // ../dotfiles/orvane.json leads from .orvane to the file just written under home_. The link
    // has to be there before the server starts.
    fs::create_symlink("../dotfiles/orvane.json", config);
    {
        // The server lives only in this block, so it is gone before the link and the saved file
        // are inspected below.
        auto s = server();
        ASSERT_TRUE(s);
        EXPECT_EQ(cli({"config", "set", "test.linked", "1"}).status, 0);
        EXPECT_EQ(cli({"config", "get", "kept"}).out, "true\n");
    }
    // Saving by renaming a temporary file over config.json would replace the link with a regular
    // file. This line catches that, and the next ones check that the content reached the target.
    EXPECT_TRUE(fs::is_symlink(config));
    auto saved = parseJSON(readFile(home_.path() / "dotfiles/orvane.json"));
    ASSERT_TRUE(saved);
    // The dotted name is stored as one flat key, "test.linked", not as an object "test" with a
    // member "linked". The key that was in the file before has to survive the save.
    EXPECT_EQ((*saved)["test.linked"], 1);
    EXPECT_EQ((*saved)["kept"], true);
}

TEST_F(CLI, NotRunningNamesTheSocketItTried) {
    // No socket is created in this test, so every command fails at the same point and the message
    // tells which path was chosen: the default, the one derived from ORVANE_PROFILE, or the one
    // given by ORVANE_SOCKET. Paths under HOME are shortened to ~, others are shown in full.
    const std::pair<Environment, std::string> cases[] = {
        {{}, "~/.orvane/orvane.sock"},
        {{{"ORVANE_PROFILE", "dev"}}, "~/.orvane-dev/orvane-dev.sock"},
        {{{"ORVANE_SOCKET", "/nowhere/x.sock"}}, "/nowhere/x.sock"},
    };
    for (const auto& [extra, shown] : cases) {
        auto r = cli({"status"}, extra);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: Orvane is not running (socket not found at " + shown + ")\n");
        EXPECT_EQ(r.out, "");
    }
    auto viaOption = cli({"version", "--socket", (home_.path() / "s.sock").string()});
    EXPECT_EQ(viaOption.err, "Error: Orvane is not running (socket not found at ~/s.sock)\n");
}

TEST_F(CLI, CommandLineAndExitStatuses) {
    auto help = cli({});
    EXPECT_EQ(help.status, 0);
    const char* order[] = {"open",      "browse", "tab",      "project",       "space",     "device",
                           "protocol",  "task",   "terminal", "pane",          "browser",   "canvas",
                           "workspace", "config", "git",      "notes",         "window",    "awake",
                           "plugin",    "ssh",    "editor",   "attach",        "sim",       "icon-pack",
                           "theme",     "event",  "notify",   "agent-context", "skills",    "mulvo",
                           "mcp",       "status", "version",  "install-cli",   "uninstall", "completions"};
    std::size_t at = help.out.find("Subcommands:");
    ASSERT_NE(at, std::string::npos);
    // Each search starts where the previous name was found, so a name that is present but listed
    // too early fails as well. The newline, two spaces and trailing space around the name match
    // only a whole entry at the start of its line, so "tab" is not found in the middle of another
    // word.
    for (const char* name : order) {
        std::size_t found = help.out.find("\n  " + std::string(name) + " ", at);
        ASSERT_NE(found, std::string::npos) << name;
        at = found;
    }
    EXPECT_EQ(cli({"--version"}).status, 0);
    // An empty message means that only status 64 is checked and the wording is left open. The last
    // case needs /etc/hostname to exist as a regular file on the machine that runs the tests.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"install-cli", "--json"}, ""},
        {{"completions", "tcsh"}, "Error: Unknown shell: tcsh. Use zsh, bash, or fish."},
        {{"status", "--no-such-option"}, ""},
        {{"config", "get"}, ""},
        {{"notify"}, "Error: Provide a message or use --stdin-json."},
        {{"open", "/etc/hostname"}, "Error: Path is not a directory: /etc/hostname"},
    };
    for (const auto& [args, message] : refused) {
        auto r = cli(args);
        EXPECT_EQ(r.status, 64) << args.front();
        if (!message.empty()) {
            // The message has to be the complete first line, but more text may follow it on
            // standard error.
            EXPECT_TRUE(r.err.starts_with(message + "\n")) << r.err;
        }
    }
    auto agent = cli({"agent-context"});
    EXPECT_EQ(agent.status, 0);
    EXPECT_TRUE(agent.out.starts_with("# Orvane workspace\n"));
    auto hook = parseJSON(cli({"agent-context", "--hook-json"}).out);
    ASSERT_TRUE(hook.has_value());
    // The hook form carries the same text as the plain form without its last character, the
    // newline that ends the plain output.
    EXPECT_EQ((*hook)["hookSpecificOutput"]["additionalContext"], agent.out.substr(0, agent.out.size() - 1));
}

TEST_F(CLI, RequestsCarryWhatTheCommandsSay) {
    auto p = peer();
    // Answers every request, "auth" included, and copies the request's id into the reply. Methods
    // without a result of their own get {"status": "ok"}, so a new command in this test needs a
    // branch here only if it reads something from the reply.
    p->setResponder([](const JSONValue& r) -> std::vector<std::string> {
        JSONValue result = {{"status", "ok"}};
        std::string method = r.value("method", "");
        if (method == "tab.new") result = {{"id", "TAB-1"}, {"name", "shop"}};
        if (method == "protocol.capture")
            result = {{"fixtures", {{{"id", "hello"}}, {{"id", "tabs"}}}}, {"v", 1}};
        return {RecordingPeer::frame({{"jsonrpc", "2.0"}, {"id", r["id"]}, {"result", result}})};
    });
    fs::create_directories(home_.path() / "shop");
    // Returns a copy of the latest request. At least one command must have reached the peer before
    // the first use, since back() on an empty list is undefined.
    auto sent = [&] { return p->requests().back(); };

    auto open = cli({"open", home_.path().string() + "/shop/../shop", "--window", kWindow});
    EXPECT_EQ(open.out, "Opened project tab: shop\n    " + (home_.path() / "shop").string() + "\n");
    auto r = p->requests();
    // The three requests are "auth", the one that opens the tab and the one that activates it. The
    // path is normalised before sending, from shop/../shop to shop, and the activation uses the id
    // from the reply to the second request.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1]["params"], JSONValue({{"path", (home_.path() / "shop").string()}, {"windowID", kWindow}}));
    EXPECT_EQ(r[2]["method"], "tab.activate");
    EXPECT_EQ(r[2]["params"]["id"], "TAB-1");

    // One call without activation; with both flags the last one wins.
    const std::pair<std::vector<std::string>, std::size_t> activation[] = {
        {{"--no-activate"}, 1}, {{"--no-activate", "--activate"}, 2}, {{"--activate", "--no-activate"}, 1}};
    for (const auto& [flags, calls] : activation) {
        // The peer keeps the requests of all earlier commands, so the number made by this command
        // is the difference between two counts. With --no-activate that is 2: "auth" and the
        // opening call.
        std::size_t before = p->requests().size();
        std::vector<std::string> args = {"open", (home_.path() / "shop").string()};
        args.insert(args.end(), flags.begin(), flags.end());
        cli(args);
        EXPECT_EQ(p->requests().size() - before, calls + 1) << flags.back(); // "auth" comes first
    }

    auto browse = cli({"browse", " example.com ", "--no-activate"});
    EXPECT_EQ(browse.out, "Opened browser tab: shop\n");
    EXPECT_EQ(sent()["params"], JSONValue({{"url", "https://example.com"}}));
    // Without an address the request has no params member at all, not an empty object.
    cli({"browse", "--no-activate"});
    EXPECT_FALSE(sent().contains("params"));

    Environment pane = {{"ORVANE_PANE_ID", "PANE-9"}, {"ORVANE_PROJECT_PATH", "/src"}};
    // The message is trimmed, the source falls back to "Terminal", and project_id is sent as an
    // empty string because no variable supplies it. The window option does not show up in the
    // params.
    auto notify = cli({"notify", "  all tests pass  ", "--window", kWindow}, pane);
    EXPECT_EQ(notify.out, "Notified\n");
    EXPECT_EQ(sent()["method"], "ai.notification");
    EXPECT_EQ(sent()["params"], JSONValue({{"pane_id", "PANE-9"},
                                           {"project_id", ""},
                                           {"project_path", "/src"},
                                           {"message", "all tests pass"},
                                           {"source", "Terminal"}}));
    // With --stdin-json the document read from standard input is passed on whole under "raw", and
    // --source replaces the default source.
    auto fromStdin =
        cli({"notify", "--stdin-json", "--source", "CI", "--json"}, pane, R"({"message":"hi","n":2})");
    EXPECT_EQ(parseJSON(fromStdin.out).value(), JSONValue({{"status", "ok"}}));
    EXPECT_EQ(sent()["params"]["raw"], JSONValue({{"message", "hi"}, {"n", 2}}));
    EXPECT_EQ(sent()["params"]["source"], "CI");

    std::size_t before = p->requests().size();
    // An empty ORVANE_PROJECT_PATH counts as no context, the same as an unset one. The refusal is
    // a usage error, and the unchanged request count shows that not even "auth" was sent.
    auto noContext = cli({"notify", "x"}, {{"ORVANE_PROJECT_PATH", ""}});
    EXPECT_EQ(noContext.status, 64);
    EXPECT_NE(noContext.err.find("No Orvane context found."), std::string::npos);
    EXPECT_EQ(p->requests().size(), before); // nothing sent

    auto capture = cli({"protocol", "capture"});
    EXPECT_EQ(sent()["params"], JSONValue({{"raw", false}}));
    std::string out = (home_.path() / "capture.json").string();
    // The output file exists beforehand, so the comparison at the end also shows that --out
    // replaces earlier content and does not append to it.
    home_.write("capture.json", "old content that is longer than the new document");
    auto written = cli({"protocol", "capture", "--out", out, "--space", "Work", "--raw"});
    EXPECT_EQ(sent()["params"], JSONValue({{"raw", true}, {"space", "Work"}}));
    EXPECT_EQ(written.out, "Wrote " + out + ": hello, tabs\n");
    // The peer gives the same reply whatever the params are, so the file can be compared with what
    // the first capture printed: both ways of output must produce identical bytes.
    EXPECT_EQ(readFile(out), capture.out);
}

// A frame around text written by hand: a value this deep cannot be built and dumped here.
std::string rawFrame(const std::string& body) {
    auto n = static_cast<std::uint32_t>(body.size());
    std::string f;
    // Writes the length as four bytes, most significant first, in front of the body. A body of 300
    // bytes (0x012C) gets the prefix 00 00 01 2C.
    for (int shift : {24, 16, 8, 0})
        f += static_cast<char>((n >> shift) & 0xFF);
    return f + body;
}

TEST_F(CLI, HostileOrSilentWorkspacesEndTheCommandWithAnError) {
    {
        fs::create_directories(home_.path() / ".orvane");
        home_.write(".orvane/auth-token", std::string(kToken) + "\n");
        // Built by hand because peer() has no way to choose the silent mode. The surrounding block
        // matters: this peer has to be destroyed before peer() below uses the same socket path.
        RecordingPeer silent(home_.path() / ".orvane/orvane.sock", kToken, RecordingPeer::Mode::silent);
        auto r = cli({"status"});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: The reply could not be read: no answer came within 10 seconds\n");
        // The command has to give up by itself after its own limit of 10 seconds, not be ended by
        // the test. The bound of 30 seconds leaves room for a slow machine while still catching a
        // much longer wait.
        EXPECT_LT(r.elapsedMs, 30000);
    }
    auto p = peer();
    p->setResponder([](const JSONValue& r) -> std::vector<std::string> {
        // The id is turned into JSON text because the reply to config.get is put together as a
        // string, and it has to match the id of the request.
        std::string id = r["id"].dump();
        // Authentication is answered properly so that the command goes on to its own request and
        // the odd reply hits the code that reads results.
        if (r.value("method", "") == "auth")
            return {RecordingPeer::frame({{"jsonrpc", "2.0"}, {"id", r["id"]}, {"result", {{"status", "ok"}}}})};
        if (r.value("method", "") == "config.get") {
            // The frame is well formed and its brackets balance, so the depth is the only reason
            // to refuse it. It is far above the 256 levels named in the expected message.
            constexpr int kDepth = 200000;
            return {rawFrame(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + std::string(kDepth, '[') +
                             std::string(kDepth, ']') + "}")};
        }
        // The sample has an escape sequence in a key, a carriage return, a DEL, a tab, and U+009B
        // as its two UTF-8 bytes. The last literal is split because a \x escape takes every hex
        // digit that follows it: written together, the 2 of "2J" would become part of the
        // character.
        JSONValue result = {{"\x1b[31mred\x1b[0m", "a\rb\x7f"}, {"tab\there", "\xc2\x9b" "2J"}};
        return {RecordingPeer::frame({{"jsonrpc", "2.0"}, {"id", r["id"]}, {"result", result}})};
    });
    auto deep = cli({"config", "get", "k"});
    EXPECT_EQ(deep.status, 1);
    EXPECT_EQ(deep.err, "Error: The reply could not be read: it nests deeper than 256 levels\n");

    // Plain output shows control characters as escapes; the terminal gets none of them.
    auto list = cli({"config", "list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "\\x1b[31mred\\x1b[0m = a\\x0db\\x7f\ntab\there = \\u009b2J\n");
}

TEST_F(CLI, UninstallListsThenRemovesOnlyWithConsent) {
    fs::path root = home_.path() / ".orvane";
    fs::create_directories(root / "bin");
    fs::create_directories(root / "hooks");
    home_.write(".orvane/config.json", "{}");
    std::string zshrc = readFile(kFixtures / "zshrc");
    home_.write(".zshrc", zshrc);

    // Only what exists is listed: the two folders created above and the block in .zshrc. The same
    // text is expected from the dry run and from the refused run, so both show the full plan
    // before they stop.
    const std::string listing = "The following will be removed:\n\n"
                                "  \u2022 ~/.orvane/bin\n"
                                "  \u2022 ~/.orvane/hooks\n"
                                "  \u2022 ~/.zshrc: the `# Orvane` shell-integration block\n\n"
                                "Left untouched: your Orvane data in " +
                                root.string() + " (settings, history, notes, plugins, credentials).\n";
    // The second form shows that --dry-run wins when --yes is given too.
    for (auto args :
         {std::vector<std::string>{"uninstall", "--dry-run"}, {"uninstall", "--dry-run", "--yes"}}) {
        auto dry = cli(args);
        EXPECT_EQ(dry.status, 0);
        EXPECT_EQ(dry.out, listing + "\nDry run: nothing was changed.\n");
    }
    // The "y" arrives through a pipe and not from a terminal, so it does not count as consent. The
    // plan is printed, the status is 1, and the checks below confirm that the folder and .zshrc
    // are as they were.
    auto piped = cli({"uninstall"}, {}, "y\n");
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.out, listing + "\nRefusing to modify files non-interactively. Re-run with --yes.\n");
    EXPECT_TRUE(fs::exists(root / "bin"));
    EXPECT_EQ(readFile(home_.path() / ".zshrc"), zshrc);

    auto done = cli({"uninstall", "--yes"});
    EXPECT_EQ(done.status, 0);
    EXPECT_NE(done.out.find("  \u2713 ~/.orvane/bin\n"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("Done. Restart your terminals"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "bin"));
    // The folder .orvane itself and the settings in it stay; only the integration parts listed
    // earlier go.
    EXPECT_TRUE(fs::exists(root / "config.json"));
    EXPECT_EQ(readFile(home_.path() / ".zshrc").find("# Orvane"), std::string::npos);
    // Run again after the removal, so this also confirms that the command no longer finds any of
    // the items it has just removed.
    EXPECT_EQ(cli({"uninstall", "--dry-run"}).out, "Nothing to remove: no Orvane integrations found.\n");

    fs::create_directories(home_.path() / ".orvane-dev/shims");
    auto dev = cli({"uninstall", "--dry-run", "--profile", "dev"});
    EXPECT_NE(dev.out.find("  \u2022 ~/.orvane-dev/shims\n"), std::string::npos) << dev.out;
    EXPECT_NE(dev.out.find("your Orvane data in " + (home_.path() / ".orvane-dev").string()),
              std::string::npos);
    // The profile name becomes part of a folder name, as in .orvane-dev, so a name that contains
    // path parts is refused as a usage error.
    EXPECT_EQ(cli({"uninstall", "--profile", "../x"}).status, 64);
}

TEST_F(CLI, CompletionScriptsLoadInTheInstalledShells) {
    struct Shell {
        const char* name;
        std::vector<std::string> argv;
        // The zsh script defines its own _describe, which takes its last argument as the name of
        // an array and prints each item up to the first colon, so an item "get:some text" would
        // come out as "get".
        std::string script; // prints the candidates for "orvane config " and "orvane event subscribe --"
    };
    std::string file = (home_.path() / "completion").string();
    // The positions differ by shell although the cursor is on the same word: bash counts
    // COMP_WORDS from 0, so the empty word after "config" is 2, while zsh counts words from 1, so
    // it is 3. fish works the position out from the text given to complete -C.
    const Shell shells[] = {
        {"bash",
         {"bash", "--noprofile", "--norc", "-c"},
         "source " + file +
             "; COMP_WORDS=(orvane config ''); COMP_CWORD=2; _orvane; printf '%s\\n' \"${COMPREPLY[@]}\"; "
             "COMP_WORDS=(orvane event subscribe --); COMP_CWORD=3; _orvane; printf '%s\\n' "
             "\"${COMPREPLY[@]}\""},
        {"zsh",
         {"zsh", "-f", "-c"},
         // Outside a completion widget the two builtins are stood in for by printers.
         "_describe() { local n=${@[-1]}; local -a items; items=(${(P)n}); print -l -- ${items%%:*}; }; "
         "source " +
             file +
             "; words=(orvane config ''); CURRENT=3; _orvane; "
             "words=(orvane event subscribe --); CURRENT=4; _orvane"},
        {"fish",
         {"fish", "--no-config", "-c"},
         "source " + file + "; complete -C 'orvane config '; complete -C 'orvane event subscribe --'"},
    };
    for (const auto& shell : shells) {
        SCOPED_TRACE(shell.name);
        // A shell that is not in /usr/bin is passed over and the others are still checked, so what
        // this test covers depends on the machine.
        if (::access(("/usr/bin/" + std::string(shell.name)).c_str(), X_OK) != 0) continue;
        // "ZSH" in capitals checks that the shell name is accepted in any case. The std::string is
        // needed because comparing two const char* would compare addresses and not text.
        auto script = cli({"completions", shell.name == std::string("zsh") ? "ZSH" : shell.name});
        ASSERT_EQ(script.status, 0);
        home_.write("completion", script.out);
        // argv[0] is the program, so only the rest are arguments. The script goes last because it
        // must directly follow -c.
        std::vector<std::string> args(shell.argv.begin() + 1, shell.argv.end());
        args.push_back(shell.script);
        auto run = runProgram(shell.argv[0], args, env());
        EXPECT_EQ(run.status, 0) << run.err;
        for (const char* expected :
             {"get", "set", "list", "path", "edit", "--all-windows", "--socket", "--json"})
            EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out << run.err;
        // Neither command line asks what can follow "orvane event ", so "subscribe" in the output
        // would mean that candidates of another level were offered.
        EXPECT_EQ(run.out.find("subscribe"), std::string::npos) << "only the current level is offered";
    }
}

// install-cli writes into /usr/local/bin: run it in a private mount namespace whose
// /usr/local/bin is an empty tmpfs, so the machine's own folder is never touched.
TEST_F(CLI, InstallCLILinksAnAbsolutePathAndUninstallRemovesIt) {
    // Tries the namespace options on a harmless command first. -r maps the user to root in a new
    // user namespace, which the tmpfs mount needs, and -m keeps that mount private; some systems
    // do not permit this.
    if (runProgram("unshare", {"-rm", "true"}, env()).status != 0) GTEST_SKIP() << "no user namespaces here";
    fs::path bin = fs::path(kCLI).parent_path();
    // The first install meets a regular file and is started by a relative path; the second meets a
    // link whose target does not exist. Both must end as a link to the absolute path of the
    // program. Exit statuses 90 to 93 tell which step failed.
    std::string script = "mount -t tmpfs none /usr/local/bin || exit 90\n"
                         "echo old > /usr/local/bin/orvane\n"
                         "cd \"$1\" && ./orvane-cli install-cli || exit 91\n"
                         "readlink /usr/local/bin/orvane\n"
                         "rm /usr/local/bin/orvane && ln -s /gone/orvane-cli /usr/local/bin/orvane\n"
                         "\"$1/orvane-cli\" install-cli > /dev/null || exit 92\n"
                         "readlink /usr/local/bin/orvane\n"
                         "\"$1/orvane-cli\" uninstall --cli --yes > /dev/null || exit 93\n"
                         "test -e /usr/local/bin/orvane && echo still-there || echo removed\n";
    // After `sh -c script` the next argument becomes $0, so the extra "sh" is there to make the
    // bin folder arrive as $1.
    auto run = runProgram("unshare", {"-rm", "sh", "-c", script, "sh", bin.string()}, env());
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    std::string target = (bin / "orvane-cli").string();
    EXPECT_EQ(run.out, "Installed: /usr/local/bin/orvane -> " + target + "\n" + target + "\n" + target +
                           "\nremoved\n");
}

// The confirmation prompt, answered on a real pseudo-terminal.
TEST_F(CLI, UninstallPromptOnATerminal) {
    if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) is not installed";
    // Spaces and letter case do not matter, so " Y " and "yes" both proceed. An empty line counts
    // as no, in keeping with the capital N in the prompt.
    const std::pair<const char*, bool> answers[] = {
        {" Y \n", true}, {"yes\n", true}, {"no\n", false}, {"\n", false}};
    for (const auto& [answer, proceeds] : answers) {
        // Created again for every answer, because an accepted one has removed it in the round
        // before.
        fs::create_directories(home_.path() / ".orvane/bin");
        // script(1) runs the command on a pseudo-terminal, which the prompt needs. -e passes on
        // the command's exit status, so the next check sees the status of uninstall, and /dev/null
        // takes the recording.
        auto run = runProgram("script", {"-qec", kCLI + " uninstall", "/dev/null"}, env(), answer);
        EXPECT_EQ(run.status, 0) << answer;
        EXPECT_NE(run.out.find("Proceed? [y/N] "), std::string::npos);
        // Compares two truth values: "Aborted." must be missing exactly when the answer proceeds.
        // Declining is still status 0, not an error.
        EXPECT_EQ(run.out.find("Aborted.") == std::string::npos, proceeds) << answer;
        EXPECT_EQ(fs::exists(home_.path() / ".orvane/bin"), !proceeds) << answer;
    }
}

TEST_F(CLI, ProjectTaskNotesAwakeAndSkillsCommands) {
    // Without the application: the guidance pages still answer, and refusals come before any connection.
    auto offline = cli({"skills"});
    EXPECT_EQ(offline.status, 0) << offline.err;
    EXPECT_TRUE(offline.out.starts_with("orvane.workspace  ")) << offline.out;
    // Page ids are matched without regard to case, so capitals find orvane.panes.
    auto page = cli({"skills", "get", "ORVANE.PANES"});
    EXPECT_EQ(page.status, 0);
    EXPECT_TRUE(page.out.starts_with("# Panes")) << page.out;
    // `get` returns the whole page, while `list` leaves the body out of its entries.
    auto withBody = parseJSON(cli({"skills", "get", "orvane.panes", "--json"}).out).value();
    EXPECT_TRUE(withBody.contains("body"));
    EXPECT_FALSE(parseJSON(cli({"skills", "list", "--json"}).out).value()[0].contains("body"));
    auto near = cli({"skills", "get", "orvane.panse"});
    EXPECT_EQ(near.status, 64);
    EXPECT_NE(near.err.find("Did you mean: orvane.panes"), std::string::npos) << near.err;
    EXPECT_NE(near.err.find(" `orvane skills list` shows all of them."), std::string::npos) << near.err;
    // A query made only of common words matches nothing, where it could otherwise match nearly
    // every page. With --json the result is an empty array, so a script always has something to
    // parse.
    auto nothing = cli({"skills", "search", "how", "do", "I"});
    EXPECT_EQ(nothing.out, "Nothing matched. `orvane skills list` shows all of them.\n");
    EXPECT_EQ(cli({"skills", "search", "how", "do", "I", "--json"}).out, "[]\n");

    // Placed after the offline checks on purpose: they run and count even where the test host is
    // missing, because the skip takes effect only from here on.
    auto s = server();
    if (!s) GTEST_SKIP() << "the socket server's test host is not built";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err; // a part of standard error
    };
    // Status 64 means that the command refused its own arguments; status 1 means that the request
    // reached the server and its error came back. `task new x` appears in both groups: without
    // --project it is refused, with it the request is sent. "1h30m" fails because a duration takes
    // one number with one unit, and "[1]" because it is valid JSON but not an object.
    const std::vector<Case> cases = {
        // Checks that need no application state fail as usage errors.
        {{"project", "edit", "--rename", "y"}, 64, "Name the project, by argument or with --id."},
        {{"project", "path-add", "x"}, 64, "--path is required"},
        {{"awake", "on", "--for", "0"}, 64, "Could not read a duration from \"0\". Try 30m, 2h or 90s."},
        {{"awake", "on", "--for", "-5m"}, 64, "Could not read a duration from \"-5m\""},
        {{"awake", "on", "--for", "1h30m"}, 64, "Could not read a duration from \"1h30m\""},
        {{"notes", "add"}, 64, "text is required"},
        {{"plugin", "exec", "greet", "--args", "[1]"}, 64, "--args must be a JSON object"},
        {{"plugin", "exec", "greet", "--args", "{oops"}, 64, "--args must be a JSON object"},
        {{"task", "close", "--project", "p"}, 64, "Name the task, by argument or with --id."},
        {{"task", "new", "x"}, 64, "--project is required"},
        {{"task", "list"}, 1, "Method not found: task.list"},
        {{"task", "new", "x", "--project", "p"}, 1, "Method not found: task.create"},
        // Methods the application does not answer yet are failures, never silent success.
        {{"project", "list"}, 1, "Server error (-32601): Method not found: project.list"},
        {{"project", "edit", "x", "--rename", "y"}, 1, "Method not found: project.update"},
        {{"notes", "delete", "abc"}, 1, "Method not found: notes.delete"},
        {{"notes", "list", "--json"}, 1, "Method not found: notes.list"},
        {{"awake", "on", "--for", "2h"}, 1, "Method not found: awake.on"},
        {{"awake"}, 1, "Method not found: awake.status"},
    };
    for (const auto& c : cases) {
        auto r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Failures write only to standard error, so a script reading standard output does not
        // mistake an error for data.
        EXPECT_EQ(r.out, "") << r.out;
    }
}

TEST_F(CLI, ProjectTaskNotesAttachAndAwakeRequestsAndPlainOutput) {
    auto p = peer();
    JSONValue answer = JSONValue::object();
    // The responder holds answer by reference, so changing the variable changes the next reply.
    // "auth" has a fixed reply, which keeps each command's login independent of the answer under
    // test.
    p->setResponder([&](const JSONValue& r) -> std::vector<std::string> {
        JSONValue result = r.value("method", "") == "auth" ? JSONValue{{"status", "ok"}} : answer;
        return {RecordingPeer::frame({{"jsonrpc", "2.0"}, {"id", r["id"]}, {"result", result}})};
    });
    auto sent = [&] { return p->requests().back(); };
    const std::string home = home_.path().string();

    struct Case {
        std::vector<std::string> args;
        JSONValue answer;
        std::string method;
        // Null means that the request must have no params member at all, which differs from an
        // empty object.
        JSONValue params;
        // The exact standard output. Several answers leave fields out on purpose: a project
        // without a name prints "?" and counts as 0/0 tasks, and a list entry that is the bare
        // number 7 is left out.
        std::string out;
    };
    // Tags are split at commas, empty pieces are dropped, and only then are the rest trimmed:
    // "home, errands,, x " gives three tags, while " , a" keeps its first piece, which becomes "".
    // A duration is sent in seconds, so " 30M " is 30 * 60 = 1800. The command itself expands ~
    // and makes relative paths absolute from the current folder, since no shell is involved here.
    const std::vector<Case> cases = {
        // The lookup name and the new name travel under different keys.
        {{"project", "edit", "x", "--rename", "y"}, JSONValue::object(), "project.update",
         {{"name", "x"}, {"rename", "y"}}, ""},
        {{"project", "edit", "--id", "P1", "--archive-after-days", "0"}, JSONValue::object(), "project.update",
         {{"id", "P1"}, {"archive_after_days", 0}}, ""},
        {{"project", "new", "~/src", "--no-open"}, {{"name", "src"}, {"path", home + "/src"}}, "project.create",
         {{"path", home + "/src"}, {"open", false}}, "Created src at " + home + "/src\n"},
        {{"project", "list"},
         JSONValue::array({{{"name", "web"}, {"remote", true}, {"active_task_count", 1}, {"task_count", 3}, {"path", "/srv/web"}},
                           {{"path", "/p"}}, 7}),
         "project.list", nullptr, "web (ssh)  1/3 tasks  /srv/web\n?  0/0 tasks  /p\n"},
        {{"project", "list"}, JSONValue::array(), "project.list", nullptr, "No projects yet.\n"},
        {{"project", "rm", "x", "--json"}, {{"ok", true}}, "project.remove", {{"name", "x"}}, ""},
        {{"task", "new", "fix", "--project", "web"}, {{"title", "fix"}}, "task.create",
         {{"title", "fix"}, {"project", "web"}, {"kind", "terminal"}, {"agent", "shell"}}, "Created fix\n"},
        {{"task", "list"},
         JSONValue::array({{{"live", true}, {"title", "fix login"}, {"project", "web"}, {"agent", "claude"},
                            {"branch", "orvane/fix-login"}},
                           {{"title", "t"}}}),
         "task.list", {{"all", false}}, "\u25CF fix login  [web] claude  orvane/fix-login\n\u25CB t  [] \n"},
        {{"task", "rename", "old", "--to", "new"}, JSONValue::object(), "task.rename",
         {{"title", "old"}, {"new_title", "new"}}, ""},
        {{"notes", "add", "buy", "--tags", "home, errands,, x "}, {{"ok", true}}, "notes.add",
         {{"text", "buy"}, {"tags", {"home", "errands", "x"}}}, "Note added\n"},
        {{"notes", "add", "b", "--tags", " , a"}, {{"ok", true}}, "notes.add", {{"text", "b"}, {"tags", {"", "a"}}},
         "Note added\n"},
        {{"attach", "add", "~/report.md", "rel.txt"}, {{"added", 1}, {"tab", "api"}}, "attach.add",
         {{"paths", {home + "/report.md", fs::current_path().string() + "/rel.txt"}}}, "Attached 1 file in api\n"},
        {{"attach", "list"}, JSONValue::array({{{"name", "a.png"}, {"size", 12000}}, {{"name", "b"}}}), "attach.list",
         nullptr, "a.png  (12 KB)\nb  (?)\n"},
        {{"plugin", "exec", "greet", "--args", R"({"n":2.0,"x":1.5,"s":"a","deep":{"k":1}})", "--window", kWindow},
         "hi", "plugin.exec", {{"command", "greet"}, {"args", {{"n", 2}, {"x", 1.5}, {"s", "a"}, {"deep", {{"k", 1}}}}}},
         "hi\n"},
        {{"plugin", "exec", "greet"}, {{"ok", true}}, "plugin.exec", {{"command", "greet"}}, "{\n  \"ok\": true\n}\n"},
        {{"plugin", "commands"},
         JSONValue::array({{{"id", "hello.greet"}, {"title", "Say hello"}, {"pluginID", "hello"}}, "bare", 3}),
         "plugin.commands", nullptr, "hello.greet  Say hello  (hello)\nbare\n"},
        {{"plugin", "enable", "hello"}, nullptr, "plugin.enable", {{"id", "hello"}}, "Plugin enabled: hello\n"},
        {{"device", "list", "--window", kWindow},
         JSONValue::array({{{"connected", true}, {"name", "Pixel"}, {"platform", "android"}, {"last_seen_at", "t1"},
                            {"id", "D1"}},
                           {{"name", "Old"}}}),
         "device.list", nullptr, "* Pixel  android  last seen t1  D1\n  Old    last seen   \n"},
        {{"device", "rm", "pixel"}, {{"name", "Pixel"}}, "device.rm", {{"device", "pixel"}}, "Forgot Pixel\n"},
        {{"device", "disconnect", "D1"}, {{"was_connected", false}}, "device.disconnect", {{"device", "D1"}},
         "It was not connected\n"},
        {{"theme", "dark", "--terminal", "Solar"}, nullptr, "theme.apply", {{"mode", "dark"}, {"terminal", "Solar"}},
         "Theme applied: dark\n"},
        {{"icon-pack", "list"},
         JSONValue::array({{{"name", "Seti"}, {"id", "seti"}, {"version", "1.2"}, {"active", true}}, {{"id", "x"}}}),
         "icon-pack.list", nullptr, "Seti [seti] v1.2 (active)\n [x] v\n"},
        {{"icon-pack", "active"}, nullptr, "icon-pack.active", nullptr, "No icon pack active\n"},
        {{"awake", "on", "--for", " 30M "}, {{"description", "Kept awake for 30 minutes"}}, "awake.on",
         {{"duration", 1800}}, "Kept awake for 30 minutes\n"},
    };
    for (const auto& c : cases) {
        // Has to be set before the command runs, because the responder reads it when the request
        // arrives.
        answer = c.answer;
        auto r = cli(c.args);
        std::string label = c.args[0] + " " + c.args[1];
        EXPECT_EQ(r.status, 0) << label << ": " << r.err;
        EXPECT_EQ(sent()["method"], c.method) << label;
        // A missing params member is turned into null here, so cases with and without params can
        // share one comparison.
        EXPECT_EQ(sent().contains("params") ? sent()["params"] : JSONValue(), c.params) << label;
        EXPECT_EQ(r.out, c.out) << label;
    }

    // Deleting a note that was not there says so instead of claiming it.
    answer = {{"deleted", false}};
    auto missing = cli({"notes", "delete", "N9"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("No note with id N9 was found."), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");
    // Nothing holds sleep off: the description, then status 1.
    answer = {{"active", false}, {"description", "Not kept awake"}};
    auto idle = cli({"awake"});
    EXPECT_EQ(idle.status, 1);
    EXPECT_EQ(idle.out, "Not kept awake\n");
    // With --json the same inactive state gives status 0, since the caller can read "active" from
    // the document. Only the plain form reports it through the exit status.
    EXPECT_EQ(cli({"awake", "status", "--json"}).status, 0);
}
