// orvane-cli's terminal commands against real bash panes behind the socket, hosted by the
// window-less terminal host.
#include "JSONValue.h"
#include "testing/ChildProcess.h"
#include "testing/TestHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

const std::string kBin = ORVANE_BIN_DIR;
const std::string kCLI = kBin + "/orvane-cli";
const std::string kHost = kBin + "/orvane-terminal-test-host";

// The policy test compares this with the whole of stderr, prefix included, so a change of wording
// or punctuation in the server's refusal has to be made here too.
const std::string kConsentOff =
    "Typing into another pane is turned off. The user can allow it in Settings > Privacy > Agent tools "
    "(\"Allow agents to type into each other's panes\"). Reading, listing and waiting all work without it.";
const std::string kNotAnAgent =
    "That pane is running a shell, not an agent: what you send would be RUN as a command, not read as a "
    "message. If you meant to run a command there, pass to_shell: true.";
// Looked for on the pane's screen, not in a command's stderr, because the command that earns it
// runs inside the pane.
const std::string kOwnPane = "That is your own pane. Answer the user instead.";

// Gives a test its own home folder, one host process and the one pane that host opens. start() is
// called by the test itself and is not a SetUp(), because the consent setting differs between
// tests and has to be in the config file before the host runs.
class TerminalControl : public ::testing::Test {
protected:
    // Returns nothing because gtest's ASSERT macros need a void function; the pane id is left in
    // pane_ instead.
    void start(bool consent) {
        home_.write(".orvane/config.json",
                    std::string("{\"orvane.agentTools.allowPaneSend\": ") + (consent ? "true" : "false") + "}\n");
        fs::create_directories(project());
        host_ = ChildProcess::start(kHost, {project().string()}, env());
        ASSERT_NE(host_, nullptr);
        // Other lines the host prints first are skipped. The 30 seconds apply to each line, not to
        // the whole start, and an empty result ends the loop with pane_ still empty.
        while (auto line = host_->readLine(std::chrono::seconds(30))) {
            if (line->starts_with("pane ")) {
                // "pane " is 5 characters and a UUID in text form is 36, so this takes just the id
                // and drops whatever follows it.
                pane_ = line->substr(5, 36);
                break;
            }
        }
        ASSERT_EQ(pane_.size(), 36u) << "the host opened no pane";
        // The prompt on screen shows that bash is up, so what a test types next is read by a
        // waiting shell.
        ASSERT_TRUE(screenShows("READY>"));
    }
    void TearDown() override {
        // TearDown also runs after a start() that failed before it had a host.
        if (!host_) return;
        host_->write("quit\n");
        host_->closeStdin();
        host_->wait(std::chrono::seconds(20));
    }
    // The host and the CLI get the same small environment. Sharing HOME is what makes both use the
    // config, socket and token under the test's folder.
    Environment env() const {
        return {{"HOME", home_.path().string()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
    }
    fs::path project() const { return home_.path() / "proj"; }
    ChildProcess::Exit cli(std::vector<std::string> args) { return runProgram(kCLI, args, env()); }
    // A failed command is recorded as a test failure but does not stop the test, and output that
    // does not parse comes back as a default JSONValue. A poll that expects early failures should
    // therefore call cli() directly, as the transcript test does.
    JSONValue json(std::vector<std::string> args) {
        args.push_back("--json");
        auto r = cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return parseJSON(r.out).value_or(JSONValue());
    }
    // Polls about every 100 ms until the condition holds or the time is up.
    bool eventually(const std::function<bool()>& cond, double seconds = 10) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // One last look after the deadline, so a condition that came true during the final sleep
        // still counts.
        return cond();
    }
    bool screenShows(const std::string& text) {
        return eventually([&] { return cli({"terminal", "read"}).out.find(text) != std::string::npos; });
    }
    // Drops the newline the CLI prints after the folder. The check for empty output keeps size() -
    // 1 from wrapping around on a failed command.
    std::string cwd() {
        auto r = cli({"terminal", "cwd"});
        return r.out.empty() ? "" : r.out.substr(0, r.out.size() - 1);
    }

    // Declared before host_, so it is destroyed after it: the host object goes while the folder it
    // works in still exists.
    TestHome home_;
    std::unique_ptr<ChildProcess> host_;
    std::string pane_;
};

} // namespace

TEST_F(TerminalControl, SendWaitReadAndKeysInARealShell) {
    start(true);
    // The sum is worked out by bash, so "hi-42" appears only in the output and not in the typed
    // command line. Finding it proves the command ran.
    auto sent = cli({"terminal", "send", "--to-shell", "echo hi-$((6*7))"});
    EXPECT_EQ(sent.out, "Sent\n") << sent.err;
    auto waited = cli({"terminal", "wait", "--for", "text", "--text", "hi-42", "--timeout", "10"});
    EXPECT_TRUE(waited.out.starts_with("text after ")) << waited.out << waited.err;
    EXPECT_TRUE(screenShows("hi-42"));

    auto screen = json({"terminal", "read", "--lines", "2"});
    EXPECT_EQ(screen["source"], "screen");
    // One line break in the text makes two lines: the output and the new prompt.
    EXPECT_EQ(screen["lines"], 2);
    EXPECT_EQ(screen["truncated"], false);
    EXPECT_EQ(screen["paneId"], pane_);
    // This pane has held nothing but its shell, so its occupancy generation is still 0.
    EXPECT_EQ(screen["occupancy"], pane_ + "#0");
    EXPECT_EQ(screen["text"], "hi-42\nREADY>");

    // A wait that nothing ends gives up with its outcome, not an error.
    auto timeout = cli({"terminal", "wait", "--for", "text", "--text", "never-printed", "--timeout", "1"});
    EXPECT_EQ(timeout.status, 0);
    // Only "1." is fixed, because the wait is checked on a tick and ends a little after the full
    // second.
    EXPECT_TRUE(timeout.out.starts_with("timeout after 1.")) << timeout.out;
    // Without --for the condition is idle, which a shell resting at its prompt already meets.
    auto idle = json({"terminal", "wait"});
    EXPECT_EQ(idle["outcome"], "idle");

    // History holds what scrolled off; a cut read says it was cut.
    cli({"terminal", "send", "--to-shell", "seq 1 3000"});
    // The wait matches raw terminal output, where a line ends in CR LF, hence the \r here and none
    // in the history text below. The pair of numbers cannot be matched by the typed "seq 1 3000".
    cli({"terminal", "wait", "--for", "text", "--text", "2999\r\n3000", "--timeout", "10"});
    auto history = json({"terminal", "read", "--source", "history", "--max-bytes", "1000"});
    EXPECT_EQ(history["truncated"], true);
    auto text = history["text"].get<std::string>();
    EXPECT_LE(text.size(), 1000u);
    // A cut read keeps the end, so the last number and the prompt survive the 1000-byte limit.
    EXPECT_NE(text.find("3000\nREADY>"), std::string::npos);
    // 1048576 is the largest limit the server accepts. The numbers 1 to 3000 with their line
    // breaks take 13,893 bytes, so nothing is cut.
    auto whole = json({"terminal", "read", "--source", "history", "--max-bytes", "1048576"});
    EXPECT_EQ(whole["truncated"], false);
    // These first numbers have long left the screen, so finding them shows that history reaches
    // beyond it.
    EXPECT_NE(whole["text"].get<std::string>().find("\n1\n2\n3\n"), std::string::npos);

    // Output keeps the bytes in order; colours go unless asked for.
    cli({"terminal", "send", "--to-shell", "printf '\\033[31mred\\033[0m-done\\n'"});
    cli({"terminal", "wait", "--for", "text", "--text", "-done", "--timeout", "10"});
    // The typed command line already shows "-done"; the output itself may follow a moment later.
    JSONValue plain;
    // "red-done" can only match the output with its colour codes removed: in the typed command an
    // escape code stands between "red" and "-done".
    EXPECT_TRUE(eventually([&] {
        plain = json({"terminal", "read", "--source", "output", "--lines", "3"});
        return plain["text"].get<std::string>().find("red-done") != std::string::npos;
    })) << plain.dump();
    auto ansi = json({"terminal", "read", "--source", "output", "--keep-ansi"});
    EXPECT_NE(ansi["text"].get<std::string>().find("\x1b[31mred"), std::string::npos);

    // Keys go to a program that is not a shell; Ctrl-C ends it.
    cli({"terminal", "send", "--to-shell", "cat"});
    // Ctrl-C must not be sent before cat holds the foreground, or the shell would get it instead.
    ASSERT_TRUE(eventually([&] { return json({"terminal", "info"}).value("foregroundJob", "") == "cat"; }));
    auto keys = cli({"terminal", "send-keys", "ctrl-c"});
    EXPECT_EQ(keys.out, "Keys sent\n") << keys.err;
    // The field is left out while the shell itself is in front, so its absence means cat has
    // ended.
    EXPECT_TRUE(eventually([&] { return !json({"terminal", "info"}).contains("foregroundJob"); }));

    // Two good keys come before the bad one. The whole list is translated before anything is
    // typed, so one unknown word refuses all of it.
    auto notKey = cli({"terminal", "send-keys", "ctrl-c Up Nope"});
    EXPECT_EQ(notKey.status, 1);
    EXPECT_EQ(notKey.out, "");
    EXPECT_NE(notKey.err.find("Not a key: 'Nope'. Use terminal.send for text."), std::string::npos);
}

TEST_F(TerminalControl, FoldersInfoNamesAndErrors) {
    start(true);
    // The apostrophe and the space test the quoting of the cd command line.
    fs::create_directories(project() / "it's here");
    auto cd = cli({"terminal", "cd", "it's here"});
    EXPECT_EQ(cd.out, "Changed directory to: it's here\n") << cd.err;
    // The folder is what the shell reports once it has moved.
    EXPECT_TRUE(eventually([&] { return cwd() == (project() / "it's here").string(); })) << cwd();
    cli({"terminal", "cd", "../missing"});
    EXPECT_TRUE(screenShows("No such file or directory"));
    // The pane's folder follows what the shell reports, so a cd that the shell turned down leaves
    // it as it was.
    EXPECT_EQ(cwd(), (project() / "it's here").string());

    auto info = cli({"terminal", "info"});
    // The searched text runs from one field into the next, so this also fixes the order in which
    // info prints them.
    EXPECT_NE(info.out.find("agentState: idle\nagentStateBecause: "), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("isAgent: false\nisInSplit: false\n"), std::string::npos);
    EXPECT_NE(info.out.find("paneId: " + pane_ + "\n"), std::string::npos);
    auto infoJSON = json({"terminal", "info"});
    EXPECT_FALSE(infoJSON.contains("foregroundJob"));
    EXPECT_EQ(infoJSON["workingDirectory"], (project() / "it's here").string());

    // Spaces around the name are trimmed and capitals lowered before it is stored.
    EXPECT_EQ(cli({"terminal", "name", "--pane-id", pane_, "  Worker-1 "}).out, "Named worker-1\n");
    // A lookup treats its name the same way, so capitals still find the pane.
    EXPECT_EQ(json({"terminal", "read", "--pane-id", "WORKER-1"})["paneId"], pane_);
    EXPECT_EQ(json({"terminal", "info", "--pane-id", pane_})["agentName"], "worker-1");
    // Leaving the name out releases the claim.
    EXPECT_EQ(cli({"terminal", "name", "--pane-id", pane_}).out, "Name released\n");

    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Each error is looked for inside stderr, so an entry may leave out the prefix before it. The
    // last token uses generation 7 while the pane is at 0, which makes it well formed but stale.
    std::vector<Case> cases = {
        {{"read", "--source", "bogus"},
         "Server error (-32602): Unknown 'source': bogus. Use one of: screen, history, output, report, transcript, "
         "result"},
        {{"wait", "--for", "text"}, "Server error (-32602): for=text needs 'text'"},
        {{"wait", "--for", "soon"},
         "Unknown 'for': soon. Use one of: idle, waiting, working, exited, text, reply"},
        {{"info", "--pane-id", "6B1E2A8C-0000-4000-8000-000000000000"}, "Server error (-2): No such pane"},
        {{"read", "--pane-id", "nobody"},
         "Server error (-2): No pane called 'nobody'. `orvane pane list` prints the names there are."},
        {{"read", "--source", "report"}, "Server error (-2): This pane has not reported anything."},
        {{"read", "--source", "result"}, "Server error (-2): That pane's last report carried no result file."},
        {{"send", "--occupancy", pane_, "x"},
         "occupancy is not a token: expected <pane-id>#<generation>"},
        {{"send", "--occupancy", pane_ + "#7", "x"},
         "occupancy is stale: that agent has gone, the pane now holds a shell (" + pane_ + "#0)"},
        {{"name", "--pane-id", pane_, "bad name!"}, "A name is up to 24 characters of letters, digits, '-' and '_'"},
    };
    for (auto& c : cases) {
        std::vector<std::string> args = {"terminal"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = cli(args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

TEST_F(TerminalControl, ReportsHandTheirResultOverThroughTheHandoffFolder) {
    start(true);
    auto reported = cli({"terminal", "report", "--pane-id", pane_, "found it", "--status", "done", "--result",
                         "the long answer", "--changed", "a.cpp", "b.cpp"});
    ASSERT_EQ(reported.status, 0) << reported.err;
    // The long text is not printed back; the reply gives the file in the project's hand-off folder
    // that now holds it.
    ASSERT_TRUE(reported.out.starts_with("Reported, result at " + (project() / ".orvane/handoff/").string()))
        << reported.out;
    auto report = json({"terminal", "read", "--source", "report"});
    EXPECT_EQ(report["status"], "done");
    EXPECT_EQ(report["sequence"], 1);
    auto result = json({"terminal", "read", "--source", "result"});
    EXPECT_EQ(result["text"], "the long answer");
    // "the long answer" is 15 bytes.
    EXPECT_EQ(result["bytes"], 15);
    EXPECT_EQ(result["truncated"], false);

    // A file elsewhere is not handed to readers.
    auto outside = cli({"terminal", "report", "--pane-id", pane_, "see file", "--result-file", "/etc/passwd"});
    EXPECT_EQ(outside.status, 1);
    EXPECT_NE(outside.err.find("/etc/passwd is outside the project's hand-off folder"), std::string::npos)
        << outside.err;
    // A long result read with a cap says it was cut and returns the end.
    std::string big(200000, 'x');
    // The marker shows which end of the text a cut read keeps.
    big += "END";
    home_.write("proj/.orvane/handoff/big.md", big);
    ASSERT_EQ(cli({"terminal", "report", "--pane-id", pane_, "big", "--result-file",
                   (project() / ".orvane/handoff/big.md").string()})
                  .status,
              0);
    auto cut = json({"terminal", "read", "--source", "result"});
    EXPECT_EQ(cut["truncated"], true);
    EXPECT_EQ(cut["bytes"], 200003);
    // 65536 is the limit when --max-bytes is not given. A result is cut at that exact byte and not
    // moved to a line start, so the size is exact.
    EXPECT_EQ(cut["text"].get<std::string>().size(), 65536u);
    EXPECT_TRUE(cut["text"].get<std::string>().ends_with("END"));
}

TEST_F(TerminalControl, TranscriptsAreFoundInTheAgentsOwnFolderAndReadAsTurns) {
    start(true);
    // Only the shell runs here, so there is no agent whose transcript could be looked for.
    auto none = cli({"terminal", "read", "--source", "transcript"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("No transcript known for this pane"), std::string::npos) << none.err;

    // Claude keeps its sessions under ~/.claude/projects, in a folder named after the working folder.
    std::string folder = project().string();
    // Turns a path such as /tmp/a_b/proj into -tmp-a-b-proj.
    for (auto& c : folder)
        if (c == '/' || c == '.' || c == '_') c = '-';
    home_.write(".claude/projects/" + folder + "/session.jsonl",
                R"({"type":"user","message":{"role":"user","content":"Fix the test"}})" "\n"
                R"({"type":"assistant","message":{"content":[{"type":"text","text":"Looking."}]}})" "\n"
                R"({"type":"assistant","message":{"content":[{"type":"text","text":"All green."}]}})" "\n");
    home_.write("bin/claude", "#!/bin/bash\necho CLAUDE-UP\nsleep 60\n");
    fs::permissions(home_.path() / "bin/claude", fs::perms::owner_all);
    cli({"terminal", "send", "--to-shell", (home_.path() / "bin/claude").string()});
    ASSERT_TRUE(screenShows("CLAUDE-UP"));
    JSONValue read;
    ASSERT_TRUE(eventually([&] {
        // Found once the pane has seen claude in its foreground.
        auto r = cli({"terminal", "read", "--source", "transcript", "--lines", "2", "--json"});
        // Parsed here and not through json(), whose check of the status would record a failure for
        // each early poll that finds no transcript yet.
        read = parseJSON(r.out).value_or(JSONValue());
        return r.status == 0 && read.contains("located");
    }));
    EXPECT_EQ(read["located"], "by-folder");
    EXPECT_EQ(read["path"], (home_.path() / ".claude/projects" / folder / "session.jsonl").string());
    EXPECT_EQ(read["turns"], 3);
    EXPECT_EQ(read["text"], "assistant: Looking.\n\nassistant: All green.");
}

TEST_F(TerminalControl, TheWritePolicyRefusesWordForWord) {
    start(false);
    // Each command is in order apart from the consent, so the refusal can only come from the
    // setting.
    for (auto args : std::vector<std::vector<std::string>>{{"terminal", "send", "--to-shell", "echo no"},
                                                           {"terminal", "send-keys", "ctrl-c"},
                                                           {"terminal", "clear"},
                                                           {"terminal", "cd", "/tmp"}}) {
        auto r = cli(args);
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_EQ(r.err, "Error: Server error (-4): " + kConsentOff + "\n") << args[1];
    }
    auto prompt = cli({"terminal", "prompt", "--pane-id", pane_, "do it"});
    EXPECT_EQ(prompt.err, "Error: Server error (-4): " + kConsentOff + "\n");
}

TEST_F(TerminalControl, AShellIsNotAnAgentAndYourOwnPaneIsYours) {
    start(true);
    // Without --to-shell, text meant as a message must not reach a shell, which would run it.
    auto r = cli({"terminal", "send", "echo no"});
    EXPECT_EQ(r.err, "Error: Server error (-32602): " + kNotAnAgent + "\n");
    auto prompt = cli({"terminal", "prompt", "--pane-id", pane_, "do it"});
    EXPECT_EQ(prompt.err, "Error: Server error (-32602): " + kNotAnAgent + "\n");
    // The tool run inside the pane names its own pane, and may not type into it.
    // The host serves the tool's default socket, not the build's own profile the pane is told of.
    auto root = home_.path() / ".orvane";
    // The inner command passes --to-shell as well, so the refusal left is the one about its own
    // pane. 2>&1 puts that error on the screen, where the test can read it.
    cli({"terminal", "send", "--to-shell",
         "ORVANE_SOCKET=" + (root / "orvane.sock").string() + " ORVANE_TOKEN_FILE=" + (root / "auth-token").string() +
             " " + kCLI + " terminal send --to-shell 'echo self' 2>&1"});
    EXPECT_TRUE(screenShows(kOwnPane));
}

TEST_F(TerminalControl, ATokenLapsesWhenTheAgentInThePaneChanges) {
    start(true);
    // A program named like an agent occupies the pane.
    fs::copy_file("/bin/sleep", home_.path() / "claude");
    // Taken while the shell holds the pane, so it must stop working once the agent has started.
    auto token = json({"terminal", "info"})["occupancy"].get<std::string>();
    cli({"terminal", "send", "--to-shell", (home_.path() / "claude").string() + " 30"});
    ASSERT_TRUE(eventually([&] { return json({"terminal", "info"}).value("isAgent", false); }));
    auto now = json({"terminal", "info"})["occupancy"].get<std::string>();
    // The generation part of the token moves on when an agent takes the pane.
    EXPECT_NE(now, token);
    EXPECT_EQ(cli({"terminal", "name", "--pane-id", pane_, "--occupancy", now, "helper"}).out, "Named helper\n");
    auto stale = cli({"terminal", "read", "--occupancy", token});
    // The refusal names the new occupant and its current token, so a caller can decide whether to
    // go on with that one.
    EXPECT_EQ(stale.err, "Error: Server error (-32602): occupancy is stale: that agent has gone, the pane now "
                         "holds claude (" + now + ")\n");
    // The agent leaves: its claim lapses with it.
    cli({"terminal", "send", "--to-shell", "--no-submit", "\x03"});
    ASSERT_TRUE(eventually([&] { return !json({"terminal", "info"}).contains("foregroundJob"); }));
    // Polled on its own, since the claim may lapse a moment after the job has left the foreground.
    EXPECT_TRUE(eventually([&] { return !json({"terminal", "info"}).contains("agentName"); }));
    EXPECT_NE(cli({"terminal", "read", "--pane-id", "helper"}).err.find("No pane called 'helper'"), std::string::npos);
}
