/*
 * Runs the tmux methods of the agent against a real tmux server that belongs to the test. One test
 * takes a session through its life, from an empty list to create, inspect, configure and kill; its
 * steps build on each other and must stay in this order. The other shows that bad names and
 * parameters are refused without starting a session.
 */
#include "AgentTestSupport.h"
#include "TmuxHandlers.h"

using namespace orvane::agent;
using namespace orvane::agent::testing;

namespace {

// TMUX_TMPDIR points at the test's own folder, so these talk to a server of their own.
class TmuxHandlersTest : public AgentEnvironment {
protected:
    // The tmux server is a process of its own and would outlive the test. It is stopped here,
    // before the fixture's members, including the folder its session started in, are destroyed.
    // The result is dropped because there may be no server left to stop.
    void TearDown() override { run({"tmux", "kill-server"}); }
    AgentClient client;
    TempDir dir;
};

TEST_F(TmuxHandlersTest, ManagesSessionsOnARealServer) {
    // Having no sessions yet is an empty list, not an error.
    EXPECT_EQ(client.result("tmux.list_sessions").dump(), R"({"sessions":[]})");

    // The space in the name shows that it reaches tmux as one argument.
    EXPECT_EQ(client.result("tmux.create_session", {{"name", "work one"}, {"start_dir", dir.path()}}).dump(),
              R"({"name":"work one","ok":true})");
    auto list = client.result("tmux.list_sessions");
    ASSERT_EQ(list["sessions"].size(), 1u);
    const auto& s = list["sessions"][0];
    EXPECT_EQ(s["name"], "work one");
    EXPECT_TRUE(s["id"].get<std::string>().starts_with("$"));
    EXPECT_EQ(s["windows"], 1);
    EXPECT_FALSE(s["attached"].get<bool>());
    EXPECT_GT(s["created"].get<std::int64_t>(), 0);
    EXPECT_EQ(s["path"], dir.path());

    auto info = client.result("tmux.session_info", {{"name", "work one"}});
    EXPECT_EQ(info["name"], "work one");
    EXPECT_EQ(info["pane_current_path"], dir.path());
    EXPECT_EQ(info["windows"], 1);

    auto dup = client.error("tmux.create_session", {{"name", "work one"}});
    EXPECT_EQ(dup.first, -32000);
    // Only the start is compared, since the rest is tmux's own wording.
    EXPECT_TRUE(dup.second.starts_with("tmux create failed: duplicate session")) << dup.second;

    // No session is called "ignored", yet the call succeeds: the settings go to tmux's global
    // options, which the two checks below read directly with -g.
    EXPECT_EQ(client.result("tmux.configure", {{"session_name", "ignored"}}).dump(), R"({"ok":true})");
    EXPECT_EQ(trimmed(run({"tmux", "show", "-gv", "status"}).output), "off");
    EXPECT_EQ(trimmed(run({"tmux", "show", "-gv", "extended-keys"}).output), "on");

    EXPECT_EQ(client.result("tmux.kill_session", {{"name", "work one"}}).dump(), R"({"ok":true})");
    // Asking about a missing session has a fixed message, while killing one passes on tmux's
    // failure behind a prefix.
    EXPECT_EQ(client.error("tmux.session_info", {{"name", "work one"}}),
              std::make_pair(-32000, std::string("session not found")));
    EXPECT_TRUE(
        client.error("tmux.kill_session", {{"name", "work one"}}).second.starts_with("tmux kill failed: "));
}

TEST_F(TmuxHandlersTest, RefusesNamesAndParametersBeforeRunningTmux) {
    struct Case {
        std::string method;
        std::optional<WireValue> params;
        std::string message;
    };
    // A missing or empty name is reported as required. Absent parameters or a name of the wrong
    // type are "invalid params", and a name holding ";" or "|" is an invalid one.
    const Case cases[] = {
        {"tmux.create_session", WireValue{{"name", "a;b"}}, "invalid session name"},
        {"tmux.create_session", WireValue{{"name", "a|b"}}, "invalid session name"},
        {"tmux.create_session", WireValue{{"name", ""}}, "name is required"},
        {"tmux.create_session", std::nullopt, "invalid params"},
        {"tmux.kill_session", WireValue{{"name", 3}}, "invalid params"},
        {"tmux.session_info", WireValue::object(), "name is required"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client.errorWith(c.method, c.params), std::make_pair(-32602, c.message)) << c.method;
    EXPECT_EQ(client.result("tmux.list_sessions").dump(), R"({"sessions":[]})"); // nothing was started
    EXPECT_EQ(client.resultWith("tmux.configure", std::nullopt).dump(),
              R"({"ok":true})"); // also with no server
}

} // namespace
