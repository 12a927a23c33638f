#include "agents/AIHookInstaller.h"
#include "agents/AgentCatalog.h"
#include "agents/AgentSessionCatalog.h"
#include "agents/AINotificationHandler.h"
#include "agents/AgentStateEvents.h"
#include "agents/AgentStateReasoning.h"
#include "agents/AttentionAlerts.h"
#include "agents/AttentionLayout.h"
#include "agents/AttentionTray.h"
#include "agents/ClaudeGlobalHooks.h"
#include "agents/CommandLocator.h"
#include "agents/HandoffStore.h"
#include "agents/MulvoHandler.h"
#include "agents/TranscriptReader.h"
#include "agents/AgentToolsSettings.h"
#include "ipc/IPCTestSupport.h"
#include "jsonc/JsoncDocument.h"
#include "platform/OrvaneNotificationCenter.h"
#include "ipc/OrvaneIPCRouter.h"
#include "shell/OrvaneAppStateCoordinator.h"
#include "ssh/SSHConnectionInfo.h"
#include "terminal/GhosttySession.h"
#include "workspace/ProjectTab.h"

#include "AtomicFileWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;
using S = AgentActivityState;

namespace {

struct Transition {
    const char* label;
    std::optional<S> before;
    int storedCount;
    std::string event;
    std::optional<std::string> type;
    std::optional<std::int64_t> given;
    std::optional<S> after;
    int countAfter;
    std::optional<std::string> reason;
};

} // namespace

// Each hook event moves the pane's hook state and task count as the agents mean it.
TEST(AgentStateMachine, HookEventsMoveThePanesState) {
    const std::vector<Transition> cases = {
        {"prompt", std::nullopt, 0, "UserPromptSubmit", {}, {}, S::working, 0, {}},
        {"stop without a count ignores the stored one", S::working, 3, "Stop", {}, {}, S::idle, 3, "finished"},
        {"stop failure keeps working on stored tasks", S::working, 3, "StopFailure", {}, {}, S::working, 3, "error"},
        {"stop with tasks still running", S::working, 0, "Stop", {}, 2, S::working, 2, {}},
        {"idle prompt with a stored task", S::working, 1, "Notification", "idle_prompt", {}, S::working, 1, {}},
        {"permission prompt", S::working, 0, "Notification", "permission_prompt", {}, S::waiting, 0, "permission"},
        {"question", S::working, 0, "Notification", "elicitation_dialog", {}, S::waiting, 0, "question"},
        {"other notification", S::working, 0, "Notification", "something_new", {}, S::waiting, 0, "question"},
        {"permission request", S::working, 0, "PermissionRequest", {}, {}, S::waiting, 0, "permission"},
        {"subagent done, none left, while waiting", S::waiting, 2, "SubagentStop", {}, 0, S::waiting, 0, {}},
        {"subagent done, none left, no hooks yet", std::nullopt, 0, "SubagentStop", {}, 0, S::idle, 0, {}},
        {"subagent without a count", S::waiting, 2, "SubagentStop", {}, {}, S::waiting, 2, {}},
        {"session start", S::working, 4, "SessionStart", {}, {}, S::idle, 0, {}},
        {"names are case-sensitive", S::working, 0, "stop", {}, {}, S::working, 0, {}},
        {"unknown event", std::nullopt, 0, "Whatever", {}, {}, std::nullopt, 0, {}},
    };
    for (const auto& c : cases) {
        auto session = GhosttySession::make(UUID::random());
        session->hookAgentState = c.before;
        session->backgroundTaskCount = c.storedCount;
        auto stamp = session->hookAgentUpdatedAt;
        AINotificationHandler::moveAgentState(*session, c.event, c.type, c.given);
        EXPECT_EQ(session->hookAgentState, c.after) << c.label;
        EXPECT_EQ(session->backgroundTaskCount, c.countAfter) << c.label;
        if (c.event == "SubagentStop" && !c.given) EXPECT_EQ(session->hookAgentUpdatedAt, stamp) << c.label;
        EXPECT_EQ(AgentStateEvents::reason(c.event, c.type, session->hookAgentState), c.reason) << c.label;
    }
    EXPECT_EQ(attentionKindOf("Stop", "waiting for you"), AttentionKind::finished);
    EXPECT_EQ(attentionKindOf("PermissionRequest", ""), AttentionKind::waiting);
    EXPECT_EQ(attentionKindOf("", "Build completed"), AttentionKind::finished);
}

// A reason is used once, only for the state it explains, and not after a minute.
TEST(AgentStateEvents, HookReasonsAreConsumedByTheNextChange) {
    AgentStateEvents events;
    auto t = AgentStateEvents::Clock::now();
    events.now = [&] { return t; };
    UUID session = UUID::random();
    events.reasons[session] = {"finished", t - std::chrono::seconds(10)};
    EXPECT_EQ(events.takeReason(session, "idle"), "finished");
    EXPECT_EQ(events.takeReason(session, "idle"), std::nullopt);
    events.reasons[session] = {"finished", t - std::chrono::seconds(61)};
    EXPECT_EQ(events.takeReason(session, "idle"), std::nullopt);
    events.reasons[session] = {"question", t};
    EXPECT_EQ(events.takeReason(session, "idle"), std::nullopt);
    EXPECT_FALSE(events.reasons.count(session)); // dropped, not kept for later
    events.reasons[session] = {"error", t};
    EXPECT_EQ(events.takeReason(session, "working"), "error");
    EXPECT_EQ(AgentStateEvents::agentName(" Claude-Code "), "claude");
    EXPECT_EQ(AgentStateEvents::agentName("gemini-cli"), "gemini");
    EXPECT_EQ(AgentStateEvents::agentName("vim"), std::nullopt);
}

TEST(AgentStateReasoning, OneRuleDecidesAndExplains) {
    using In = AgentStateReasoning::Inputs;
    struct Case {
        In in;
        bool working;
        std::string sentenceStart;
    };
    const std::vector<Case> cases = {
        {In{"zsh", false, S::working, 1, 0}, false, "idle: the foreground holds zsh, which is not an agent"},
        {In{{}, false, {}, 1, 0}, false, "idle: the foreground holds nothing this pane could read"},
        {In{"claude", true, S::waiting, 3, 3}, false, "waiting: claude said so itself through its hooks"},
        {In{"claude", true, S::working, 300, 2}, true, "working: the hooks say so and 2 background task(s)"},
        {In{"claude", true, S::working, 44.9, 0}, true, "working: the hooks last said working, and it has been quiet for 45s, inside the 45s watchdog."},
        {In{"claude", true, S::working, 45, 0}, false, "idle: the hooks last said working, and it has been quiet for 45s, past the 45s watchdog, so that word is treated as stale."},
        {In{"claude", true, {}, 4.6, 0}, true, "working: claude is in front and has sent no hooks, so this is a guess from output alone. Quiet for 5s against a 12s window."},
        {In{"claude", true, {}, 12, 0}, false, "idle: claude is in front"},
        {In{"claude", true, {}, -3, 0}, true, "working: claude is in front and has sent no hooks, so this is a guess from output alone. Quiet for 0s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AgentStateReasoning::reason(c.in).working(), c.working) << c.sentenceStart;
        EXPECT_TRUE(AgentStateReasoning::explain(c.in).starts_with(c.sentenceStart)) << AgentStateReasoning::explain(c.in);
    }
}

namespace {

class HookReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        GhosttySession::installAsPaneFactory();
        server().setStoragePaths(home.root(), home.socket());
        server().router().setHandler("ai", handler);
        server().start();
        ASSERT_TRUE(server().isListening());
    }
    void TearDown() override {
        server().unregisterProvider(window->ipcWindowID());
        server().stop();
        TerminalPane::setFactory(nullptr);
    }
    static OrvaneIPCServer& server() { return OrvaneIPCServer::shared(); }
    void show(std::vector<std::shared_ptr<ProjectTab>> tabs) {
        window->tabs = [tabs] { return std::vector<OrvaneAppStateProvider::TabRef>(tabs.begin(), tabs.end()); };
        server().registerProvider(window, window->ipcWindowID());
    }
    std::optional<JSONValue> call(const std::string& method, const JSONValue& params) {
        RawClient client(home.socket());
        EXPECT_TRUE(client.authenticate());
        client.request(7, method, params);
        return client.receive();
    }

    PrivateHome home;
    std::shared_ptr<AINotificationHandler> handler = std::make_shared<AINotificationHandler>();
    std::shared_ptr<OrvaneAppStateCoordinator> window = std::make_shared<OrvaneAppStateCoordinator>(UUID::random());
};

} // namespace

TEST_F(HookReceiverTest, FindsThePaneOrSaysWhyNot) {
    auto reply = call("ai.notification", {{"pane_id", UUID::random().uuidString()}});
    EXPECT_EQ((*reply)["result"], JSONValue({{"status", "no_provider"}}));
    EXPECT_EQ((*call("ai.activity", JSONValue::object()))["result"], JSONValue({{"status", "no_match"}}));
    EXPECT_EQ(errorOf(call("ai.other", JSONValue::object()))["code"], -32601);

    auto folder = home.home() / "shop";
    fs::create_directories(folder);
    auto local = ProjectTab::makeProject(folder, std::string("shop"));
    SSHConnectionInfo box{.host = "box", .user = std::string("dev"), .port = 2222};
    auto remoteA = ProjectTab::makeSSH(box, "a");
    auto remoteB = ProjectTab::makeSSH(box, "b");
    show({local, remoteA, remoteB});

    // Two projects on one host: the key alone is ambiguous and changes nothing.
    reply = call("ai.notification", {{"connection_key", "dev@box:2222"}, {"hook_event_name", "Stop"}});
    auto error = errorOf(reply);
    EXPECT_EQ(error["code"], -3);
    EXPECT_EQ(error["message"], "Multiple tabs match connection_key (2). Include pane_id or project_id.");
    EXPECT_EQ(error["data"]["resolver"], "connection_key");
    EXPECT_EQ(error["data"]["candidate_count"], 2);
    EXPECT_EQ(error["data"]["required"], JSONValue({"pane_id", "project_id"}));
    EXPECT_EQ((*call("ai.activity", {{"connection_key", "dev@box:2222"}}))["result"]["status"], "no_match");
    EXPECT_EQ((*call("ai.notification", JSONValue::object()))["result"]["status"], "no_match");

    // By folder: a path inside the project finds its terminal.
    auto session = std::dynamic_pointer_cast<GhosttySession>(local->terminal());
    ASSERT_NE(session, nullptr);
    reply = call("ai.notification", {{"project_path", (folder / "src").string()}, {"hook_event_name", "Notification"},
                                     {"notification_type", "permission_prompt"}, {"source", "claude"},
                                     {"message", "Claude needs your permission"}, {"background_tasks", "2"}});
    EXPECT_EQ((*reply)["result"]["status"], "ok");
    EXPECT_EQ(session->hookAgentState, S::waiting);
    EXPECT_TRUE(session->hasUnreadNotification);
    EXPECT_EQ(session->notificationSource, "Claude");
    EXPECT_EQ(session->backgroundTaskCount, 0); // a string is no count
    EXPECT_EQ(AgentStateEvents::shared().reasons.at(session->id()).value, "permission");
}

TEST_F(HookReceiverTest, NotificationsRaiseAttentionAndDesktopNoticesAtMostEveryTwoSeconds) {
    auto folder = home.home() / "shop";
    fs::create_directories(folder);
    auto tab = ProjectTab::makeProject(folder, std::string("shop"));
    show({tab});
    auto session = std::dynamic_pointer_cast<GhosttySession>(tab->terminal());
    int toasts = 0;
    OrvaneObservation toast("orvane.aiNotificationToast", [&](const OrvaneNotification& n) {
        ++toasts;
        EXPECT_EQ(n.userInfo["message"], "Needs your attention");
        EXPECT_EQ(n.userInfo["source"], "Unknown");
        EXPECT_EQ(n.userInfo["kind"], "waiting"); // by the message's words
    });
    int posted = TerminalNotificationCenter::shared().postedCount();
    JSONValue params = {{"pane_id", session->id().uuidString()}};
    EXPECT_EQ((*call("ai.notification", params))["result"]["status"], "ok");
    EXPECT_EQ((*call("ai.notification", params))["result"]["status"], "ok");
    EXPECT_EQ(toasts, 2);
    EXPECT_EQ(TerminalNotificationCenter::shared().postedCount(), posted + 1);
    EXPECT_EQ(session->notificationMessage, "Needs your attention");
    EXPECT_FALSE(session->hookAgentState); // no event name: no state change

    // The silent path never raises attention.
    session->hasUnreadNotification = false;
    EXPECT_EQ((*call("ai.activity", {{"pane_id", session->id().uuidString()}, {"hook_event_name", "UserPromptSubmit"}}))
                  ["result"]["status"],
              "ok");
    EXPECT_EQ(session->hookAgentState, S::working);
    EXPECT_FALSE(session->hasUnreadNotification);
    EXPECT_EQ(toasts, 2);
}

// ---- Installation

namespace {

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        base = fs::temp_directory_path() / ("orvane-install-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::remove_all(base);
        c.home = base / "home";
        c.root = c.home / ".orvane-it's";
        fs::create_directories(c.root);
        c.socketPath = c.root / "orvane.sock";
        c.tokenPath = c.root / "auth-token";
        c.touchesAgentMcpFiles = true;
    }
    void TearDown() override { fs::remove_all(base); }
    void write(const fs::path& relative, const std::string& text) {
        fs::create_directories((c.home / relative).parent_path());
        AtomicFileWriter::write(c.home / relative, text);
    }
    std::string read(const fs::path& relative) { return readWholeFile(c.home / relative).value_or("<missing>"); }

    fs::path base;
    AIHookInstaller::Context c;
};

} // namespace

TEST_F(InstallerTest, ASecondRunChangesNothingAndScriptsQuoteTheirPaths) {
    write(".codex/hooks.json", R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "say done"}]},
    {"hooks": [{"type": "command", "command": "/old/codex-notify.sh # orvane-notify-hook"}]}]}})");
    write(".zshrc", "export A=1");
    EXPECT_TRUE(AIHookInstaller::performInstallation(c).empty());
    std::map<fs::path, std::string> first;
    for (auto& e : fs::recursive_directory_iterator(c.home))
        if (e.is_regular_file()) first[e.path()] = *readWholeFile(e.path());
    auto mtime = fs::last_write_time(c.root / "hooks/claude-notify.sh");
    EXPECT_TRUE(AIHookInstaller::performInstallation(c).empty());
    for (auto& [path, text] : first) EXPECT_EQ(readWholeFile(path), text) << path;
    EXPECT_EQ(fs::last_write_time(c.root / "hooks/claude-notify.sh"), mtime);

    struct stat st {};
    ::stat((c.root / "hooks/codex-notify.sh").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // A quote in the storage root stays one word.
    EXPECT_NE(read(".orvane-it's/hooks/claude-notify.sh").find("NOTIFY='" + c.home.string() + "/.orvane-it'\\''s/bin/orvane-notify'"),
              std::string::npos);
    auto codex = parseJSON(read(".codex/hooks.json")).value();
    ASSERT_EQ(codex["hooks"]["Stop"].size(), 2u);
    EXPECT_EQ(codex["hooks"]["Stop"][0]["hooks"][0]["command"], "say done");
    EXPECT_EQ(codex["hooks"]["Stop"][1]["hooks"][0]["command"],
              (c.hooksDir() / "codex-notify.sh").string() + " # orvane-notify-hook");
    EXPECT_EQ(read(".zshrc"), "export A=1\n# Orvane\n[ -f \"$HOME/.orvane/shell-integration.zsh\" ] && source "
                              "\"$HOME/.orvane/shell-integration.zsh\"\n");
    auto hooks = parseJSON(read(".orvane-it's/copilot-plugin/hooks.json")).value();
    EXPECT_EQ(hooks["hooks"]["agentStop"][0]["bash"],
              "ORVANE_HOOK_EVENT=Stop '" + c.home.string() + "/.orvane-it'\\''s/hooks/copilot-notify.sh'");
}

TEST_F(InstallerTest, McpEntriesFollowTheSwitchAndLeaveOthersAlone) {
    write(".gemini/settings.json", "{\n  // theme first\n  \"theme\": \"dark\",\n  \"mcpServers\": {\n    \"db\": {\"command\": \"pg\"}\n  }\n}\n");
    write(".copilot/mcp-config.json", R"({"mcpServers": {"orvane": {"command": "/somebody/else"}}})");
    fs::create_directories(c.home / ".codex");
    write(".codex/config.toml", "model = \"o4\"\n# orvane-mcp old\n[mcp_servers.orvane]\ncommand = \"/old\"\n[tui]\nx = 1");
    const std::string gemini = read(".gemini/settings.json"), copilot = read(".copilot/mcp-config.json");
    EXPECT_TRUE(AIHookInstaller::syncMcpServerEntries(c).empty());
    auto g = read(".gemini/settings.json");
    EXPECT_NE(g.find("// theme first"), std::string::npos);
    EXPECT_EQ(parseJSON(g.substr(g.find('\n'))).value_or(JSONValue())["mcpServers"]["orvane"]["command"], JSONValue());
    auto doc = JsoncDocument::parse(g);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->valueAt({"mcpServers", "orvane", "command"}), c.cli().string());
    EXPECT_EQ(doc->valueAt({"mcpServers", "db", "command"}), "pg");
    EXPECT_EQ(read(".copilot/mcp-config.json"), copilot); // not ours: untouched
    EXPECT_EQ(read(".codex/config.toml"), "model = \"o4\"\n[tui]\nx = 1\n\n# orvane-mcp \u2014 managed by Orvane, do not edit this block\n"
                                          "[mcp_servers.orvane]\ncommand = \"" + c.cli().string() + "\"\nargs = [\"mcp\"]\n");
    EXPECT_FALSE(fs::exists(c.home / ".config/opencode/opencode.json")); // opencode not installed

    c.mcpEnabled = false;
    EXPECT_TRUE(AIHookInstaller::syncMcpServerEntries(c).empty());
    EXPECT_EQ(read(".gemini/settings.json"), gemini);
    EXPECT_EQ(read(".codex/config.toml"), "model = \"o4\"\n[tui]\nx = 1\n");
    EXPECT_EQ(parseJSON(read(".orvane-it's/claude-mcp.json")).value()["mcpServers"], JSONValue::object());
    // The first write kept what the user had.
    EXPECT_EQ(read(".gemini/settings.json.orvane-backup"), gemini);
    // A user's own table of that name is never changed.
    EXPECT_EQ(AIHookInstaller::codexConfigWithBlock("[mcp_servers.orvane]\ncommand = \"mine\"\n", "/x", true),
              std::nullopt);
}

TEST_F(InstallerTest, UnreadableFilesAreLeftAloneAndTheFailureIsToldToTheUser) {
    fs::create_directories(c.home / ".codex");
    write(".codex/hooks.json", "{ not json");
    auto failures = AIHookInstaller::installCodexHooks(c);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("~/.codex/hooks.json was left alone"), std::string::npos) << failures[0];
    EXPECT_EQ(read(".codex/hooks.json"), "{ not json");

    AtomicFileWriter::write(c.root / "hooks", "a file where the folder goes");
    failures = AIHookInstaller::performInstallation(c);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("could not set up the agents' hooks"), std::string::npos) << failures[0];
    EXPECT_FALSE(fs::exists(c.root / "shims/claude"));

    // Start-up files: mentioned already, legacy block replaced in place, nothing for others.
    EXPECT_EQ(AIHookInstaller::rcWithBlock("# see shell-integration.zsh\n", "shell-integration.zsh"), std::nullopt);
    EXPECT_EQ(AIHookInstaller::rcWithBlock("a\n# Orvane\n[ -d \"$HOME/.orvane/bin\" ] && export PATH=\"$HOME/.orvane/bin:$PATH\"\nb\n",
                                           "shell-integration.zsh"),
              "a\n# Orvane\n[ -f \"$HOME/.orvane/shell-integration.zsh\" ] && source \"$HOME/.orvane/shell-integration.zsh\"\nb\n");
    EXPECT_EQ(AIHookInstaller::rcWithBlock("# Orvane\necho mine\n", "shell-integration.zsh"), std::nullopt);
}

namespace {
std::string runScript(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
        out.append(buffer, n);
    ::pclose(p);
    return out;
}
} // namespace

// The wrapper starts the user's own claude with Orvane's layer, one merged "--settings" and the
// rest of the command line in its order.
TEST_F(InstallerTest, TheClaudeWrapperAddsOrvanesSettingsToTheUsersCommandLine) {
    c.executableDir = ORVANE_BIN_DIR;
    c.applicationPath = ORVANE_BIN_DIR "/orvane-cli";
    ASSERT_TRUE(AIHookInstaller::performInstallation(c).empty());
    // The user's claude prints what it was given; an old wrapper under the root comes first on PATH.
    write("bin/claude", "#!/bin/bash\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    write(".orvane-it's/bin/claude", "#!/bin/bash\necho old wrapper\n");
    write("mine.json", R"({"model": "opus", "hooks": {"Stop": [{"hooks": [{"type": "command", "command": "mine.sh"}]}]}})");
    fs::permissions(c.home / "bin/claude", fs::perms::owner_all);
    fs::permissions(c.root / "bin/claude", fs::perms::owner_all);
    using AIHookInstaller::shellQuoted;
    std::string env = "env -i HOME=" + shellQuoted(c.home.string()) + " PATH=" +
                      shellQuoted((c.root / "bin").string() + ":" + (c.home / "bin").string() + ":/usr/bin:/bin") + " ";
    std::string shim = shellQuoted((c.root / "shims/claude").string());

    // Outside a pane: only the browser layer.
    auto plain = runScript(env + shim + " -p hi");
    EXPECT_EQ(plain, "--settings\n" + (c.root / "claude-chrome-settings.json").string() + "\n-p\nhi\n");

    // In a pane of a running Orvane: the MCP server and the user's settings merged under ours.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, c.socketPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto args = runScript(env + "ORVANE_PANE_ID=P " + shim + " --settings '~/mine.json' -p hi -- --settings raw");
    ::close(fd);
    std::vector<std::string> lines;
    for (std::size_t start = 0, nl; (nl = args.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(args.substr(start, nl - start));
    ASSERT_EQ(lines.size(), 9u) << args;
    EXPECT_EQ(lines[0], "--mcp-config");
    EXPECT_EQ(lines[1], (c.root / "claude-mcp.json").string());
    EXPECT_EQ(lines[2], "--settings");
    auto merged = parseJSON(lines[3]).value_or(JSONValue());
    EXPECT_EQ(merged["model"], "opus");
    ASSERT_EQ(merged["hooks"]["Stop"].size(), 2u) << lines[3];
    EXPECT_EQ(merged["hooks"]["Stop"][0]["hooks"][0]["command"], (c.hooksDir() / "claude-notify.sh").string());
    EXPECT_EQ(merged["hooks"]["Stop"][1]["hooks"][0]["command"], "mine.sh");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
              (std::vector<std::string>{"-p", "hi", "--", "--settings", "raw"}));
}

TEST(AttentionTray, ItemsFromToastsOnePerTabNewestFirst) {
    auto now = std::chrono::system_clock::now();
    UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
    JSONValue info = {{"tabID", a.uuidString()}, {"message", "needs your input"}, {"source", "Claude"},
                      {"kind", "finished"}, {"sessionID", "not a uuid"}};
    auto item = AttentionItem::fromUserInfo(&info, now);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, AttentionKind::finished); // the given kind wins
    EXPECT_FALSE(item->sessionID);
    info["kind"] = "urgent";
    EXPECT_EQ(AttentionItem::fromUserInfo(&info, now)->kind, AttentionKind::waiting);
    info.erase("source");
    EXPECT_FALSE(AttentionItem::fromUserInfo(&info, now));
    for (auto [text, kind] : {std::pair{"Waiting... finished", AttentionKind::waiting},
                              std::pair{"FINISHED", AttentionKind::finished}, std::pair{"All done", AttentionKind::other}})
        EXPECT_EQ(classifyAttention(text), kind) << text;

    auto at = [&](const UUID& tab) { return AttentionItem{tab, std::nullopt, "m", "s", AttentionKind::other, now}; };
    auto list = AttentionTray::adding(at(a), {at(b), at(a), at(c)});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].tabID, a);
    EXPECT_EQ(list[1].tabID, b);
    EXPECT_EQ(list[2].tabID, c);
    EXPECT_EQ(AttentionTray::path("  Work ", "Work", "api"), (std::vector<std::string>{"Work", "api"}));
    EXPECT_TRUE(AttentionTray::path(std::nullopt, "", "  ").empty());
    EXPECT_EQ(AttentionTray::path("x", "y", "x"), (std::vector<std::string>{"x", "y", "x"}));

    // A window's tray: its own tabs only, not the one on screen, repeats within 1.5 s dropped.
    AttentionTrayModel tray;
    tray.holdsTab = [&](const UUID& t) { return t != c; };
    tray.shownTab = [&]() -> std::optional<UUID> { return b; };
    int changes = 0;
    tray.addObserver([&] { ++changes; });
    tray.start();
    auto post = [](const UUID& tab, const char* message) {
        OrvaneNotificationCenter::shared().post("orvane.aiNotificationToast", {},
                                                {{"tabID", tab.uuidString()}, {"message", message}, {"source", "Codex"}});
    };
    post(a, "Task completed");
    post(a, "Task completed");
    post(b, "on screen");
    post(c, "another window's");
    ASSERT_EQ(tray.items().size(), 1u);
    EXPECT_EQ(tray.items()[0].kind, AttentionKind::finished);
    EXPECT_EQ(changes, 1);
    tray.dismiss(a);
    EXPECT_TRUE(tray.items().empty());
    EXPECT_EQ(changes, 2);
}

TEST(AttentionLayout, PillsShareTheRoomAndTheRestOverflow) {
    using V = std::vector<double>;
    struct Case {
        V ideal;
        std::optional<double> room;
        V widths;
    };
    for (const auto& c : std::vector<Case>{
             {{300, 80}, 300, {214, 80}},            // the widest is cut to what is left
             {{200, 200}, 250, {122, 122}},          // shared equally
             {{100, 150, 230}, 400, {100, 144, 144}}, // the narrow one keeps its width
             {{200}, 100, {}},                       // not even one fits: all in the overflow pill
             {{100.5, 50.25}, 400, {100.5, 50.25}},  // what fits stays as it is, fractions too
             {{300, 300, 300}, std::nullopt, {230, 230}}, // unmeasured: two, capped
             {{}, 500, {}},
             {{80}, 0, {}},
             {{200, 200, 200}, 300, {124, 124}},     // two shown, room kept for "+1"
             {{90, 90, 90}, 200, {90}},              // two would fit only without the reserve
         }) {
        EXPECT_EQ(AttentionLayout::layout(c.ideal, c.room), c.widths)
            << c.ideal.size() << " pills in " << c.room.value_or(-1);
    }
    // No pill is cut below the minimum, even when the budget is overdrawn.
    EXPECT_EQ(AttentionLayout::share({200, 200}, 100), (V{120, 120}));
}

TEST(AgentSpawnPolicy, NamesAndRefusals) {
    EXPECT_EQ(AgentName::normalise(" Reviewer "), "reviewer");
    EXPECT_EQ(AgentName::normalise("code_bot-2"), "code_bot-2");
    EXPECT_EQ(AgentName::normalise(std::string(24, 'a')), std::string(24, 'a'));
    for (const char* bad : {"-bot", "_bot", "my bot", "bot.1", "caf\xc3\xa9", "", "   "})
        EXPECT_EQ(AgentName::normalise(bad), std::nullopt) << bad;
    EXPECT_EQ(AgentName::normalise(std::string(25, 'a')), std::nullopt);
    EXPECT_EQ(AgentName::normalise(UUID::random().uuidString()), std::nullopt);
    using V = AgentSpawnPolicy::Verdict;
    EXPECT_EQ(AgentSpawnPolicy::message(V::allowed, "", {}), "");
    EXPECT_EQ(AgentSpawnPolicy::message(V::noSuchAgent, "gpt", {"claude", "codex"}),
              "Unknown agent 'gpt'. Available: claude, codex.");
    EXPECT_EQ(AgentSpawnPolicy::message(V::noSuchAgent, "gpt", {}), "Unknown agent 'gpt'.");
    EXPECT_EQ(AgentSpawnPolicy::message(V::tooMany, "", {}),
              "4 agent panes started by agents are already open. Close one, or ask the user.");
    EXPECT_EQ(AgentSpawnPolicy::message(V::disabled, "", {}).find("config set"), std::string::npos);
}

TEST(AgentCatalog, CommandsThatStartResumeAndRecogniseAgents) {
    EXPECT_EQ(AgentCatalog::launchableIDs(),
              (std::vector<std::string>{"shell", "claude", "codex", "gemini", "opencode", "aider", "gh-copilot", "antigravity"}));
    EXPECT_EQ(AgentCatalog::allProcessNames().size(), 10u);
    EXPECT_EQ(AgentCatalog::processIcons().at("agy"), "antigravity");
    auto claude = *AgentCatalog::agentWithID("claude");
    EXPECT_EQ(claude.newSessionCommand("X"), "claude --session-id 'X'");
    EXPECT_EQ(claude.resumeCommand("it's"), "claude --resume 'it'\\''s'");
    EXPECT_EQ(AgentCatalog::agentWithID("codex")->resumeCommand("X"), "codex resume 'X'");
    EXPECT_EQ(AgentCatalog::continueCommand(claude, "X", false), "claude --session-id 'X'");
    EXPECT_EQ(AgentCatalog::continueCommand(claude, "X", std::nullopt), "claude --resume 'X'");
    EXPECT_EQ(AgentCatalog::startupCommand("shell", std::nullopt), std::nullopt);
    EXPECT_EQ(AgentCatalog::startupCommand("gemini", std::string("X")), "gemini"); // cannot resume
    EXPECT_EQ(AgentCatalog::agentOfCommand("/usr/local/bin/claude -p x")->id, "claude");
    for (const char* c : {"claude | tee log", "codex; rm x", "claude > out", "", "amp"})
        EXPECT_FALSE(AgentCatalog::agentOfCommand(c)) << c;
    EXPECT_TRUE(AgentCatalog::carriesResume("codex resume abc", *AgentCatalog::agentWithID("codex")));
    EXPECT_TRUE(AgentCatalog::carriesResume("claude --resume=abc", claude));
    EXPECT_FALSE(AgentCatalog::canResume("claude --resume abc"));
    EXPECT_EQ(AgentCatalog::resuming("  codex ", "S1"), "codex resume 'S1'");
    EXPECT_EQ(AgentCatalog::resuming("codex --model o4", "S1"), std::nullopt);
    EXPECT_EQ(AgentCatalog::agentOfTranscriptPath("/home/u/.codex/sessions/x.jsonl")->id, "codex");
    EXPECT_FALSE(AgentCatalog::transcriptBelongs(claude, "/tmp/elsewhere.jsonl"));

    auto projects = fs::temp_directory_path() / ("orvane-claude-" + UUID::random().uuidString());
    auto id = UUID::random().uuidString();
    fs::create_directories(projects / "-home-u-shop");
    EXPECT_EQ(AgentCatalog::claudeTranscriptExists(id, projects), false);
    AtomicFileWriter::write(projects / "-home-u-shop" / (id + ".jsonl"), "{}\n");
    EXPECT_EQ(AgentCatalog::claudeTranscriptExists(id, projects), true);
    EXPECT_EQ(AgentCatalog::claudeTranscriptExists("not-a-uuid", projects), std::nullopt);
    fs::remove_all(projects);
}

TEST(HandoffStore, NamesFilesAndSweepsOldAndSurplusOnes) {
    std::tm tm{};
    tm.tm_year = 2026 - 1900, tm.tm_mon = 2, tm.tm_mday = 14, tm.tm_hour = 9, tm.tm_min = 30, tm.tm_sec = 5;
    tm.tm_isdst = -1;
    auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    EXPECT_EQ(HandoffStore::filename(*UUID::parse("3F2A9C1B-0000-4000-8000-000000000000"), 1, when),
              "20260314-093005-3f2a9c1b-1.md");

    using namespace std::chrono;
    auto now = HandoffStore::Time::clock::now();
    std::vector<std::pair<fs::path, HandoffStore::Time>> files;
    files.emplace_back("edge", now - seconds(604800));
    for (int i = 0; i < 10; ++i) files.emplace_back("old" + std::to_string(i), now - seconds(604801 + i));
    for (int i = 0; i < 195; ++i) files.emplace_back("new" + std::to_string(i), now - seconds(i));
    auto gone = HandoffStore::toDelete(files, now, 604800, 200);
    ASSERT_EQ(gone.size(), 10u); // the file exactly 7 days old stays
    EXPECT_EQ(gone.front(), "old0");
    files.resize(1);
    for (int i = 0; i < 250; ++i) files.emplace_back("f" + std::to_string(i), now - seconds(i));
    gone = HandoffStore::toDelete(files, now, 604800, 200);
    ASSERT_EQ(gone.size(), 51u);
    EXPECT_EQ(gone.back(), "edge"); // the oldest go, newest of them first

    auto root = fs::temp_directory_path() / ("orvane-handoff-" + UUID::random().uuidString());
    HandoffStore::sweep(root, now); // no folder: nothing happens
    fs::create_directories(HandoffStore::folder(root));
    AtomicFileWriter::write(HandoffStore::folder(root) / "a.md", "x");
    AtomicFileWriter::write(HandoffStore::folder(root) / "b.md", "y");
    fs::last_write_time(HandoffStore::folder(root) / "a.md", now - hours(24 * 8));
    HandoffStore::sweep(root, now);
    EXPECT_FALSE(fs::exists(HandoffStore::folder(root) / "a.md"));
    EXPECT_TRUE(fs::exists(HandoffStore::folder(root) / "b.md"));
    fs::remove_all(root);
}

TEST(TranscriptReader, FindsAndReadsTheAgentsOwnTranscripts) {
    PrivateHome home;
    using TR = TranscriptReader::Turn;
    EXPECT_EQ(TranscriptReader::claudeFolderName("/tmp/a.b_c"), "-tmp-a-b-c");
    auto cwd = home.home() / "my_app.web";
    fs::create_directories(cwd);
    auto projects = home.home() / ".claude/projects" / TranscriptReader::claudeFolderName(cwd.string());
    fs::create_directories(projects);
    EXPECT_FALSE(TranscriptReader::locate("claude", std::string("S"), cwd.string()));
    AtomicFileWriter::write(projects / "older.jsonl", "{}\n");
    fs::last_write_time(projects / "older.jsonl", fs::file_time_type::clock::now() - std::chrono::hours(1));
    std::string lines =
        R"({"type":"user","message":{"role":"user","content":"Fix the test"}})" "\n"
        R"({"type":"user","isSidechain":true,"message":{"role":"user","content":"side"}})" "\n"
        "not json\n"
        R"({"type":"response_item","payload":{"type":"message","role":"developer","content":"rules"}})" "\n"
        R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"input_text","text":"Done."},{"type":"image","text":"img"}]}})" "\n"
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"All green."},{"type":"tool_use","text":"x"}]}})" "\n";
    AtomicFileWriter::write(projects / "newest.jsonl", lines);
    auto found = TranscriptReader::locate("Claude", std::string("missing"), cwd.string());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path.filename(), "newest.jsonl");
    EXPECT_EQ(found->how, "by-folder");
    auto turns = TranscriptReader::parse(*TranscriptReader::tail(found->path, 1 << 20));
    EXPECT_EQ(turns, (std::vector<TR>{{"user", "Fix the test"}, {"assistant", "Done."}, {"assistant", "All green."}}));
    EXPECT_EQ(TranscriptReader::render(turns, 2), "assistant: Done.\n\nassistant: All green.");
    EXPECT_EQ(TranscriptReader::render(turns, 0), TranscriptReader::render(turns, std::nullopt));
    EXPECT_FALSE(TranscriptReader::locate("codex", std::nullopt, cwd.string()));
    EXPECT_EQ(TranscriptReader::parse(R"({"messages":[{"type":"gemini","content":"  "},{"type":"user","content":"  "}]})"),
              (std::vector<TR>{{"assistant", ""}}));

    // A hook's transcript path is read only inside the agent's own folder.
    EXPECT_TRUE(TranscriptReader::isAgentsOwnTranscript("claude", projects / "newest.jsonl"));
    AtomicFileWriter::write(home.home() / "secret.txt", "x");
    EXPECT_FALSE(TranscriptReader::isAgentsOwnTranscript("claude", home.home() / "secret.txt"));
    EXPECT_FALSE(TranscriptReader::isAgentsOwnTranscript("claude", projects / ".." / ".." / ".." / "secret.txt"));
    fs::create_symlink(home.home() / "secret.txt", projects / "link.jsonl");
    EXPECT_FALSE(TranscriptReader::isAgentsOwnTranscript("claude", projects / "link.jsonl"));
    EXPECT_FALSE(TranscriptReader::isAgentsOwnTranscript("codex", projects / "newest.jsonl"));

    // Reading what was appended: whole lines only, a partial last line read again next time.
    auto file = home.home() / "t.jsonl";
    AtomicFileWriter::write(file, std::string(R"({"type":"user","message":{"content":"a"}})") + "\n" +
                                      R"({"type":"user","message":{"content":"b"}})");
    auto [first, offset] = TranscriptReader::turnsAppended(file, 0);
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(offset, std::string(R"({"type":"user","message":{"content":"a"}})").size() + 1);
    auto [none, same] = TranscriptReader::turnsAppended(file, TranscriptReader::size(file));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(same, TranscriptReader::size(file));
    AtomicFileWriter::write(file, "0123456789");
    EXPECT_EQ(TranscriptReader::tail(file, 100), "0123456789");
    EXPECT_EQ(TranscriptReader::tail(file, 4), "6789");
}

TEST_F(InstallerTest, ClaudesGlobalSettingsGetAndLoseExactlyOurHooks) {
    ClaudeGlobalHooks::Paths paths{c.home / ".claude/settings.json", c.root / "hooks/claude-mulvo-notify.sh"};
    {
        ClaudeGlobalHooks fresh(paths);
        ASSERT_TRUE(fresh.install());
        auto doc = parseJSON(read(".claude/settings.json")).value();
        EXPECT_EQ(doc["hooks"].size(), 4u);
        EXPECT_FALSE(fs::exists(c.home / ".claude/settings.json.orvane-backup"));
        EXPECT_TRUE(fresh.isInstalled());
        ASSERT_TRUE(fresh.remove());
        EXPECT_EQ(parseJSON(read(".claude/settings.json")).value(), JSONValue::object());
        fs::remove(c.home / ".claude/settings.json.orvane-backup");
    }
    const std::string mine = "{\n  \"model\": \"opus\",\n  \"hooks\": {\n    \"Stop\": [\n      {\"matcher\": \"\", \"hooks\": "
                             "[{\"type\": \"command\", \"command\": \"say done\"}, {\"type\": \"command\", \"command\": "
                             "\"/other/root/hooks/claude-mulvo-notify.sh\"}]}\n    ]\n  }\n}\n";
    write(".claude/settings.json", mine);
    ClaudeGlobalHooks hooks(paths);
    EXPECT_TRUE(hooks.isInstalled()); // another profile's entry carries the marker too
    ASSERT_TRUE(hooks.install());
    ASSERT_TRUE(hooks.install());
    auto doc = parseJSON(read(".claude/settings.json")).value();
    EXPECT_EQ(doc["model"], "opus");
    ASSERT_EQ(doc["hooks"]["Stop"].size(), 2u);
    EXPECT_EQ(doc["hooks"]["Stop"][0]["hooks"], JSONValue::parse(R"([{"type": "command", "command": "say done"}])"));
    EXPECT_EQ(doc["hooks"]["Stop"][1]["hooks"][0]["command"], paths.script.string());
    for (const auto& e : ClaudeGlobalHooks::events()) EXPECT_FALSE(doc["hooks"][e].empty()) << e;
    EXPECT_EQ(read(".claude/settings.json.orvane-backup"), mine); // taken once, before the first change
    ASSERT_TRUE(hooks.remove());
    EXPECT_FALSE(hooks.isInstalled());
    doc = parseJSON(read(".claude/settings.json")).value();
    EXPECT_EQ(doc["hooks"].size(), 1u);
    EXPECT_EQ(doc["hooks"]["Stop"][0]["hooks"].size(), 1u);

    write(".claude/settings.json", "[1]");
    auto refused = hooks.install();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("settings.json is not a JSON object."), std::string::npos);
    EXPECT_EQ(read(".claude/settings.json"), "[1]");

    // From outside, nothing changes until the user agrees.
    write(".claude/settings.json", "{}");
    std::optional<std::expected<void, std::string>> outcome;
    hooks.requestChange(true, [&](auto r) { outcome = r; });
    ASSERT_TRUE(outcome && !*outcome);
    hooks.askUser = [](bool, std::function<void(bool)> answer) { answer(false); };
    hooks.requestChange(true, [&](auto r) { outcome = r; });
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(read(".claude/settings.json"), "{}");
    hooks.askUser = [](bool, std::function<void(bool)> answer) { answer(true); };
    hooks.requestChange(true, [&](auto r) { outcome = r; });
    EXPECT_TRUE(*outcome);
    EXPECT_TRUE(hooks.isInstalled());
}

TEST_F(HookReceiverTest, ClaudesGlobalHooksOverTheSocketChangeOnlyWhenTheUserAgrees) {
    ClaudeGlobalHooks hooks({home.home() / ".claude/settings.json", home.root() / "hooks/claude-mulvo-notify.sh"});
    server().router().setHandler("mulvo", std::make_shared<MulvoHandler>([&]() -> ClaudeGlobalHooks& { return hooks; }));
    fs::create_directories(home.home() / ".claude");
    { std::ofstream(home.home() / ".claude/settings.json") << "{\"model\": \"opus\"}\n"; }
    auto settings = [&] { return parseJSON(readWholeFile(home.home() / ".claude/settings.json").value()).value(); };

    auto reply = call("mulvo.claude_hooks", JSONValue::object());
    EXPECT_EQ((*reply)["result"], JSONValue({{"installed", false},
                                             {"settings", (home.home() / ".claude/settings.json").string()},
                                             {"script", (home.root() / "hooks/claude-mulvo-notify.sh").string()}}));
    auto wrong = errorOf(call("mulvo.claude_hooks", {{"action", "install"}}));
    EXPECT_EQ(wrong["code"], -32602);
    EXPECT_EQ(wrong["message"], "action is status, add or remove");
    EXPECT_EQ(errorOf(call("mulvo.sessions", JSONValue::object()))["message"], "Method not found: mulvo.sessions");

    // Without the application's question, and when the user says no, the file stays as it is.
    EXPECT_EQ(errorOf(call("mulvo.claude_hooks", {{"action", "add"}}))["code"], -32603);
    int asked = 0;
    bool agree = false;
    hooks.askUser = [&](bool, std::function<void(bool)> answer) {
        ++asked;
        answer(agree);
    };
    auto refused = errorOf(call("mulvo.claude_hooks", {{"action", "add"}}));
    EXPECT_EQ(refused["message"], "The user did not agree to change Claude Code's settings.");
    EXPECT_EQ(settings(), JSONValue({{"model", "opus"}}));
    agree = true;
    EXPECT_EQ((*call("mulvo.claude_hooks", {{"action", "add"}}))["result"]["installed"], true);
    EXPECT_EQ(settings()["model"], "opus");
    EXPECT_TRUE(ClaudeGlobalHooks::contains(settings()));
    EXPECT_EQ((*call("mulvo.claude_hooks", {{"action", "remove"}}))["result"]["installed"], false);
    EXPECT_EQ(settings(), JSONValue({{"model", "opus"}}));
    EXPECT_EQ(asked, 3);

    // Status reads the file again: an entry added elsewhere shows.
    auto other = settings();
    other["hooks"]["Stop"] = JSONValue::parse(R"([{"hooks": [{"type": "command", "command": "/x/hooks/claude-mulvo-notify.sh"}]}])");
    { std::ofstream(home.home() / ".claude/settings.json") << other.dump(); }
    EXPECT_EQ((*call("mulvo.claude_hooks", {{"action", "status"}}))["result"]["installed"], true);
    EXPECT_EQ(asked, 3);
    server().router().setHandler("mulvo", nullptr);
}

TEST(AgentSessionCatalog, RecentConversationsOfAProjectFromTheAgentsOwnStores) {
    PrivateHome home;
    auto project = home.home() / "work" / "a_b";
    auto other = home.home() / "work" / "a.b";
    fs::create_directories(project);
    fs::create_directories(other);
    auto claudeDir = home.home() / ".claude/projects" / TranscriptReader::claudeFolderName(project.string());
    fs::create_directories(claudeDir);
    auto id1 = UUID::random().uuidString(), id2 = UUID::random().uuidString(), id3 = UUID::random().uuidString();
    std::string longLine(71, 'x');
    AtomicFileWriter::write(claudeDir / (id1 + ".jsonl"),
                            "{\"cwd\":\"" + project.string() + "\"}\n{\"type\":\"user\",\"message\":{\"content\":\"\\n\\n  " +
                                longLine + "\"}}\n");
    AtomicFileWriter::write(claudeDir / (id2 + ".jsonl"), "{\"cwd\":\"" + project.string() +
                                                              "\"}\n{\"aiTitle\":\"Fix checkout\"}\n");
    AtomicFileWriter::write(claudeDir / (id3 + ".jsonl"), "{\"cwd\":\"" + other.string() + "\"}\n"); // the other folder
    AtomicFileWriter::write(claudeDir / "agent-side.jsonl", "{\"cwd\":\"" + project.string() + "\"}\n");
    fs::last_write_time(claudeDir / (id1 + ".jsonl"), fs::file_time_type::clock::now() - std::chrono::hours(1));
    auto claude = AgentSessionCatalog::recentSessions("claude", project.string(), 8, home.home());
    ASSERT_EQ(claude.size(), 2u);
    EXPECT_EQ(claude[0].id, id2);
    EXPECT_EQ(claude[0].title, "Fix checkout");
    EXPECT_EQ(claude[1].title, std::string(70, 'x') + "\u2026");

    auto rollout = home.home() / ".codex/sessions/2026/12/rollout-1.jsonl";
    fs::create_directories(rollout.parent_path());
    AtomicFileWriter::write(rollout, "{\"type\":\"session_meta\",\"payload\":{\"session_id\":\"S-9\",\"cwd\":\"" +
                                         project.string() + "\"}}\n");
    AtomicFileWriter::write(home.home() / ".codex/session_index.jsonl", "{\"id\":\"S-9\",\"thread_name\":\"Rename cart\"}\n");
    FILE* held = std::fopen(rollout.c_str(), "r"); // an agent still writing it
    auto codex = AgentSessionCatalog::recentSessions("codex", project.string(), 8, home.home());
    ASSERT_EQ(codex.size(), 1u);
    EXPECT_EQ(codex[0].id, "S-9");
    EXPECT_EQ(codex[0].title, "Rename cart");
    EXPECT_TRUE(codex[0].isBusy);
    std::fclose(held);
    EXPECT_FALSE(AgentSessionCatalog::recentSessions("codex", project.string(), 8, home.home())[0].isBusy);

    auto db = home.home() / ".local/share/opencode/opencode.db";
    fs::create_directories(db.parent_path());
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    std::string sql = "CREATE TABLE session (id TEXT, title TEXT, directory TEXT, time_updated INTEGER, time_archived INTEGER);"
                      "INSERT INTO session VALUES ('oc1', 'Tidy', '" + project.string() + "', 1700000000000, NULL);"
                      "INSERT INTO session VALUES ('oc2', 'Gone', '" + project.string() + "', 1700000001000, 5);";
    ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
    auto oc = AgentSessionCatalog::recentSessions("opencode", project.string(), 8, home.home());
    ASSERT_EQ(oc.size(), 1u);
    EXPECT_EQ(oc[0].title, "Tidy");
    EXPECT_TRUE(AgentSessionCatalog::recentSessions("gemini", project.string(), 8, home.home()).empty());
    EXPECT_EQ((AgentSession{"3f2a9c1e-77aa-4b0e-9d1c-0123456789ab", "claude"}).displayTitle(), "3f2a9c1e");
    EXPECT_EQ(AgentSessionCatalog::scanQuotedValue(R"({"cwd" : "/a \"b\"\n", "x)", "cwd"), "/a \"b\"\n");
    EXPECT_EQ(AgentSessionCatalog::scanQuotedValue(R"({"cwd": "/cut)", "cwd"), std::nullopt);
}

TEST(TranscriptReader, OpencodeTurnsComeFromItsDatabase) {
    PrivateHome home;
    EXPECT_EQ(TranscriptReader::locateOpencode(std::string("ses_1"), "/x")->how, "by-id"); // no database needed
    EXPECT_FALSE(TranscriptReader::locateOpencode(std::nullopt, "/x"));
    auto db = home.home() / ".local/share/opencode/opencode.db";
    fs::create_directories(db.parent_path());
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    const char* sql =
        "CREATE TABLE session (id TEXT, directory TEXT, time_updated INTEGER);"
        "CREATE TABLE message (id TEXT, data TEXT);"
        "CREATE TABLE part (id TEXT, message_id TEXT, session_id TEXT, data TEXT, time_created INTEGER);"
        "INSERT INTO session VALUES ('it''s', '/work/shop', 5);"
        "INSERT INTO message VALUES ('m1', '{\"role\":\"user\"}'), ('m2', 'not json');"
        "INSERT INTO part VALUES ('p1', 'm1', 'it''s', '{\"type\":\"text\",\"text\":\" Fix it \"}', 10),"
        " ('p2', 'm2', 'it''s', '{\"type\":\"text\",\"text\":\"Done\"}', 20),"
        " ('p3', 'm2', 'it''s', '{\"type\":\"tool\"}', 30);";
    ASSERT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
    auto found = TranscriptReader::locateOpencode(std::nullopt, "/work/shop");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->sessionID, "it's");
    EXPECT_EQ(TranscriptReader::opencodeTurns("it's", 0),
              (std::vector<TranscriptReader::Turn>{{"user", "Fix it"}, {"assistant", "Done"}}));
    EXPECT_EQ(TranscriptReader::opencodeTurns("it's", 10).size(), 1u);
    EXPECT_EQ(TranscriptReader::opencodeMark("it's"), 30);
    EXPECT_EQ(TranscriptReader::opencodeMark("none"), 0);
}

TEST(CommandLocator, FindsCommandsWhereUsersInstallThem) {
    PrivateHome home;
    EXPECT_EQ(CommandLocator::resolve(""), std::nullopt);
    EXPECT_EQ(CommandLocator::resolve("sh"), "/usr/bin/sh");
    // A name is never run as shell text.
    auto marker = home.home() / "ran";
    EXPECT_EQ(CommandLocator::resolve("nothere; touch " + marker.string()), std::nullopt);
    EXPECT_FALSE(fs::exists(marker));
    auto make = [&](const fs::path& p, bool executable) {
        fs::create_directories(p.parent_path());
        AtomicFileWriter::write(p, "#!/bin/sh\n");
        if (executable) fs::permissions(p, fs::perms::owner_all);
    };
    make(home.home() / ".bun/bin/orvane-agent-x", true);
    make(home.home() / ".local/bin/orvane-agent-x", false); // not executable: skipped
    EXPECT_EQ(CommandLocator::resolveInFolders("orvane-agent-x", home.home()),
              (home.home() / ".bun/bin/orvane-agent-x").string());
    for (const char* v : {"v9.11.2", "v22.1.0", "v20.5.0"}) make(home.home() / ".nvm/versions/node" / v / "bin/orvane-agent-y", true);
    EXPECT_EQ(CommandLocator::resolveInNvmNodeBins("orvane-agent-y", home.home()),
              (home.home() / ".nvm/versions/node/v9.11.2/bin/orvane-agent-y").string());
}
