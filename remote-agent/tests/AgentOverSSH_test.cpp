/*
 * Runs the real agent binary through a local sshd and checks the life of the daemon behind the
 * proxies. The fixture starts sshd with a separate home, each proxy() opens another ssh session,
 * and daemonPid reads the daemon's process number from its run files. The tests compare that
 * number over time to tell whether a daemon was shared, left by itself or was replaced.
 */
#include "AgentRunPaths.h"
#include "AgentTestSupport.h"
#include "LoopbackSshd.h"
#include "PipedProcess.h"

using namespace orvane::agent;
using namespace orvane::agent::testing;

namespace {

const std::string kAgent = ORVANE_REMOTE_AGENT_BINARY;

// The client side has its own HOME; the sessions sshd starts get another one, which is
// where the daemon keeps its run files.
class AgentOverSSHTest : public AgentEnvironment {
protected:
    void SetUp() override {
        AgentEnvironment::SetUp();
        fs::create_directories(remoteHome);
        // sshd gets the environment meant for its sessions. The idle time of 2 seconds lets a test
        // see the daemon leave without a long wait.
        sshd = std::make_unique<LoopbackSshd>(dir / "sshd", std::map<std::string, std::string>{
                                                                {"HOME", remoteHome},
                                                                {"ORVANE_AGENT_IDLE_SECONDS", "2"},
                                                            });
        ASSERT_TRUE(sshd->ready()) << sshd->log();
        writeText(project + "/hello.txt", "hello over ssh\n");
    }
    void TearDown() override {
        // The daemon outlives its ssh session, so stopping sshd alone would leave it running after
        // a test.
        if (auto pid = daemonPid()) ::kill(*pid, SIGKILL);
        sshd.reset();
    }
    std::optional<pid_t> daemonPid() {
        std::string text = readText(remoteRun() + "/agent-" + AgentRunPaths::projectHash(project) + ".pid");
        // No text in the file means no known daemon, and returning here keeps stol from throwing
        // on it.
        if (text.empty()) return std::nullopt;
        return static_cast<pid_t>(std::stol(text));
    }
    std::string remoteRun() { return remoteHome + "/.orvane/run"; }
    std::unique_ptr<PipedProcess> proxy() {
        return std::make_unique<PipedProcess>(sshd->remote({kAgent, "proxy", "--project", project}));
    }

    // Must stay declared ahead of the paths below, whose initializers use it.
    TempDir dir;
    std::string remoteHome = dir / "remote-home";
    std::string project = dir / "project";
    std::unique_ptr<LoopbackSshd> sshd;
};

TEST_F(AgentOverSSHTest, ProxyOverSSHStartsFindsAndOutlivesTheDaemon) {
    auto first = proxy();
    auto hello = first->call("hello", {{"client_version", "0.5.0"}});
    ASSERT_TRUE(hello) << sshd->log();
    EXPECT_EQ((*hello)["result"]["agent_version"], "0.6.0");
    EXPECT_TRUE((*hello)["result"].contains("update_available"));
    auto pid = daemonPid();
    ASSERT_TRUE(pid);

    auto opened = first->call("open_workspace", {{"path", project}});
    std::string id = (*opened)["result"]["workspace_id"];
    auto read = first->call("read_file", {{"workspace_id", id}, {"path", "hello.txt"}});
    EXPECT_EQ((*read)["result"]["content"], "hello over ssh\n");

    // A second proxy, in another ssh session, reaches the same daemon.
    auto second = proxy();
    auto again = second->call("read_file", {{"workspace_id", id}, {"path", "hello.txt"}});
    ASSERT_TRUE(again);
    // "hello over ssh" is 14 bytes and the newline makes 15.
    EXPECT_EQ((*again)["result"]["size"], 15);
    // An unchanged process number shows that the second proxy joined the running daemon. The
    // workspace identifier from the first session working here shows the same.
    EXPECT_EQ(daemonPid(), pid);

    // Both ssh sessions end; the daemon stays for its idle time, then leaves.
    first.reset();
    second.reset();
    // Checked straight after the sessions end, within the idle time, so it shows that losing its
    // last client does not stop the daemon at once.
    EXPECT_TRUE(processAlive(*pid));
    EXPECT_TRUE(eventually([&] { return !processAlive(*pid); }));
    // A daemon that leaves by itself also removes its socket.
    EXPECT_FALSE(fs::exists(remoteRun() + "/agent-" + AgentRunPaths::projectHash(project) + ".sock"));
}

TEST_F(AgentOverSSHTest, AKilledDaemonIsReplacedByTheNextProxy) {
    auto first = proxy();
    ASSERT_TRUE(first->call("ping")) << sshd->log();
    auto pid = daemonPid();
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGKILL);
    // SIGKILL leaves the daemon no chance to clean up its run files. Waiting for its death ensures
    // that the next proxy meets a dead daemon, not a dying one.
    ASSERT_TRUE(eventually([&] { return !processAlive(*pid); }));
    // The old proxy sees its socket end.
    EXPECT_TRUE(first->wait());

    auto next = proxy();
    auto answer = next->call("ping");
    ASSERT_TRUE(answer);
    EXPECT_TRUE((*answer)["result"].contains("time"));
    auto newPid = daemonPid();
    ASSERT_TRUE(newPid);
    // A different process number proves that the ping was answered by a new daemon.
    EXPECT_NE(*newPid, *pid);
}

} // namespace
