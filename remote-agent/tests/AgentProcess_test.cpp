/*
 * Starts the built agent binary as real child processes and judges it from outside, by exit
 * status, printed text, run files and wire answers. Most tests start a proxy, send a call through
 * it, and then read the project's pid file to learn which daemon stands behind it. The call has to
 * be answered first, because only the answer shows that a daemon is up. The run files lie under
 * the private HOME and are named after the project path, so a test meets no daemon but its own.
 */
#include "AgentProxy.h"
#include "AgentRunPaths.h"
#include "AgentTestSupport.h"
#include "PipedProcess.h"

#include <sys/stat.h>

using namespace orvane::agent;
using namespace orvane::agent::testing;

namespace {

// The build has to define the macro as the path of the agent program; each child process below is
// started from it.
const std::string kAgent = ORVANE_REMOTE_AGENT_BINARY;

// TearDown runs before the two temporary folders are destroyed, so the pid file can still be read
// there and the daemon found.
class AgentProcessTest : public AgentEnvironment {
protected:
    // The base comes first: it points HOME at a fresh folder, and the child processes inherit that
    // value when they start.
    void SetUp() override {
        AgentEnvironment::SetUp();
        project = dir.path();
    }
    // The idle limit is an environment variable of the whole test program, so a value left set
    // would also reach the daemons of later tests.
    void TearDown() override {
        // Stop whatever daemon the test left.
        if (auto pid = daemonPid()) ::kill(*pid, SIGKILL);
        ::unsetenv("ORVANE_AGENT_IDLE_SECONDS");
    }
    // A missing pid file reads as empty text, so "no daemon" comes back as nullopt and std::stol
    // never sees an empty string, on which it would throw.
    std::optional<pid_t> daemonPid() {
        std::string text = readText(AgentRunPaths::pidPath(project));
        if (text.empty()) return std::nullopt;
        return static_cast<pid_t>(std::stol(text));
    }
    // Each call starts a further proxy for the same project. No test has to start a daemon before
    // it: the first answered call shows that one has come up.
    std::unique_ptr<PipedProcess> proxy() {
        return std::make_unique<PipedProcess>(
            std::vector<std::string>{kAgent, "proxy", "--project", project});
    }
    TempDir dir;
    // The run file names are hashed from this exact text, so the tests must pass it on unchanged;
    // even an added slash would name other files.
    std::string project;
};

TEST_F(AgentProcessTest, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // An absent flag, a flag without a value and an empty value must all end in the same error,
    // while "version" ignores what follows it.
    const Case cases[] = {
        {{"version"}, 0, "orvane-remote-agent 0.6.0 (protocol 1)\n", ""},
        {{"version", "--extra"}, 0, "orvane-remote-agent 0.6.0 (protocol 1)\n", ""},
        {{}, 1, "", "Usage: orvane-remote-agent <version|proxy|daemon> [flags]\n"},
        {{"serve"}, 1, "", "Unknown command: serve\n"},
        {{"proxy"}, 1, "", "error: --project is required\n"},
        {{"daemon", "--project"}, 1, "", "error: --project is required\n"},
        {{"proxy", "--project="}, 1, "", "error: --project is required\n"},
        {{"daemon", "--project", ""}, 1, "", "error: --project is required\n"},
    };
    for (const auto& c : cases) {
        // The program path is the first element, so the size printed on a failure is one more than
        // the number of arguments: 2 for {"proxy"}.
        std::vector<std::string> argv = {kAgent};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        PipedProcess p(argv, true);
        // With its input closed, a child that wrongly began to read would meet the end of input
        // instead of waiting for ever.
        p.closeInput();
        EXPECT_EQ(p.wait(), c.status) << argv.size();
        std::string out;
        // Lines come back without their newline, so it is added again to compare with the full
        // expected text. Reading after the exit works because the few lines fit in the pipe.
        while (auto line = p.readLine(std::chrono::milliseconds(2000)))
            out += *line + "\n";
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(p.readStderr(), c.err);
    }
}

TEST_F(AgentProcessTest, RunPathsFollowHomeAndTheProjectText) {
    EXPECT_EQ(AgentRunPaths::runDir(), fs::path(home.path()) / ".orvane/run");
    // First 8 bytes of SHA-256("abc").
    EXPECT_EQ(AgentRunPaths::projectHash("abc"), "ba7816bf8f01cfea");
    // The path is hashed as typed, not normalised: a trailing slash makes another hash and so
    // another set of run files.
    EXPECT_NE(AgentRunPaths::projectHash("/p"), AgentRunPaths::projectHash("/p/"));
    EXPECT_EQ(AgentRunPaths::socketPath("abc"),
              fs::path(home.path()) / ".orvane/run/agent-ba7816bf8f01cfea.sock");
    EXPECT_EQ(AgentRunPaths::lockPath("abc").string(),
              (fs::path(home.path()) / ".orvane/run/agent-ba7816bf8f01cfea.pid.lock").string());
    ASSERT_TRUE(AgentRunPaths::ensureRunDir());
    // Zeroed first, so that a failed stat leaves mode 0 and the comparison below fails. The mask
    // drops the file type bits and keeps the permissions.
    struct stat st {};
    ::stat(AgentRunPaths::runDir().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Follows one workspace id through three proxies. The second proxy must know it, since it reaches
// the same daemon; the third must not, since that daemon was killed in between.
TEST_F(AgentProcessTest, ProxiesShareOneDaemonAndAKilledDaemonIsReplaced) {
    auto first = proxy();
    auto hello = first->call("hello", {{"client_version", "0.6.0"}});
    ASSERT_TRUE(hello) << "no answer through the proxy";
    EXPECT_EQ((*hello)["result"]["agent_version"], "0.6.0");
    auto pid = daemonPid();
    ASSERT_TRUE(pid);
    EXPECT_TRUE(processAlive(*pid));

    // The socket is private from the start; the run files are in place.
    struct stat st {};
    ASSERT_EQ(::stat(AgentRunPaths::socketPath(project).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::stat(AgentRunPaths::pidPath(project).c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The whole file is compared, so the pid must stand there alone, without even a newline.
    EXPECT_EQ(readText(AgentRunPaths::pidPath(project)), std::to_string(*pid));

    // A second proxy finds the same daemon: what the first opened is known to it.
    auto opened = first->call("open_workspace", {{"path", project}});
    std::string id = (*opened)["result"]["workspace_id"];
    // The only file in the project, written before the snapshot is built; it is the single entry
    // that the second proxy must be told of.
    writeText(dir / "f.txt", "x");
    first->call("build_snapshot", {{"workspace_id", id}});
    auto second = proxy();
    auto stored = second->call("get_snapshot", {{"workspace_id", id}});
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["result"]["entry_count"], 1);
    EXPECT_EQ(daemonPid(), pid);

    // Both proxies are gone before the kill, so it is the third one that has to cope with the
    // files of a dead daemon.
    first.reset();
    second.reset();
    ::kill(*pid, SIGKILL);
    // The leader shows as a zombie while its other threads still hold the listening socket;
    // the daemon is gone only once the socket refuses.
    ASSERT_TRUE(eventually([&] {
        if (processAlive(*pid)) return false;
        // A successful connect hands over an open descriptor, which is closed at once so that
        // repeated polling does not pile them up.
        auto fd = AgentProxy::connectSocket(AgentRunPaths::socketPath(project), std::chrono::milliseconds(100));
        if (fd) ::close(*fd);
        return !fd;
    }));

    auto third = proxy();
    // The old id serves as a probe: a daemon that still knew it would be the old one.
    auto again = third->call("get_snapshot", {{"workspace_id", id}});
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["error"]["message"], "workspace not found: " + id); // a fresh daemon
    auto newPid = daemonPid();
    ASSERT_TRUE(newPid);
    EXPECT_NE(*newPid, *pid);
}

// All four processes are started before the first call, so they race to bring up the daemon. Each
// must get its answer, whichever of them won.
TEST_F(AgentProcessTest, ProxiesStartingTogetherEndWithOneDaemon) {
    std::vector<std::unique_ptr<PipedProcess>> proxies;
    for (int i = 0; i < 4; ++i)
        proxies.push_back(proxy());
    for (auto& p : proxies) {
        auto answer = p->call("ping");
        ASSERT_TRUE(answer);
        EXPECT_TRUE((*answer)["result"].contains("time"));
    }
    auto pid = daemonPid();
    ASSERT_TRUE(pid);
    std::string log = readText(AgentRunPaths::logPath(project));
    // Every daemon but one found the lock taken.
    EXPECT_NE(log.find("daemon started: pid=" + std::to_string(*pid)), std::string::npos) << log;
    // Counts the start messages in the log. Each search begins one character after the last hit,
    // so no hit is counted twice.
    std::size_t starts = 0;
    for (auto at = log.find("daemon started:"); at != std::string::npos;
         at = log.find("daemon started:", at + 1))
        ++starts;
    EXPECT_EQ(starts, 1u) << log;
}

// The three parts share one project and run in order; each waits until its daemon has gone, so the
// next begins without one.
TEST_F(AgentProcessTest, SignalShutdownAndIdleExitCleanUp) {
    // A daemon run in the foreground: SIGTERM ends it with status 0 and no run files left.
    {
        PipedProcess daemon({kAgent, "daemon", "--project", project});
        // The second daemon may start only after this wait; started earlier, it could take the
        // lock itself and the roles would be swapped.
        ASSERT_TRUE(eventually([&] { return fs::exists(AgentRunPaths::pidPath(project)); }));
        // Another daemon for the project sees the lock and leaves the files alone.
        PipedProcess second({kAgent, "daemon", "--project", project});
        // Losing the lock is no error, hence status 0.
        EXPECT_EQ(second.wait(), 0);
        EXPECT_TRUE(fs::exists(AgentRunPaths::socketPath(project)));
        ::kill(daemon.pid(), SIGTERM);
        EXPECT_EQ(daemon.wait(), 0);
        for (const auto& p : {AgentRunPaths::socketPath(project), AgentRunPaths::pidPath(project),
                              AgentRunPaths::lockPath(project)})
            EXPECT_FALSE(fs::exists(p)) << p;
    }
    // "shutdown" through a proxy: answered, then the daemon is gone.
    {
        auto p = proxy();
        auto answer = p->call("shutdown");
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["result"]["status"], "shutting_down");
        // Polled, because the answer to "shutdown" can arrive before the daemon has removed its
        // socket.
        EXPECT_TRUE(eventually([&] { return !fs::exists(AgentRunPaths::socketPath(project)); }));
        EXPECT_EQ(p->wait(), 0); // the proxy ends with the socket
    }
    // Idle: an open, silent connection keeps the daemon; once it closes the daemon leaves.
    ::setenv("ORVANE_AGENT_IDLE_SECONDS", "1", 1);
    // The variable has to be set before this line, since the new daemon gets its environment by
    // way of the proxy.
    auto p = proxy();
    ASSERT_TRUE(p->call("ping"));
    auto pid = daemonPid();
    ASSERT_TRUE(pid);
    // This wait is meant to run out: three silent seconds are three times the idle limit, so a
    // daemon that watched only the traffic would have left by then.
    EXPECT_FALSE(eventually([&] { return !processAlive(*pid); }, std::chrono::milliseconds(3000)));
    p.reset();
    EXPECT_TRUE(eventually([&] { return !processAlive(*pid); }));
    EXPECT_FALSE(fs::exists(AgentRunPaths::socketPath(project)));
    EXPECT_NE(readText(AgentRunPaths::logPath(project)).find("daemon idle timeout, shutting down"),
              std::string::npos);
}

// The application reaches the daemon through a proxy: failures must read as failures there.
TEST_F(AgentProcessTest, ThroughTheProxyFailuresAreFailures) {
    // Gives one commit holding only README.md, so that file is tracked, the work tree has no
    // changes and "missing.txt" is not in HEAD.
    makeRepository(project);
    auto p = proxy();
    auto opened = p->call("open_workspace", {{"path", project}});
    ASSERT_TRUE(opened);
    std::string id = (*opened)["result"]["workspace_id"];

    auto checked = p->call("git_check_ignore", {{"workspace_id", id}, {"paths", {"README.md"}}});
    ASSERT_TRUE(checked);
    EXPECT_EQ((*checked)["result"]["paths"][0]["ignored"], false) << checked->dump();
    EXPECT_EQ((*checked)["result"]["paths"][0]["tracked"], true);

    // Nothing to commit: git exits 1.
    auto commit = p->call("git_commit", {{"workspace_id", id}, {"message", "nothing"}});
    ASSERT_TRUE(commit);
    EXPECT_TRUE(commit->contains("error")) << commit->dump();
    auto blob = p->call("git_read_blob", {{"workspace_id", id}, {"path", "missing.txt"}, {"rev", "HEAD"}});
    ASSERT_TRUE(blob);
    EXPECT_TRUE(blob->contains("error")) << blob->dump();

    // Sessions are named exactly: a prefix kills nothing.
    if (::access("/usr/bin/tmux", X_OK) == 0) {
        // TMUX_TMPDIR points into the private HOME, so this starts a separate tmux server and the
        // user's own sessions are neither listed nor touched.
        ASSERT_TRUE(p->call("tmux.create_session", {{"name", "zz-victim-session"}}));
        // tmux itself accepts the start of a name as a target, so "zz" would reach
        // "zz-victim-session" if it were passed on as it is.
        auto kill = p->call("tmux.kill_session", {{"name", "zz"}});
        ASSERT_TRUE(kill);
        EXPECT_TRUE(kill->contains("error")) << kill->dump();
        auto info = p->call("tmux.session_info", {{"name", "zz"}});
        EXPECT_TRUE(info->contains("error")) << info->dump();
        auto sessions = p->call("tmux.list_sessions");
        ASSERT_TRUE(sessions);
        // The session must still be there after the refused kill, and be the only one.
        ASSERT_EQ((*sessions)["result"]["sessions"].size(), 1u) << sessions->dump();
        EXPECT_EQ((*sessions)["result"]["sessions"][0]["name"], "zz-victim-session");
        // Ends the private server, which would otherwise outlive the test.
        run({"tmux", "kill-server"});
    }
}

// A parser that calls itself for each level can run out of stack on such input and take the daemon
// down with it, so the test checks the answer and then the same pid.
TEST_F(AgentProcessTest, DeeplyNestedLinesAreParseErrorsAndTheDaemonLives) {
    auto p = proxy();
    ASSERT_TRUE(p->call("ping"));
    auto pid = daemonPid();
    ASSERT_TRUE(pid);
    // 60000 levels, opened and closed properly, so that the depth is the only thing wrong with the
    // line.
    const std::string deep = std::string(60000, '[') + std::string(60000, ']');
    for (const std::string& line :
         {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + deep + "}\n",
          R"({"jsonrpc":"2.0","id":)" + deep + R"(,"method":"ping"})" + "\n"}) {
        p->send(line);
        // Read directly rather than through call(), because these lines were not numbered by it.
        auto answer = p->readLine();
        ASSERT_TRUE(answer) << "the daemon went away";
        auto value = WireValue::parse(*answer);
        // -32700 is the JSON-RPC code for a parse error.
        EXPECT_EQ(value["error"]["code"], -32700) << *answer;
    }
    // The same proxy and connection must go on working after both bad lines.
    auto pong = p->call("ping");
    ASSERT_TRUE(pong);
    EXPECT_TRUE((*pong)["result"].contains("time"));
    EXPECT_EQ(daemonPid(), pid);
    EXPECT_TRUE(processAlive(*pid));
}

} // namespace
