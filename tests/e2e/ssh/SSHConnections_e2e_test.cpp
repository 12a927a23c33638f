// Host keys, failure sentences and the shared control connection against a real sshd on loopback.
#include "LoopbackSshd.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/SSHConnectionManager.h"
#include "ssh/Subprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SSHConnectionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = fs::path("/tmp") / ("ossh" + std::to_string(::getpid()));
        fs::create_directories(root / "home");
        // The storage root follows HOME; it is read once, so HOME is set before anything asks.
        setenv("HOME", (root / "home").c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(root); }
    void SetUp() override {
        folder = root / ("t" + std::to_string(++count));
        sshd = std::make_unique<agent::testing::LoopbackSshd>(folder.string(), std::map<std::string, std::string>{});
        ASSERT_TRUE(sshd->ready()) << sshd->log();
        info.host = "agenthost";
        info.configFile = (folder / "ssh_config").string();
        // A folder with a space: every command line must quote the socket path.
        fs::create_directories(folder / "c s");
        info.controlSocketPath =
            SSHConnectionManager::uniqueSocketPath(folder / "c s", SSHConnectionManager::connectionKey(
                                                                                   info.host, info.user, info.port));
    }
    void TearDown() override {
        SSHConnectionManager::closeMaster(info);
        sshd.reset();
    }
    SubprocessResult startMaster() {
        std::vector<std::string> argv = {SSHCommandBuilder::sshProgram()};
        auto o = SSHCommandBuilder::connectionOptions(info);
        argv.insert(argv.end(), o.begin(), o.end());
        argv.insert(argv.end(), {"-o", "ControlMaster=yes", "-o", "ControlPersist=60", "-fN", "--",
                                 SSHCommandBuilder::destination(info)});
        return Subprocess::run(argv, std::chrono::seconds(20));
    }
    SubprocessResult throughShell(const std::string& remote) {
        auto line = SSHCommandBuilder::overControlSocket(info, remote).commandLine();
        return Subprocess::run({"/bin/sh", "-c", line}, std::chrono::seconds(20));
    }

    static inline fs::path root;
    static inline int count = 0;
    fs::path folder;
    std::unique_ptr<agent::testing::LoopbackSshd> sshd;
    SSHConnectionInfo info;
};

TEST_F(SSHConnectionsTest, NewHostKeyIsRecordedAndAChangedOneIsRefusedAndShown) {
    auto knownHosts = folder / "known_hosts";
    auto recorded = readText(knownHosts);
    std::ofstream(knownHosts, std::ios::trunc).close();

    // First sight of the host: the key is accepted and written down.
    EXPECT_EQ(SSHConnectionManager::diagnoseFailure(info, 20.0), std::nullopt);
    EXPECT_NE(readText(knownHosts).find(recorded.substr(recorded.find(' ') + 1, 40)), std::string::npos);

    // Another key recorded for the same host and port: the real one no longer matches.
    auto other = folder / "other_key";
    ASSERT_EQ(Subprocess::run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", other.string()},
                              std::chrono::seconds(20))
                  .exitStatus,
              0);
    auto otherPub = readText(other.string() + ".pub");
    std::ofstream(knownHosts, std::ios::trunc) << recorded.substr(0, recorded.find(' ')) << " "
                                               << otherPub.substr(0, otherPub.rfind(' ')) << "\n";
    EXPECT_EQ(SSHConnectionManager::diagnoseFailure(info, 20.0),
              "Host key verification failed for agenthost. Fix the entry in ~/.ssh/known_hosts.");
    auto pane = throughShell("echo should-not-run");
    EXPECT_NE(pane.exitStatus, 0);
    EXPECT_EQ(pane.standardOutput.find("should-not-run"), std::string::npos);
    EXPECT_NE(readText(OrvaneStorageIdentity::storageRoot() / "ssh-diagnostics.log").find("probe host=agenthost exit=255"),
              std::string::npos);
}

TEST_F(SSHConnectionsTest, OneMasterServesEveryCommandAndAKilledOneIsSeenAndReplaced) {
    ASSERT_LT(info.controlSocketPath.size(), 108u);
    auto master = startMaster();
    ASSERT_EQ(master.exitStatus, 0) << master.standardError;
    ASSERT_TRUE(SSHConnectionManager::isSocketAlive(info));

    // With the key withdrawn no new login succeeds, so what still runs goes through the master.
    fs::rename(folder / "authorized_keys", folder / "authorized_keys.off");
    for (int pane = 0; pane < 3; ++pane) {
        auto r = throughShell("echo pane-" + std::to_string(pane));
        EXPECT_EQ(r.standardOutput, "pane-" + std::to_string(pane) + "\n") << r.standardError;
    }
    EXPECT_EQ(SSHConnectionManager::diagnoseFailure(info, 20.0),
              "agenthost is reachable but the connection could not authenticate on its own. It needs the key or "
              "passphrase you enter in the terminal.");

    auto check = Subprocess::run({"/bin/sh", "-c",
                                  SSHCommand{{SSHCommandBuilder::sshProgram(), "-o",
                                              SSHCommandBuilder::controlPathOption(info.controlSocketPath), "-O", "check", "--",
                                              "agenthost"}}
                                      .commandLine()},
                                 std::chrono::seconds(10));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(check.standardError, m, std::regex("pid=([0-9]+)"))) << check.standardError;
    ::kill(std::stoi(m[1]), SIGKILL);
    for (int i = 0; i < 50 && ::kill(std::stoi(m[1]), 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(SSHConnectionManager::isSocketAlive(info));
    EXPECT_NE(throughShell("echo gone").exitStatus, 0);

    fs::rename(folder / "authorized_keys.off", folder / "authorized_keys");
    SSHConnectionManager::removeSocketIfPresent(info.controlSocketPath);
    ASSERT_EQ(startMaster().exitStatus, 0);
    EXPECT_TRUE(SSHConnectionManager::isSocketAlive(info));
    EXPECT_EQ(throughShell("echo back").standardOutput, "back\n");
}

} // namespace
