/*
 * Checks how the command-line tool turns arguments into request parameters and answers into text,
 * by calling its helper functions directly with literal values. No test here needs a running
 * workspace: replies are written out as JSON in place. Most expectations are whole strings, so a
 * change in spacing, key order or wording fails a test. The path tests also depend on the
 * process's current folder and HOME.
 */
#include "AgentContextCommand.h"
#include "ConfigCommand.h"
#include "CoreCommands.h"
#include "EventCommand.h"
#include "NotifyCommand.h"
#include "OpenBrowseCommands.h"
#include "OutputFormatter.h"
#include "ProtocolCommand.h"
#include "mcp/SkillPages.h"

#include <gtest/gtest.h>

using namespace orvane;

// Feeds one set of rows to both layouts: a full row, one with mistyped fields, one with hardly any
// fields, and two values that are not objects and must be dropped.
TEST(OutputFormatter, TabTableAndPlainRows) {
    JSONValue rows = JSONValue::array({
        {{"index", 0},
         {"type", "project"},
         {"name", std::string(30, 'n')},
         {"path", "/src"},
         {"active", true}},
        {{"index", "1"}, {"type", "browser"}, {"url", "https://a.test"}, {"active", "yes"}},
        {{"path", "/p"}, {"url", "https://ignored"}},
        "not a row",
        42,
    });
    std::string table = OutputFormatter::tabTable(rows, true);
    // Splits at newlines and keeps the last piece even when it is empty. A trailing newline would
    // therefore add a piece, so the counts below also show that there is none.
    auto lines = [](const std::string& s) {
        std::vector<std::string> v;
        std::size_t start = 0, nl;
        while ((nl = s.find('\n', start)) != std::string::npos)
            v.push_back(s.substr(start, nl - start)), start = nl + 1;
        v.push_back(s.substr(start));
        return v;
    };
    auto t = lines(table);
    // The header and the three object rows.
    ASSERT_EQ(t.size(), 4u);
    // Cells are padded to 4, 8, 24, 40 and 6 with two spaces between them, so "#" is followed by 3
    // + 2 = 5 spaces.
    EXPECT_EQ(t[0], "\x1b[1m#     TYPE      NAME                      PATH/URL                               "
                    "   ACTIVE\x1b[0m");
    // The 30-letter name is cut to its column of 24, and "/src" gets 36 spaces to fill 40. The
    // active row is wrapped in green.
    EXPECT_EQ(t[1], "\x1b[32m0     project   " + std::string(24, 'n') + "  /src" + std::string(36, ' ') +
                        "  *     \x1b[0m");
    // The index is the string "1", not a number, so the table shows a dash.
    EXPECT_EQ(t[2].substr(0, 16), "-     browser   ");
    EXPECT_EQ(t[2].substr(t[2].size() - 8), "        "); // "active": "yes" is not a boolean
    // When a row has both a path and a URL, the path is shown.
    EXPECT_NE(t[3].find("/p "), std::string::npos);

    auto plain = lines(OutputFormatter::tabTSV(rows));
    // The plain form has no header, so just the three object rows remain.
    ASSERT_EQ(plain.size(), 3u);
    // Names are not cut in the plain form: all 30 letters survive.
    EXPECT_EQ(plain[0], "0\tproject\t" + std::string(30, 'n') + "\t/src\tactive");
    // Missing or mistyped fields stay as empty columns, so each row keeps its four tabs and a
    // script can count on the positions.
    EXPECT_EQ(plain[1], "\tbrowser\t\thttps://a.test\t");
    EXPECT_EQ(OutputFormatter::tabTSV(JSONValue::array({"a", 1})), "");
    // With no rows the table is the header alone. Building it with formatRow also pins the column
    // widths.
    EXPECT_EQ(
        OutputFormatter::tabTable(JSONValue::array(), false),
        OutputFormatter::formatRow({"#", "TYPE", "NAME", "PATH/URL", "ACTIVE"}, {4, 8, 24, 40, 6}, false));
}

TEST(OutputFormatter, RowsCountUTF16UnitsAndJSONSortsKeys) {
    // An emoji is two UTF-16 units: it does not fit a cell with one unit left.
    EXPECT_EQ(OutputFormatter::formatRow({"ab\U0001F600", "x"}, {3}, false), "ab   x         ");
    // Each accented letter is two bytes in UTF-8 but one UTF-16 unit, so two of them leave room
    // for one space in a cell of three.
    EXPECT_EQ(OutputFormatter::formatRow({"\u00e9\u00e9"}, {3}, false), "\u00e9\u00e9 ");
    // Keys are sorted at both levels, whatever order they were given in.
    EXPECT_EQ(OutputFormatter::json({{"b", 1}, {"a", {{"d", 1}, {"c", 2}}}}),
              "{\n  \"a\": {\n    \"c\": 2,\n    \"d\": 1\n  },\n  \"b\": 1\n}");
    EXPECT_EQ(OutputFormatter::json("text"), "\"text\"");
    EXPECT_EQ(OutputFormatter::json(nullptr), "null");
    EXPECT_EQ(OutputFormatter::json(std::string("\xff")), "null"); // not UTF-8: cannot be encoded
}

// A value becomes a boolean or number only if the whole text reads as one; otherwise it stays
// text, as with "TRUE", " 42" and "0x10". Quotes around a value force a string. A whole number too
// large for 64 bits becomes a double, while "1e999", too large even for that, stays text.
TEST(ConfigSet, TypedValues) {
    const std::pair<const char*, JSONValue> cases[] = {
        {"true", true},     {"false", false},   {"TRUE", "TRUE"},
        {"42", 42},         {"-7", -7},         {"+5", 5},
        {"007", 7},         {"4.5", 4.5},       {"1e3", 1000.0},
        {".5", 0.5},        {"\"42\"", "42"},   {"\"true\"", "true"},
        {"\"", "\""},       {"1 000", "1 000"}, {" 42", " 42"},
        {"nan", "nan"},     {"inf", "inf"},     {"0x10", "0x10"},
        {"1e999", "1e999"}, {"hello", "hello"}, {"99999999999999999999", 1e20},
    };
    for (const auto& [text, expected] : cases) {
        JSONValue got = ConfigSet::typed(text);
        EXPECT_EQ(got, expected) << text;
        // Compared separately because JSON numbers of different types can be equal: 1000 equals
        // 1000.0, so the check above would not notice an integer where a double is due.
        EXPECT_EQ(got.type(), expected.type()) << text;
    }
}

TEST(OpenBrowse, PathsAndURLs) {
    auto cwd = std::filesystem::current_path().string();
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
    EXPECT_EQ(OpenCommand::resolvedPath(std::nullopt), cwd);
    EXPECT_EQ(OpenCommand::resolvedPath("."), cwd);
    // Dots are resolved on the text alone, so the folders need not exist, and the trailing slash
    // is dropped.
    EXPECT_EQ(OpenCommand::resolvedPath("a/../b/"), cwd + "/b");
    EXPECT_EQ(OpenCommand::resolvedPath("/x/./y/../z"), "/x/z");
    // The expected path is normalized too, so a HOME with a trailing slash still compares equal.
    EXPECT_EQ(OpenCommand::resolvedPath("~/src"),
              std::filesystem::path(home + "/src").lexically_normal().string());

    // Only text without a scheme that does not start with "/" or "~" gets https in front.
    // Surrounding white space is trimmed first, and blank input gives an empty string.
    const std::pair<const char*, const char*> urls[] = {
        {"example.com", "https://example.com"}, {"  example.com/a \n", "https://example.com/a"},
        {"http://x.test", "http://x.test"},     {"/tmp/page.html", "/tmp/page.html"},
        {"~/page.html", "~/page.html"},         {"   ", ""},
    };
    for (const auto& [in, out] : urls)
        EXPECT_EQ(BrowseCommand::normalizeURL(in), out) << in;

    // With no options set, no keys are sent at all, not even false or empty ones.
    BrowseCommand none;
    EXPECT_TRUE(none.params().empty());
    // The two profile options do not exclude each other; both are sent as given.
    BrowseCommand both;
    both.privateProfile = true;
    both.profileID = "work";
    EXPECT_EQ(both.params(), JSONValue({{"private", true}, {"profile_id", "work"}}));
}

TEST(NotifyCommand, MessageRules) {
    struct Case {
        std::string argument;
        bool stdinJSON;
        // No value stands for input that was not there, an empty string for input that was empty.
        // Both lead to the same error.
        std::optional<std::string> data;
        std::expected<std::string, std::string> expected;
    };
    // A message in the JSON wins and is trimmed. A missing or blank one falls back to the
    // argument, and only if that is blank as well is there an error.
    const Case cases[] = {
        {"  build done \n", false, std::nullopt, "build done"},
        {"  ", false, std::nullopt, std::unexpected("Provide a message or use --stdin-json.")},
        {"", true, "", std::unexpected("Expected JSON on stdin.")},
        {"", true, std::nullopt, std::unexpected("Expected JSON on stdin.")},
        {"", true, "[1]", std::unexpected("stdin is not a JSON object.")},
        {"", true, R"({"message":" hi ","other":1})", "hi"},
        {"fallback", true, R"({"message":"  "})", "fallback"},
        {"", true, R"({"x":1})", std::unexpected("No message found in stdin JSON.")},
        {std::string(1000, 'm'), false, std::nullopt, std::string(1000, 'm')}, // never cut
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotifyCommand::resolveMessage(c.argument, c.stdinJSON, c.data), c.expected) << c.argument;
    // The detail comes from the JSON parser, so the test looks for a fragment and not the full
    // sentence.
    auto bad = NotifyCommand::resolveMessage("", true, "{nope");
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().find("parse error"), std::string::npos);

    NotifyContext context{"P", "", "", "", "", ""};
    auto p =
        NotifyCommand::params(context, "m", "CI", {{"MULVO_SOCKET_PATH", "/s"}},
                              NotifyCommand::decodeJSONValue(R"({"message":"hi","n":18446744073709551615})"));
    EXPECT_EQ(p["source"], "CI");
    EXPECT_FALSE(p.contains("mulvo_socket_path")); // only together with a Mulvo pane
    EXPECT_TRUE(p["raw"]["n"].is_number_float());  // past int64: a double, as the protocol reads numbers
    // Empty input yields no value, not a JSON null.
    EXPECT_FALSE(NotifyCommand::decodeJSONValue("").has_value());
}

TEST(Commands, VersionEventAndCaptureLines) {
    // Uses the tool's real version, so the test holds when the version changes.
    std::string tool = toolVersion();
    // Equal versions need one line. The build is printed only when it is a string; as the number
    // 77, in the next check, it becomes "unknown".
    EXPECT_EQ(VersionCommand::versionLines({{"version", tool}, {"build", "77"}}),
              std::vector<std::string>{"Orvane " + tool + " (build 77)"});
    // A differing application version adds a second line with the tool's own, so the mismatch can
    // be seen.
    EXPECT_EQ(VersionCommand::versionLines({{"version", "1999.1"}, {"build", 77}}),
              (std::vector<std::string>{"Orvane 1999.1 (build unknown)", "CLI " + tool}));
    EXPECT_TRUE(VersionCommand::versionLines("x").empty());

    // Only a JSON-RPC notification gives a line, with its keys sorted. A reply without a method,
    // params that are an array, a frame without "jsonrpc" and text that is not JSON give none.
    const std::pair<const char*, std::optional<std::string>> frames[] = {
        {R"({"jsonrpc":"2.0","method":"tab.created","params":{"b":1,"a":2}})",
         R"({"jsonrpc":"2.0","method":"tab.created","params":{"a":2,"b":1}})"},
        {R"({"jsonrpc":"2.0","method":"pane.focused"})", R"({"jsonrpc":"2.0","method":"pane.focused"})"},
        {R"({"jsonrpc":"2.0","id":2,"result":{"subscribed":"*"}})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"x","params":[1]})", std::nullopt},
        {R"({"method":"x"})", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const auto& [frame, line] : frames)
        EXPECT_EQ(EventSubscribe::eventLine(frame), line) << frame;

    // Only string ids of object entries are listed, so the bare 3 and the numeric id 4 drop out.
    EXPECT_EQ(ProtocolCapture::wroteLine("out.json",
                                         {{"fixtures", {{{"id", "a"}}, 3, {{"id", 4}}, {{"id", "b"}}}}}),
              "Wrote out.json: a, b");
    // An empty fixture list keeps the colon; an answer without the list, as in the next check,
    // ends after the file name.
    EXPECT_EQ(ProtocolCapture::wroteLine("out.json", {{"fixtures", JSONValue::array()}}), "Wrote out.json: ");
    EXPECT_EQ(ProtocolCapture::wroteLine("out.json", {{"other", 1}}), "Wrote out.json");
}

// Only a UUID replaces the window already in the parameters. "front" in either case and a name
// such as "window-1" leave "old" in place.
TEST(GlobalOptions, WindowSelection) {
    const std::string uuid = "0b9c8a30-8f5e-4f6a-9d53-2a1c3e4f5a6b";
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"front", false}, {"FRONT", false}, {"window-1", false}, {uuid, true}};
    for (const auto& [window, selects] : cases) {
        GlobalOptions g;
        g.window = window;
        JSONValue p = g.injectingWindowID({{"windowID", "old"}});
        EXPECT_EQ(p["windowID"], selects ? JSONValue(*window) : JSONValue("old")) << window.value_or("none");
    }
}

TEST(AgentContext, GuideAndHookEnvelope) {
    std::string guide = AgentContextCommand::document();
    EXPECT_TRUE(guide.starts_with("# Orvane workspace\n"));
    EXPECT_TRUE(
        guide.ends_with("\n\nPlugins add pages under `plugin.<id>.`, which is the only place their commands "
                        "are written down."));
    // Each search starts from the beginning of the guide, and each hit must lie beyond the one
    // before, which proves the order as well as the presence of the pages.
    std::size_t listed = 0, at = 0;
    for (const auto& page : SkillPages::all()) {
        // The leading newline ties the match to the start of a line.
        std::string line = "\n- `" + page.id + "`: " + page.summary;
        std::size_t found = guide.find(line);
        // Stops the test on a missing page, before npos could be taken for a position.
        ASSERT_NE(found, std::string::npos) << page.id;
        EXPECT_GT(found, at) << "pages in list order";
        at = found;
        ++listed;
    }
    // The exact number of pages; adding or removing one means changing it here.
    EXPECT_EQ(listed, 11u);
    // The hit is the newline just before the dash, which belongs to the blank line, so the two
    // characters before it are the colon and its own line end. This holds only while that page is
    // the first in the list.
    std::size_t firstItem = guide.find("\n- `orvane.workspace`");
    EXPECT_EQ(guide.substr(firstItem - 2, 2),
              ":\n"); // the line before the list ends with a colon, then a blank line

    // Parsed back and compared whole, so the guide must survive JSON escaping unchanged.
    auto envelope = parseJSON(AgentContextCommand::hookEnvelope());
    ASSERT_TRUE(envelope.has_value());
    EXPECT_EQ(*envelope, JSONValue({{"hookSpecificOutput",
                                     {{"additionalContext", guide}, {"hookEventName", "SessionStart"}}}}));
    // The guide's own newlines are escaped, which keeps the envelope on one line.
    EXPECT_EQ(AgentContextCommand::hookEnvelope().find('\n'), std::string::npos);
}

#include "ProjectCommands.h"

// The result is in seconds, and a number without a unit counts as seconds. Zero, negative,
// fractional and combined amounts are refused. In the last case the number itself fits 64 bits,
// but multiplied by 3600 it no longer does.
TEST(AwakeDuration, PositiveWholeAmountsOfOneUnit) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"30m", 1800}, {" 30M\t", 1800}, {"2h", 7200}, {"90s", 90}, {"90", 90}, {"+5m", 300},
        {"0", std::nullopt}, {"-5", std::nullopt}, {"0s", std::nullopt}, {"-5m", std::nullopt},
        {"1.5h", std::nullopt}, {"1h30m", std::nullopt}, {"10d", std::nullopt}, {"", std::nullopt},
        {"h", std::nullopt}, {"soon", std::nullopt}, {"9999999999999999h", std::nullopt}};
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(orvane::AwakeCommand::parseDuration(text), seconds) << "'" << text << "'";
}

TEST(CallerPath, HomeAndRelativeFoldersResolveForTheCaller) {
    const char* home = std::getenv("HOME");
    // The expectations below are built from HOME, so the test cannot go on without it.
    ASSERT_TRUE(home);
    EXPECT_EQ(orvane::callerPath("~"), std::string(home));
    EXPECT_EQ(orvane::callerPath("~/src/app"), std::string(home) + "/src/app");
    EXPECT_EQ(orvane::callerPath("/abs/x"), "/abs/x");
    EXPECT_EQ(orvane::callerPath("~other/x"), "~other/x"); // another user's home is the application's to read
    // A relative path is joined to the current folder and its ".." is resolved, though "sub" need
    // not exist.
    EXPECT_EQ(orvane::callerPath("sub/../dir"), (std::filesystem::current_path() / "dir").string());
}

// ---- The pane, tab and git commands: what they send and how they print an answer.
#include "EditorCommands.h"
#include "GitCommands.h"
#include "PaneCommands.h"
#include "TabCommands.h"

// A whole number with at most one sign is sent as an index, anything else as an id. Twenty nines
// do not fit 64 bits and so go out as an id unchanged, not as a clamped index.
TEST(WorkspaceCommands, TargetsAndSentences) {
    struct Case {
        std::string target;
        JSONValue sent;
    };
    for (const auto& c : std::vector<Case>{{"3", {{"index", 3}}},
                                           {"+3", {{"index", 3}}},
                                           {"-1", {{"index", -1}}},
                                           {"3a", {{"id", "3a"}}},
                                           {"", {{"id", ""}}},
                                           {"+-3", {{"id", "+-3"}}},
                                           {"99999999999999999999", {{"id", "99999999999999999999"}}}})
        EXPECT_EQ(TabCommand::activateParams(c.target), c.sent) << c.target;

    PaneSplit split;
    EXPECT_EQ(split.sentence(), "Pane opened beside this one");
    // Only a lower-case "h" means below; the capital leaves the pane beside this one. The agent
    // "shell" is not mentioned, so the kind leads the sentence.
    split.dir = "H";
    split.kind = "web";
    split.agent = "shell";
    EXPECT_EQ(split.sentence(), "Web pane opened beside this one");
    split.dir = "h";
    // The same object still has the kind "web", but an agent other than the shell takes over the
    // sentence, and its name is added at the end.
    split.agent = "claude";
    split.agentName = "reviewer";
    EXPECT_EQ(split.sentence(), "claude started in a new pane below this one, named reviewer");

    EXPECT_EQ(PaneSimple::recallSentence({{"recalled", 0}}), "No detached panes");
    EXPECT_EQ(PaneSimple::recallSentence({{"recalled", 1}}), "Brought back 1 pane");
    EXPECT_EQ(PaneSimple::recallSentence({{"recalled", 3}}), "Brought back 3 panes");
    // A count that is not a number falls back to a sentence without one.
    EXPECT_EQ(PaneSimple::recallSentence({{"recalled", "3"}}), "Panes brought back");
}

TEST(WorkspaceCommands, AnswersPrintedLeniently) {
    // Set by hibernationLines when a tab could not be changed; the text is the return value.
    bool failed = false;
    JSONValue freeze = {{"tabs", JSONValue::array({{{"name", "a"}, {"state", "frozen"}},
                                                   {{"name", "b"}, {"state", "live"}, {"error", "still running."}},
                                                   {{"skipped", "c is not a terminal tab"}},
                                                   JSONValue::object()})}};
    // The full stop of the error is dropped inside the brackets. A row without any fields counts
    // as a failure and is called "tab", while a skipped row gets its own sentence.
    EXPECT_EQ(TabCommand::hibernationLines("tab.freeze", freeze, failed),
              "Frozen: a\nCould not freeze: b (still running)\nSkipped: c is not a terminal tab\nCould not freeze: tab\n");
    EXPECT_TRUE(failed);
    // Cleared by hand, so the wake check can show that success leaves it false.
    failed = false;
    JSONValue wake = {{"tabs", JSONValue::array({{{"name", "a"}, {"state", "live"}, {"note", "already live"}},
                                                 {{"name", "b"}, {"state", "live"}}})}};
    // Both tabs are live; the note alone separates one that was awake already from one just woken.
    EXPECT_EQ(TabCommand::hibernationLines("tab.wake", wake, failed), "Already awake: a\nWoken: b\n");
    EXPECT_FALSE(failed);
    EXPECT_EQ(TabCommand::hibernationLines("tab.pause", JSONValue::array(), failed), "");

    EXPECT_EQ(TabCommand::activeLines(nullptr), "No active tab\n");
    // Null means that no tab is active, whereas an object without fields is still a tab and gets 0
    // and "unknown".
    EXPECT_EQ(TabCommand::activeLines(JSONValue::object()), "[0] unknown: unknown\n");
    EXPECT_EQ(TabCommand::activeLines({{"index", 2}, {"type", "browser"}, {"name", "w"}, {"url", "https://a"}}),
              "[2] browser: w\n    https://a\n");

    // Keys come out sorted, and a double with no fraction loses its decimals: 1440.0 prints as
    // 1440, 25.5 stays.
    EXPECT_EQ(WindowCommand::infoLines({{"width", 1440.0}, {"y", 25.5}, {"isKey", true}, {"windowID", "W"}}),
              "isKey: true\nwidth: 1440\nwindowID: W\ny: 25.5\n");
    EXPECT_EQ(WindowCommand::infoLines(JSONValue::array()), "");

    JSONValue worktrees = {{"worktrees", JSONValue::array({{{"branch", "main"}, {"path", "/r"}, {"main", true},
                                                            {"changes", 2}, {"occupants", {"terminal · r", "x"}}},
                                                           {{"path", "/w"}, {"main", false}},
                                                           "not a row"})}};
    // The notes in the third column are joined with middle dots. A row without a branch is
    // "(detached)", one with nothing to report is "clean", and the value that is not an object is
    // dropped.
    EXPECT_EQ(GitCommand::worktreeLines(worktrees),
              "main\t/r\tmain \xc2\xb7 2 changed \xc2\xb7 terminal \xc2\xb7 r, x\n(detached)\t/w\tclean\n");
    // Missing fields are left empty and the punctuation stays, so the second line keeps its shape.
    EXPECT_EQ(GitCommand::logLines(JSONValue::array({{{"hash", "abc"}, {"message", "m"}, {"author", "A"}, {"date", "D"}},
                                                     {{"message", "n"}}})),
              "abc m (A, D)\n n (, )\n");
    // A null prints as the word, and the empty entry adds no line below its heading.
    EXPECT_EQ(GitCommand::statusLines({{"branch", nullptr}, {"entries", JSONValue::array({JSONValue::object()})},
                                       {"isRepo", true}, {"stagedCount", 1}}),
              "branch: null\nentries:\nisRepo: true\nstagedCount: 1\n");
}

TEST(WorkspaceCommands, MultiplexerRows) {
    // The second session has neither flag, so it prints as stopped and without "(default)". The
    // count picks "pane" or "panes".
    EXPECT_EQ(MulvoCommand::sessionLines(JSONValue::array({{{"name", "main"}, {"default", true}, {"running", true},
                                                            {"open_panes", 2}},
                                                           {{"name", "old"}, {"open_panes", 1}}})),
              "main (default)\trunning  2 panes open in Orvane\nold\tstopped  1 pane open in Orvane\n");
    EXPECT_EQ(MulvoCommand::sessionLines(nullptr), "No mulvo sessions.\n");
    // The first row has no session or terminal id and prints its provider as starting; the second
    // has both and prints its session. "(detached)" appears when attached is false, not when the
    // field is absent.
    EXPECT_EQ(MulvoCommand::paneLines(JSONValue::array({{{"tab_name", "t"}, {"provider", "mulvo-core"}, {"agent", "claude"},
                                                         {"agent_state", "idle"}, {"attached", false}},
                                                        {{"tab_name", "u"}, {"session", "main"}, {"terminal_id", 7}}})),
              "t\tmulvo-core starting  claude: idle  (detached)\nu\tmain pane\n");
    // Without a file the first line still appears, with "(none)" in its place.
    EXPECT_EQ(EditorCommand::statusLines({{"dirty", true}}), "File: (none)\nStatus: modified (unsaved)\n");
}
