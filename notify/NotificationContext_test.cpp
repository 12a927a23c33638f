#include "NotificationContext.h"
#include "testing/ChildProcess.h"
#include "testing/TestHome.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

TEST(NotificationContext, EnvironmentOutsideTmux) {
    ::unsetenv("TMUX");
    ::unsetenv("TMUX_PANE");
    struct Case {
        EnvironmentMap env;
        NotificationContext expected;
    };
    const Case cases[] = {
        {{{"ORVANE_PANE_ID", "P"},
          {"ORVANE_PROJECT_ID", "J"},
          {"ORVANE_PROJECT_PATH", "/src"},
          {"PWD", "/pwd"}},
         {"P", "J", "/src", "", "", ""}},
        // A remote project has no local path, whatever the variables say.
        {{{"ORVANE_CONNECTION_KEY", "dev@host:22"},
          {"ORVANE_PROJECT_PATH", "/src"},
          {"ORVANE_WORKSPACE_ID", "W"},
          {"ORVANE_WORKSPACE_PATH", "/remote"}},
         {"", "", "", "W", "/remote", "dev@host:22"}},
        // Present but empty is used as it is; PWD is only the fallback for a missing variable.
        {{{"ORVANE_PROJECT_PATH", ""}, {"PWD", "/pwd"}}, {"", "", "", "", "", ""}},
        {{{"PWD", "/pwd"}}, {"", "", "/pwd", "", "", ""}},
    };
    for (const auto& c : cases) {
        auto got = NotificationContext::resolveContext(c.env);
        EXPECT_EQ(got.paneID, c.expected.paneID);
        EXPECT_EQ(got.projectID, c.expected.projectID);
        EXPECT_EQ(got.projectPath, c.expected.projectPath);
        EXPECT_EQ(got.workspaceID, c.expected.workspaceID);
        EXPECT_EQ(got.workspacePath, c.expected.workspacePath);
        EXPECT_EQ(got.connectionKey, c.expected.connectionKey);
    }
    // No PWD at all: the working directory.
    EXPECT_EQ(NotificationContext::resolveContext(EnvironmentMap{}).projectPath,
              std::filesystem::current_path().string());
}

// A real tmux server on a private socket, as an agent attached from the workspace sees it.
class TmuxContext : public ::testing::Test {
protected:
    void SetUp() override {
        if (!NotificationContext::tmuxPath()) GTEST_SKIP() << "tmux is not installed";
        socket_ = (home_.path() / "tmux.sock").string();
        Environment env = {{"HOME", home_.path().string()}, {"PATH", "/usr/bin:/bin"}, {"TERM", "xterm"}};
        auto started =
            runProgram("tmux", {"-S", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "agent"}, env);
        ASSERT_EQ(started.status, 0) << started.err;
        tmux({"set-environment", "ORVANE_PROJECT_ID", "J-session"});
        tmux({"set-environment", "-g", "ORVANE_PROJECT_ID", "J-global"});
        tmux({"set-environment", "-g", "ORVANE_PANE_ID", "P-global"});
        tmux({"set-environment", "-r", "ORVANE_PANE_ID"});    // marked removed in the session
        tmux({"set-environment", "ORVANE_WORKSPACE_ID", ""}); // name and "=" only
        tmux({"set-environment", "-g", "ORVANE_WORKSPACE_ID", "W-global"});
        tmux({"set-environment", "ORVANE_CONNECTION_KEY", "a=b"}); // a value may hold "="
        auto pid = runProgram("tmux", {"-S", socket_, "display-message", "-p", "#{pid}"}, env);
        ::setenv("TMUX", (socket_ + "," + HookTrim(pid.out) + ",0").c_str(), 1);
        ::setenv("TMUX_PANE", "%0", 1);
    }
    void TearDown() override {
        if (!socket_.empty()) runProgram("tmux", {"-S", socket_, "kill-server"}, {{"PATH", "/usr/bin:/bin"}});
        ::unsetenv("TMUX");
        ::unsetenv("TMUX_PANE");
    }
    void tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"-S", socket_});
        auto r = runProgram("tmux", args, {{"PATH", "/usr/bin:/bin"}, {"HOME", home_.path().string()}});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static std::string HookTrim(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        return s;
    }
    TestHome home_;
    std::string socket_;
};

TEST_F(TmuxContext, SessionThenGlobalEnvironment) {
    auto c = NotificationContext::resolveContext(EnvironmentMap{{"ORVANE_PROJECT_PATH", "/src"}});
    EXPECT_EQ(c.projectID, "J-session");  // the session's own value wins
    EXPECT_EQ(c.paneID, "P-global");      // removed in the session: the global one
    EXPECT_EQ(c.workspaceID, "W-global"); // "NAME=" alone is no value
    EXPECT_EQ(c.connectionKey, "a=b");
    EXPECT_EQ(c.projectPath, ""); // a connection key: no local path
}

TEST_F(TmuxContext, PresentButEmptyIsNotAskedOfTmux) {
    auto c = NotificationContext::resolveContext(
        EnvironmentMap{{"ORVANE_PANE_ID", ""}, {"ORVANE_PROJECT_ID", "mine"}});
    EXPECT_EQ(c.paneID, "");
    EXPECT_EQ(c.projectID, "mine");
}
