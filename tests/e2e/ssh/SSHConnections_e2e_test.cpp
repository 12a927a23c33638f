// Host keys, failure sentences and the shared control connection against a real sshd on loopback.
#include "LoopbackSshd.h"
#include "ipc/IPCTestSupport.h"
#include "ssh/SSHBookmarkStore.h"
#include "ssh/SSHHandler.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "ssh/RemoteAgentConnection.h"
#include "ssh/RemoteAgentInstaller.h"
#include "ssh/RemoteGitWorktreeService.h"
#include "projects/worktrees/WorktreeHub.h"
#include "ssh/SSHTabWorktrees.h"
#include "workspace/RemoteWorkspaceState.h"
#include "ssh/RemoteShellBootstrap.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/SSHConnectionManager.h"
#include "ssh/SSHReachabilityWatcher.h"
#include "ssh/SSHTabHooks.h"
#include "workspace/ProjectTab.h"
#include "platform/OrvaneNotificationCenter.h"
#include "ssh/Subprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives an empty text and no error, so a failed read shows up in the
// caller's comparison.
std::string readText(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own folder, sshd and control socket path below one root. The derived
// fixtures inherit the suite hooks and the helpers but set up their servers themselves.
class SSHConnectionsTest : public ::testing::Test {
protected:
    // The root is kept short, such as /tmp/ossh4321, because control sockets live below it and a
    // Unix socket path has little room. It is derived from the pid, so test processes running at
    // once do not share a folder. The derived suites run this again and get the same path.
    static void SetUpTestSuite() {
        root = fs::path("/tmp") / ("ossh" + std::to_string(::getpid()));
        fs::create_directories(root / "home");
        // The storage root follows HOME; it is read once, so HOME is set before anything asks.
        setenv("HOME", (root / "home").c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(root); }
    void SetUp() override {
        // The counter is never reset, so no two tests of the process share a folder, even across
        // the derived suites.
        folder = root / ("t" + std::to_string(++count));
        sshd = std::make_unique<agent::testing::LoopbackSshd>(folder.string(), std::map<std::string, std::string>{});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a test never runs
        // against a server that did not start.
        ASSERT_TRUE(sshd->ready()) << sshd->log();
        info.host = "agenthost";
        info.configFile = (folder / "ssh_config").string();
        // A folder with a space: every command line must quote the socket path.
        fs::create_directories(folder / "c s");
        info.controlSocketPath =
            SSHConnectionManager::uniqueSocketPath(folder / "c s", SSHConnectionManager::connectionKey(
                                                                                   info.host, info.user, info.port));
    }
    // The master is told to close while its server still runs; after that the server can go.
    void TearDown() override {
        SSHConnectionManager::closeMaster(info);
        sshd.reset();
    }
    // Logs in and leaves a master behind. -f puts ssh in the background once authentication is
    // done and -N runs no remote command, so the exit status is the result of the login.
    // ControlPersist=60 ends an idle master after a minute, and "--" keeps the destination from
    // being read as an option.
    SubprocessResult startMaster() {
        std::vector<std::string> argv = {SSHCommandBuilder::sshProgram()};
        auto o = SSHCommandBuilder::connectionOptions(info);
        argv.insert(argv.end(), o.begin(), o.end());
        argv.insert(argv.end(), {"-o", "ControlMaster=yes", "-o", "ControlPersist=60", "-fN", "--",
                                 SSHCommandBuilder::destination(info)});
        return Subprocess::run(argv, std::chrono::seconds(20));
    }
    // Passes the command as one line through /bin/sh and not as an argument list, so wrong quoting
    // of the socket path, with its space, would break the call.
    SubprocessResult throughShell(const std::string& remote) {
        auto line = SSHCommandBuilder::overControlSocket(info, remote).commandLine();
        return Subprocess::run({"/bin/sh", "-c", line}, std::chrono::seconds(20));
    }

    // Static and inline, so the three fixtures share one root and one counter.
    static inline fs::path root;
    static inline int count = 0;
    fs::path folder;
    std::unique_ptr<agent::testing::LoopbackSshd> sshd;
    SSHConnectionInfo info;
};

// Goes through both host key outcomes by rewriting the client's known_hosts file between probes.
TEST_F(SSHConnectionsTest, NewHostKeyIsRecordedAndAChangedOneIsRefusedAndShown) {
    auto knownHosts = folder / "known_hosts";
    // Saves the entry the test server came with; its host field and its key are both needed
    // further down.
    auto recorded = readText(knownHosts);
    std::ofstream(knownHosts, std::ios::trunc).close();

    // First sight of the host: the key is accepted and written down.
    EXPECT_EQ(SSHConnectionManager::diagnoseFailure(info, 20.0), std::nullopt);
    // Skips the host field and compares the next 40 characters, which hold the key type and the
    // start of the key. The host may be written differently in the new entry, but the key may not
    // differ.
    EXPECT_NE(readText(knownHosts).find(recorded.substr(recorded.find(' ') + 1, 40)), std::string::npos);

    // Another key recorded for the same host and port: the real one no longer matches.
    auto other = folder / "other_key";
    ASSERT_EQ(Subprocess::run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", other.string()},
                              std::chrono::seconds(20))
                  .exitStatus,
              0);
    auto otherPub = readText(other.string() + ".pub");
    // Joins the real host field to a foreign key. The cut at the last space drops the comment that
    // ssh-keygen adds: "ssh-ed25519 KEY name" becomes "ssh-ed25519 KEY".
    std::ofstream(knownHosts, std::ios::trunc) << recorded.substr(0, recorded.find(' ')) << " "
                                               << otherPub.substr(0, otherPub.rfind(' ')) << "\n";
    EXPECT_EQ(SSHConnectionManager::diagnoseFailure(info, 20.0),
              "Host key verification failed for agenthost. Fix the entry in ~/.ssh/known_hosts.");
    // The output is checked as well as the status: a failing status alone would not show that the
    // remote command never ran.
    auto pane = throughShell("echo should-not-run");
    EXPECT_NE(pane.exitStatus, 0);
    EXPECT_EQ(pane.standardOutput.find("should-not-run"), std::string::npos);
    // 255 is the status ssh uses for its own errors, as opposed to the status of a remote command.
    EXPECT_NE(readText(OrvaneStorageIdentity::storageRoot() / "ssh-diagnostics.log").find("probe host=agenthost exit=255"),
              std::string::npos);
}

// Withdrawing the key and killing the master by turns shows which calls depend on the master and
// which log in for themselves.
TEST_F(SSHConnectionsTest, OneMasterServesEveryCommandAndAKilledOneIsSeenAndReplaced) {
    // sockaddr_un holds 108 bytes on Linux, terminator included, so a longer path could not be
    // bound at all.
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
    // The probe reports an authentication failure although the master is up, which shows that it
    // logs in by itself and does not borrow the shared connection.
    EXPECT_EQ(SSHConnectionManager::diagnoseFailure(info, 20.0),
              "agenthost is reachable but the connection could not authenticate on its own. It needs the key or "
              "passphrase you enter in the terminal.");

    // ssh answers -O check on standard error with a text containing "pid=N"; that is the way to
    // the master's pid, since -f detached it from the process the test started.
    auto check = Subprocess::run({"/bin/sh", "-c",
                                  SSHCommand{{SSHCommandBuilder::sshProgram(), "-o",
                                              SSHCommandBuilder::controlPathOption(info.controlSocketPath), "-O", "check", "--",
                                              "agenthost"}}
                                      .commandLine()},
                                 std::chrono::seconds(10));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(check.standardError, m, std::regex("pid=([0-9]+)"))) << check.standardError;
    ::kill(std::stoi(m[1]), SIGKILL);
    // Signal 0 tests for existence without sending anything. waitpid would not do here, as the
    // master is not a child of the test. The wait is at most 50 x 100 ms, 5 seconds.
    for (int i = 0; i < 50 && ::kill(std::stoi(m[1]), 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A master ended by SIGKILL cannot remove its socket file, so the answer has to come from
    // asking the socket and not from the file being there.
    EXPECT_FALSE(SSHConnectionManager::isSocketAlive(info));
    EXPECT_NE(throughShell("echo gone").exitStatus, 0);

    // A new master needs a fresh login, so the key has to be back before it starts.
    fs::rename(folder / "authorized_keys.off", folder / "authorized_keys");
    // Clears the file the killed master left, since the next master binds the same path.
    SSHConnectionManager::removeSocketIfPresent(info.controlSocketPath);
    ASSERT_EQ(startMaster().exitStatus, 0);
    EXPECT_TRUE(SSHConnectionManager::isSocketAlive(info));
    EXPECT_EQ(throughShell("echo back").standardOutput, "back\n");
}

} // namespace

namespace {

// Adds a home folder for the remote side, so that what the installer puts on the host lands in a
// folder the test can inspect directly.
class RemoteAgentInstallTest : public SSHConnectionsTest {
protected:
    // Replaces the base SetUp without calling it, because the server must start with the remote
    // HOME in its session environment. It also leaves a master running, so tests can use
    // throughShell from the first line.
    void SetUp() override {
        // Uses count + 1 because the counter goes up two lines below: with count at 4 the pair is
        // r5 and t5.
        remoteHome = root / ("r" + std::to_string(count + 1));
        fs::create_directories(remoteHome);
        folder = root / ("t" + std::to_string(++count));
        // A derived fixture may have put variables into sessionEnvironment before this runs; HOME
        // is set afterwards, so it cannot be displaced by them.
        auto environment = sessionEnvironment;
        environment["HOME"] = remoteHome.string();
        sshd = std::make_unique<agent::testing::LoopbackSshd>(folder.string(), environment);
        ASSERT_TRUE(sshd->ready()) << sshd->log();
        info.host = "agenthost";
        info.configFile = (folder / "ssh_config").string();
        info.controlSocketPath = SSHConnectionManager::uniqueSocketPath(folder / "cs", "agenthost:22");
        ASSERT_EQ(startMaster().exitStatus, 0);
        // Points the installer at the folder of the agent built along with these tests.
        setenv("ORVANE_AGENT_BUILDS", fs::path(ORVANE_REMOTE_AGENT_BINARY).parent_path().c_str(), 1);
    }
    // Starts a harmless process to play a daemon. It is a child of the test, so it stays a zombie
    // until alive() or waitpid collects it. If exec fails, _exit leaves the child at once, without
    // running the test program's own exit handlers.
    pid_t sleeper() {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sleep", "sleep", "300", nullptr);
            ::_exit(127);
        }
        return pid;
    }
    // With WNOHANG the result is 0 while the child runs, its pid at the call that collects it and
    // -1 after that, so asking again stays false. A kill with signal 0 would still count a zombie
    // as alive.
    bool alive(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }
    fs::path remoteHome;
    std::map<std::string, std::string> sessionEnvironment;
};

// Takes the installer through its three outcomes in turn: installed, upToDate, upgraded.
TEST_F(RemoteAgentInstallTest, InstalledWhereThePathHasNoneThenUpgradedWhenOlder) {
    EXPECT_NE(throughShell("command -v orvane-remote-agent").exitStatus, 0); // not on the host's PATH
    auto first = RemoteAgentInstaller::ensureInstalled(info, "~/proj");
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(*first, RemoteAgentInstaller::Outcome::installed);
    // rfind with position 0 matches at the start alone, so 0 means that the output begins with
    // this version.
    EXPECT_EQ(throughShell("~/.orvane/bin/orvane-remote-agent version").standardOutput.rfind("orvane-remote-agent 0.6.0", 0),
              0u);
    // Same call, same host: the version found there now matches, so nothing is replaced.
    EXPECT_EQ(RemoteAgentInstaller::ensureInstalled(info, "~/proj"), RemoteAgentInstaller::Outcome::upToDate);

    // An older agent, with daemons of this project and of another one running.
    auto agent = remoteHome / ".orvane/bin/orvane-remote-agent";
    fs::remove(agent);
    // A small script that prints an older version is enough, since the installer learns the
    // version by running the program. The unnamed stream closes at the end of the statement,
    // before anything runs the file.
    std::ofstream(agent) << "#!/bin/sh\necho 'orvane-remote-agent 0.5.0 (protocol 1)'\n";
    fs::permissions(agent, fs::perms::owner_all);
    pid_t mine = sleeper(), other = sleeper();
    auto run = remoteHome / ".orvane/run";
    // The pid file is named after a digest of the project path as it was given, with "~"
    // unexpanded, so the text here must equal the one passed to ensureInstalled.
    std::ofstream(run / ("agent-" + SSHConnectionManager::digestHex("~/proj", 8) + ".pid")) << mine;
    std::ofstream(run / ("agent-" + SSHConnectionManager::digestHex("~/other", 8) + ".pid")) << other;

    EXPECT_EQ(RemoteAgentInstaller::ensureInstalled(info, "~/proj"), RemoteAgentInstaller::Outcome::upgraded);
    EXPECT_EQ(throughShell("~/.orvane/bin/orvane-remote-agent version").standardOutput.rfind("orvane-remote-agent 0.6.0", 0),
              0u);
    // The upgrade need not wait for the daemon to exit, so the test allows it up to 5 seconds.
    for (int i = 0; i < 50 && alive(mine); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(alive(mine));
    // An upgrade stops the daemon of its own project and leaves those of others running, even
    // though they share the program file.
    EXPECT_TRUE(alive(other));
    EXPECT_FALSE(fs::exists(run / ("agent-" + SSHConnectionManager::digestHex("~/proj", 8) + ".pid")));
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);

}

// Tells a real upload from a skipped one by the file's content and its modification time.
TEST_F(RemoteAgentInstallTest, ShellBootstrapInstalledReplacedWhenOlderAndKeptWhenCurrent) {
    auto installed = remoteHome / RemoteShellBootstrap::kRelativePath;
    ASSERT_FALSE(fs::exists(installed));
    ASSERT_TRUE(RemoteShellBootstrap::install(info));
    // Compares the whole text, so a cut-off or altered upload would show.
    EXPECT_EQ(readText(installed), RemoteShellBootstrap::script());
    EXPECT_EQ(throughShell(std::string(RemoteShellBootstrap::kRemotePath) + " version").standardOutput, "4\n");

    { std::ofstream(installed) << "#!/bin/sh\necho 3\n"; }
    ASSERT_TRUE(RemoteShellBootstrap::install(info));
    EXPECT_EQ(readText(installed), RemoteShellBootstrap::script());
    // Taken after the replacement; an equal time after the next install proves that the current
    // script was left alone.
    auto current = fs::last_write_time(installed);
    ASSERT_TRUE(RemoteShellBootstrap::install(info));
    EXPECT_EQ(fs::last_write_time(installed), current); // not uploaded again
    // No upload leftovers beside it.
    for (auto& e : fs::directory_iterator(installed.parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();

    // The connection's own install runs in the background once the master answers.
    fs::remove(installed);
    SSHConnectionManager manager;
    manager.ensureRemoteShellBootstrapInstalled(info);
    // The call above returns before the file exists, so the test polls for up to 10 seconds.
    for (int i = 0; i < 100 && !fs::exists(installed); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(fs::exists(installed));
}

// Needs no server: it checks the mapping from uname output to build names and the lookup of local
// builds.
TEST(RemoteAgentPlatforms, UnameNamesAndBuilds) {
    // The system name is lowered and two processor names are translated, x86_64 to amd64 and
    // aarch64 to arm64. Others pass through, as riscv64 does below, and the trailing newline of
    // the command is tolerated.
    EXPECT_EQ(RemoteAgentInstaller::platformFrom("Linux x86_64\n"), "linux-amd64");
    EXPECT_EQ(RemoteAgentInstaller::platformFrom("Linux aarch64"), "linux-arm64");
    EXPECT_EQ(RemoteAgentInstaller::platformFrom("FreeBSD riscv64"), "freebsd-riscv64");
    // Without a processor name there is no platform, and the answer is an empty text.
    EXPECT_EQ(RemoteAgentInstaller::platformFrom("Linux"), "");
    setenv("ORVANE_AGENT_BUILDS", fs::path(ORVANE_REMOTE_AGENT_BINARY).parent_path().c_str(), 1);
    EXPECT_TRUE(RemoteAgentInstaller::localAgentFor("linux-amd64"));
    EXPECT_FALSE(RemoteAgentInstaller::localAgentFor("freebsd-riscv64")); // "unsupported"
#ifdef ORVANE_ARM64_AGENT_BUILT
    // The arm64 build is a static program for that processor (ELF machine 183).
    auto arm = RemoteAgentInstaller::localAgentFor("linux-arm64");
    ASSERT_TRUE(arm);
    auto elf = readText(*arm);
    // A 64-bit ELF header is 64 bytes long, so the fixed offsets read below lie inside the file.
    ASSERT_GT(elf.size(), 64u);
    // Puts together a little-endian 16-bit value: the bytes b7 00 give 0xb7 + 0 = 183. The casts
    // through unsigned char stop bytes above 127 from becoming negative.
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(elf[at]) | static_cast<unsigned char>(elf[at + 1]) << 8); };
    EXPECT_EQ(u16(18), 183u);
    // No program interpreter: it needs no loader or libraries on the host.
    std::uint64_t phoff = 0;
    // The 8 bytes at offset 32 give the position of the program header table. memcpy avoids
    // reading through a misaligned pointer.
    std::memcpy(&phoff, elf.data() + 32, 8);
    // Offset 56 holds the number of program headers and offset 54 the size of one. With a table at
    // 64 and entries of 56 bytes, the types are read at 64, 120, 176 and so on.
    for (unsigned i = 0; i < u16(56); ++i)
        EXPECT_NE(u16(phoff + i * u16(54)), 3u) << "PT_INTERP";
#endif
}

} // namespace

namespace {

// Alternates between draining the main loop and a receive of up to 0.1 seconds. A blocking receive
// would deadlock with a handler waiting for the main queue on this same thread. After 300 rounds,
// about 30 seconds, it gives up with nullopt.
std::optional<JSONValue> receivePumping(orvane::testing::RawClient& client) {
    // Bookmark reads hop to the main queue: keep it turning while the answer is on its way.
    for (int i = 0; i < 300; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (auto r = client.receive(0.1)) return r;
    }
    return std::nullopt;
}

// Covers two kinds of dead socket: a leftover file that no process owns, and a master that dies
// while the manager is tracking it.
TEST_F(SSHConnectionsTest, StaleSocketsGoAndADeadMasterIsDroppedAndAnnounced) {
    // A socket file nobody listens on, as a crash leaves it, beside a live master's.
    ASSERT_EQ(startMaster().exitStatus, 0);
    auto stale = (folder / "c s" / "stale").string();
    // bind creates the file and close does not remove it, so what remains is a socket that refuses
    // connections.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field; the zeroed structure then supplies the
    // terminator.
    std::strncpy(addr.sun_path, stale.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    // A count of 1 means that the leftover went and the live master's socket in the same folder
    // was spared.
    EXPECT_EQ(SSHConnectionManager::removeStaleSockets(folder / "c s"), 1);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(SSHConnectionManager::isSocketAlive(info));

    // The health check forgets a master that died and says so on the main thread.
    SSHConnectionManager manager;
    // A short interval, so that the background check notices the kill well within the wait below.
    manager.setHealthInterval(std::chrono::milliseconds(300));
    ASSERT_TRUE(manager.establishHeadless(info));
    ASSERT_EQ(manager.activeConnections().size(), 1u);
    std::vector<JSONValue> told;
    // The observer writes into a local vector, so it is removed before the test leaves that scope.
    auto token = OrvaneNotificationCenter::shared().addObserver(
        SSHConnectionManager::kConnectionDroppedNotification, [&](const OrvaneNotification& n) { told.push_back(n.userInfo); });
    // Nothing is reported while the master lives, so the notice counted later can only follow from
    // the kill.
    EXPECT_TRUE(manager.checkAllConnections().empty());
    auto check = Subprocess::run({SSHCommandBuilder::sshProgram(), "-o",
                                  SSHCommandBuilder::controlPathOption(info.controlSocketPath), "-O", "check", "--",
                                  "agenthost"},
                                 std::chrono::seconds(10));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(check.standardError, m, std::regex("pid=([0-9]+)"))) << check.standardError;
    ::kill(std::stoi(m[1]), SIGKILL);
    // The notice is delivered by the main loop, so it has to be turned between the sleeps;
    // sleeping alone would wait in vain. The limit is 100 rounds, about 10 seconds.
    for (int i = 0; i < 100 && told.empty(); ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    OrvaneNotificationCenter::shared().removeObserver(token);
    // Exactly one: once the connection is forgotten, later checks must not announce it again.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["connectionKey"], "agenthost:22");
    EXPECT_EQ(told[0]["socketPath"], info.controlSocketPath);
    EXPECT_TRUE(manager.activeConnections().empty());
    EXPECT_FALSE(fs::exists(info.controlSocketPath));
}

// Drives the server over its real socket through one connection's life: list bookmarks, connect,
// status, disconnect.
TEST_F(SSHConnectionsTest, SocketMethodsConnectListAndRelease) {
    ::signal(SIGPIPE, SIG_IGN);
    auto& server = OrvaneIPCServer::shared();
    auto sockRoot = OrvaneStorageIdentity::storageRoot();
    // The paths and the "ssh" handler are set before start(), so the first client already finds
    // them.
    server.setStoragePaths(sockRoot, sockRoot / "orvane.sock");
    server.router().setHandler("ssh", std::make_shared<SSHHandler>());
    server.start();
    orvane::testing::RawClient client(sockRoot / "orvane.sock");
    ASSERT_TRUE(client.authenticate());

    SSHBookmark saved;
    saved.name = "Loopback";
    saved.host = "agenthost";
    SSHBookmarkStore::shared().put(saved);
    client.request(1, "ssh.bookmarks");
    auto listed = receivePumping(client);
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)["result"]["bookmarks"][0]["host"], "agenthost");

    // A host that begins with a dash would reach ssh as an option and could name a command to run.
    // It is refused with -32602, the JSON-RPC code for invalid parameters, before ssh is started.
    client.request(2, "ssh.connect", JSONValue{{"host", "-oProxyCommand=x"}});
    EXPECT_EQ((*receivePumping(client))["error"]["code"], -32602);

    // The client configuration comes through the test's ssh wrapper.
    auto wrapper = folder / "ssh";
    // Adds the test's configuration file in front of the arguments it was given and then becomes
    // ssh, so exit status and signals pass through unchanged.
    std::ofstream(wrapper) << "#!/bin/sh\nexec /usr/bin/ssh -F '" << *info.configFile << "' \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    setenv("ORVANE_SSH", wrapper.c_str(), 1);
    client.request(3, "ssh.connect", JSONValue{{"host", "agenthost"}});
    auto connected = receivePumping(client);
    ASSERT_TRUE(connected && connected->contains("result")) << (connected ? connected->dump() : "no answer");
    // The server chooses a socket path of its own, so the test takes the path from the answer and
    // puts it into a copy of info to question that master.
    std::string socketPath = (*connected)["result"]["socketPath"];
    SSHConnectionInfo viaSocket = info;
    viaSocket.controlSocketPath = socketPath;
    EXPECT_TRUE(SSHConnectionManager::isSocketAlive(viaSocket));

    client.request(4, "ssh.status");
    auto status = receivePumping(client);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["result"]["connections"][0]["connectionKey"], "agenthost:22");

    // The command-line tool sees the same connection.
    // The tool finds the token of the application's profile (the storage root's suffix).
    auto rootName = sockRoot.filename().string();
    // Drops the first 8 characters of the folder name. A name such as ".orvane-dev" gives "dev",
    // while ".orvane", with 7 characters, gives an empty profile.
    auto profile = rootName.size() > 8 ? rootName.substr(8) : std::string();
    auto cli = Subprocess::run({"/usr/bin/env", "ORVANE_PROFILE=" + profile, ORVANE_CLI_BINARY, "ssh", "status",
                                "--socket", (sockRoot / "orvane.sock").string()},
                               std::chrono::seconds(20));
    EXPECT_EQ(cli.exitStatus, 0) << cli.standardError;
    // The tool prints the key and the socket path separated by a tab; the path must be the one the
    // socket method returned.
    EXPECT_NE(cli.standardOutput.find("agenthost:22\t" + socketPath), std::string::npos) << cli.standardOutput;

    // A plain host is completed with port 22 before the lookup, as the key in the message shows.
    client.request(5, "ssh.disconnect", JSONValue{{"host", "nowhere"}});
    EXPECT_EQ((*receivePumping(client))["error"]["message"], "No active connection to nowhere:22");
    client.request(6, "ssh.disconnect", JSONValue{{"connection_key", "agenthost:22"}});
    EXPECT_EQ((*receivePumping(client))["result"]["disconnected"], "agenthost:22");
    // The master is told to exit off the main thread; a loaded machine takes a while.
    for (int i = 0; i < 200 && SSHConnectionManager::isSocketAlive(viaSocket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(SSHConnectionManager::isSocketAlive(viaSocket));
    // The environment is shared by all tests in the process, so later ones must not inherit this
    // wrapper.
    unsetenv("ORVANE_SSH");
    server.stop();
}

// Runs the main loop until the condition holds or the seconds pass.
bool pumpUntil(const std::function<bool()>& done, double seconds) {
    // The steady clock keeps the limit right when the system time is changed.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Asks once more after the deadline, in case the condition came true during the last sleep.
    // With a condition that is always false the function serves as a timed wait that keeps the
    // main loop turning.
    return done();
}

// Reads the port from the configuration written for this test's server; 0 means that no Port line
// was found.
int sshdPort(const fs::path& folder) {
    std::smatch m;
    auto text = readText(folder / "sshd_config");
    return std::regex_search(text, m, std::regex("Port ([0-9]+)")) ? std::stoi(m[1]) : 0;
}

// Takes the watcher through a host that stays up, one that goes away and one that returns,
// counting the calls of each registration.
TEST_F(SSHConnectionsTest, ReachabilityWatchWaitsForTheHostToAnswerAgainThenCallsOnce) {
    int port = sshdPort(folder);
    ASSERT_GT(port, 0);
    EXPECT_TRUE(SSHReachabilityWatcher::tcpProbe("127.0.0.1", port));
    // 70000 does not fit a 16-bit port. Cut down silently it would become 70000 - 65536 = 4464, so
    // the probe has to refuse it and not try another port.
    EXPECT_FALSE(SSHReachabilityWatcher::tcpProbe("127.0.0.1", 70000));
    // The .invalid domain is reserved and does not resolve, so this exercises the failed name
    // lookup.
    EXPECT_FALSE(SSHReachabilityWatcher::tcpProbe("no-such-host.invalid", 22, 1));

    // Polls every 0.3 seconds, so the one-second waits below span about three polls.
    SSHReachabilityWatcher watcher(0.3);
    EXPECT_FALSE(watcher.isWatching());
    // A host that never stops answering never calls back, but stays watched.
    int upCalls = 0;
    auto up = UUID::random();
    // The callback marks a return, not mere reachability: the host must have failed to answer
    // before an answer counts.
    watcher.watch(up, "127.0.0.1", std::nullopt, port, [&] { ++upCalls; });
    pumpUntil([] { return false; }, 1.0);
    EXPECT_EQ(upCalls, 0);
    EXPECT_EQ(watcher.targetCount(), 1u);
    EXPECT_TRUE(watcher.isWatching());
    watcher.stopWatching(up);
    EXPECT_EQ(watcher.targetCount(), 0u);
    EXPECT_FALSE(watcher.isWatching());

    // The host goes away: a replaced registration and a stopped one are never called back.
    sshd.reset();
    ASSERT_FALSE(SSHReachabilityWatcher::tcpProbe("127.0.0.1", port));
    int replaced = 0, stopped = 0, back = 0;
    std::thread::id backThread;
    auto tab = UUID::random(), other = UUID::random();
    // The same id is registered twice, and the second registration has to take the place of the
    // first, callback included.
    watcher.watch(tab, "127.0.0.1", std::nullopt, port, [&] { ++replaced; });
    watcher.watch(tab, "127.0.0.1", std::nullopt, port, [&] {
        ++back;
        backThread = std::this_thread::get_id();
    });
    watcher.watch(other, "127.0.0.1", std::nullopt, port, [&] { ++stopped; });
    pumpUntil([] { return false; }, 1.0);
    // Stopped while the host is still down, so its callback must stay silent when the host
    // returns.
    watcher.stopWatching(other);
    EXPECT_EQ(back, 0);

    // sshd comes back on the same port: the next poll finds it.
    auto restarted = Subprocess::run({"/usr/sbin/sshd", "-f", (folder / "sshd_config").string()}, std::chrono::seconds(10));
    ASSERT_EQ(restarted.exitStatus, 0) << restarted.standardError;
    EXPECT_TRUE(pumpUntil([&] { return back > 0; }, 10.0));
    // Another second of polls would bring out a second callback, before the count is checked
    // below.
    pumpUntil([] { return false; }, 1.0);
    // This server was started outside the fixture, which will not stop it; its pid file is the way
    // to end it. That happens ahead of the checks below.
    if (auto pid = readText(folder / "sshd.pid"); !pid.empty()) ::kill(std::stoi(pid), SIGTERM);
    EXPECT_EQ(back, 1);
    // The callback must run on the thread that turns the main loop, so it may touch the interface.
    EXPECT_EQ(backThread, std::this_thread::get_id());
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(stopped, 0);
    // A target is dropped once it has been called back, and with no targets left the watcher is no
    // longer watching.
    EXPECT_EQ(watcher.targetCount(), 0u);
    EXPECT_FALSE(watcher.isWatching());
    auto log = readText(OrvaneStorageIdentity::storageRoot() / "ssh-diagnostics.log");
    EXPECT_NE(log.find("reachability host=127.0.0.1 answered again (poll), reconnecting"), std::string::npos) << log;
}

// Three tabs differ in one respect each: a live socket, a missing socket on the same host, and
// another host.
TEST_F(SSHConnectionsTest, ADroppedConnectionFailsOnlyTheTabsWhoseControlSocketIsGone) {
    ASSERT_EQ(startMaster().exitStatus, 0);
    // Makes a tab that is still installing its agent, the state in which losing the connection has
    // to end the wait. The connection is taken by value, so each tab has its own copy.
    auto tabOn = [](SSHConnectionInfo c) {
        auto tab = ProjectTab::make(TabKind::project);
        tab->sshConnection = c;
        tab->remoteWorkspaceState = RemoteWorkspaceState::bootstrapping(RemoteWorkspaceBootstrapPhase::installing);
        return tab;
    };
    auto live = tabOn(info);
    auto gone = info;
    // Same host, so the same connection key, but a socket path at which no master was ever
    // started.
    gone.controlSocketPath = (folder / "c s" / "gone").string();
    auto dead = tabOn(gone);
    auto elsewhere = gone;
    elsewhere.host = "otherhost";
    auto other = tabOn(elsewhere);
    // Selection goes by key alone and so takes both tabs on agenthost, the live one included; the
    // socket is looked at in the next step.
    EXPECT_EQ(SSHTabHooks::tabsAffectedByDrop({live, dead, other}, "agenthost:22").size(), 2u);

    SSHTabHooks::handleConnectionDropped({live, dead, other}, "agenthost:22");
    using Case = RemoteWorkspaceState::Case;
    ASSERT_TRUE(pumpUntil([&] { return !dead->remoteWorkspaceState.is(Case::bootstrappingAgent); }, 15.0));
    EXPECT_TRUE(dead->remoteWorkspaceState.is(Case::terminalOnly));
    EXPECT_EQ(dead->remoteWorkspaceState.text, "SSH connection lost during bootstrap");
    // Allows time for a late, wrong change to the other tabs to appear before they are checked.
    pumpUntil([] { return false; }, 0.5);
    EXPECT_TRUE(live->remoteWorkspaceState.is(Case::bootstrappingAgent)); // its master still answers
    EXPECT_TRUE(other->remoteWorkspaceState.is(Case::bootstrappingAgent));
}

} // namespace

namespace {

// The agent the application installs, started through the master, over the real sshd.
class RemoteAgentClientTest : public RemoteAgentInstallTest {
protected:
    void SetUp() override {
        // Daemons left by a test leave soon after their last client.
        sessionEnvironment = {{"ORVANE_AGENT_IDLE_SECONDS", "3"}};
        // The base SetUp hands sessionEnvironment to the server, so the variable above has to be
        // in it first.
        RemoteAgentInstallTest::SetUp();
        // A failed ASSERT in the base returns from the base function alone; without this check the
        // setup would go on without a server or master.
        if (HasFatalFailure()) return;
        // Clears a value inherited from whoever runs the tests, so it cannot influence which agent
        // is used.
        unsetenv("ORVANE_REMOTE_AGENT");

        project = remoteHome / "proj";
        fs::create_directories(project / "src");
        std::ofstream(project / "README.md") << "hello from the host\n";
        std::ofstream(project / "src" / "main.c") << "int main(){}\n";
        std::ofstream(project / "b.txt") << "b";
        std::ofstream(project / "A.txt") << "a";
        // Keeps .env out of the commit below. The project then has a tracked file, README.md, and
        // an untracked one, .env, which the setup entries need.
        std::ofstream(project / ".gitignore") << ".env\n";
        std::ofstream(project / ".env") << "SECRET=1\n";
        // Passes an identity on the command line, so the commit works on a machine without a git
        // configuration, and returns the exit status for the ASSERTs.
        auto git = [&](std::vector<std::string> words) {
            std::vector<std::string> argv = {"git", "-C", project.string(), "-c", "user.name=t", "-c",
                                             "user.email=t@example.invalid"};
            argv.insert(argv.end(), words.begin(), words.end());
            return Subprocess::run(argv, std::chrono::seconds(30)).exitStatus;
        };
        ASSERT_EQ(git({"init", "-q", "-b", "main"}), 0);
        ASSERT_EQ(git({"config", "user.name", "t"}), 0); // the host's git commits as someone
        ASSERT_EQ(git({"config", "user.email", "t@example.invalid"}), 0);
        ASSERT_EQ(git({"add", "-A"}), 0);
        ASSERT_EQ(git({"commit", "-q", "-m", "first"}), 0);
    }

    using Connected = std::expected<std::shared_ptr<RemoteAgentConnection>, RemoteAgentError>;
    // Turns the asynchronous bootstrap into a call that waits. The outer optional is empty when no
    // answer came within 90 seconds; the inner result holds either the connection or the error.
    // Pass null for phases when they do not matter.
    std::optional<Connected> connect(RemoteAgentBootstrap::Mode mode, std::vector<RemoteWorkspaceBootstrapPhase>* phases) {
        std::optional<Connected> result;
        RemoteAgentBootstrap bootstrap(info, "~/proj");
        bootstrap.connect(
            mode, [phases](RemoteWorkspaceBootstrapPhase p) { if (phases) phases->push_back(p); },
            [&](Connected r) { result = std::move(r); });
        pumpUntil([&] { return result.has_value(); }, 90);
        return result;
    }
    // Asks the daemon to end and then drops the connection. teardown alone would leave the daemon
    // running, as the reconnect test relies on.
    static void shutdownDaemon(const std::shared_ptr<RemoteAgentConnection>& agent) {
        agent->requestSync("shutdown", std::nullopt, 5, 6);
        agent->teardown();
    }
    fs::path project;
};

// Keeps the order of the entries, so comparing the result also checks the sorting.
std::vector<std::string> names(const std::vector<RemoteWorktreeSnapshot::Entry>& entries) {
    std::vector<std::string> out;
    for (auto& e : entries)
        out.push_back(e.name);
    return out;
}

// Follows one connection from installation to the loss of its program; later sections depend on
// the daemon and files left by earlier ones.
TEST_F(RemoteAgentClientTest, StartsThroughTheMasterThenServesSnapshotsFilesAndReconnects) {
    std::vector<RemoteWorkspaceBootstrapPhase> phases;
    auto first = connect(RemoteAgentBootstrap::Mode::full, &phases);
    ASSERT_TRUE(first && *first) << (first ? first->error().localizedDescription() : "no answer");
    auto agent = **first;
    using P = RemoteWorkspaceBootstrapPhase;
    // The three phases must arrive in this order and once each, since this host starts without an
    // agent.
    EXPECT_EQ(phases, (std::vector<P>{P::detecting, P::installing, P::starting}));
    EXPECT_TRUE(fs::exists(remoteHome / ".orvane/bin/orvane-remote-agent")); // installed on the way
    // The agent reports the resolved path, so the expected side is resolved too, in case a part of
    // it is a symbolic link.
    EXPECT_EQ(fs::path(agent->workspacePath), fs::canonical(project));
    EXPECT_FALSE(agent->workspaceID.empty());
    EXPECT_TRUE(agent->hasCapability("git_worktree"));
    EXPECT_FALSE(agent->hasCapability("watch_mode")); // a text, not true

    // The first snapshot is stored: folders first, then names without regard to case.
    auto& snap = agent->worktreeSnapshot();
    EXPECT_EQ(snap.rootPath(), agent->workspacePath);
    auto top = names(snap.children());
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top.front(), "src");
    auto a = std::ranges::find(top, "A.txt"), b = std::ranges::find(top, "b.txt");
    ASSERT_NE(a, top.end());
    EXPECT_LT(a, b);
    EXPECT_NE(std::ranges::find(top, ".env"), top.end()); // hidden entries are asked for
    EXPECT_EQ(names(snap.children("src")), std::vector<std::string>{"main.c"});
    EXPECT_TRUE(snap.isKnownDirectory("src"));

    // A change on the host arrives as a pushed snapshot on the main thread.
    std::vector<std::string> pushed;
    agent->onSnapshotUpdated = [&](const std::vector<JSONValue>& entries, std::int64_t) {
        for (auto& e : entries)
            pushed.push_back(e.value("path", ""));
    };
    std::ofstream(project / "src" / "added.c") << "x";
    // The host has to notice the change and push it, so the loop is turned for up to 30 seconds
    // until the new path turns up.
    EXPECT_TRUE(pumpUntil([&] { return std::ranges::find(pushed, "src/added.c") != pushed.end(); }, 30));
    // The stored snapshot has taken in the change as well, with the new file at its sorted place
    // before main.c.
    EXPECT_EQ(names(snap.children("src")), (std::vector<std::string>{"added.c", "main.c"}));

    // Typed calls: a file, a listing, and the agent's own error words.
    std::optional<RemoteAgentConnection::Result<RemoteAgentConnection::FileContent>> read;
    // The callback sets the optional from the main loop, so an empty one after the wait means no
    // answer and not a failed read.
    agent->readFile(agent->workspaceID, "README.md", 0, [&](auto r) { read = r; });
    ASSERT_TRUE(pumpUntil([&] { return read.has_value(); }, 10));
    ASSERT_TRUE(*read);
    EXPECT_EQ((*read)->content, "hello from the host\n");
    EXPECT_EQ((*read)->encoding, "utf8");
    auto missing = agent->requestSync("read_file", JSONValue{{"workspace_id", agent->workspaceID}, {"path", "nope"}}, 10, 12);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Remote agent error: ")) << missing.error();
    auto unknown = agent->requestSync("no_such_method", std::nullopt, 10, 12);
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().starts_with("Remote agent error: ")) << unknown.error();
    std::optional<bool> pinged;
    agent->ping([&](bool ok) { pinged = ok; });
    ASSERT_TRUE(pumpUntil([&] { return pinged.has_value(); }, 10));
    EXPECT_TRUE(*pinged);

    // Ending the connection: once, pending and later calls fail as disconnected.
    int ended = 0;
    agent->onDisconnected = [&] { ++ended; };
    // Called twice on purpose: the second call must be harmless and must not announce the end
    // again.
    agent->teardown();
    agent->teardown();
    EXPECT_FALSE(agent->isConnected());
    auto after = agent->requestSync("ping", std::nullopt, 10, 12);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "Remote agent disconnected");
    pumpUntil([&] { return ended > 0; }, 5);
    // The first wait ends at the first call; this one leaves room for a second, which the count
    // below would reveal.
    pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(ended, 1);

    // A fast reconnect reuses the daemon's snapshot and never installs.
    std::vector<RemoteWorkspaceBootstrapPhase> none;
    auto again = connect(RemoteAgentBootstrap::Mode::reconnectOnly, &none);
    ASSERT_TRUE(again && *again) << (again ? again->error().localizedDescription() : "no answer");
    // No phase is reported, so nothing was detected or installed: the daemon from the first
    // connection was still there.
    EXPECT_TRUE(none.empty());
    EXPECT_GT((**again)->worktreeSnapshot().entryCount(), 3u);
    EXPECT_EQ((**again)->workspacePath, agent->workspacePath);

    // The daemon's program gone: the proxy ends at once and says so.
    shutdownDaemon(**again);
    // The daemon was shut down just before, so neither a running one nor a program to start is
    // left for the next connection.
    fs::rename(remoteHome / ".orvane/bin/orvane-remote-agent", remoteHome / "agent.off");
    auto broken = connect(RemoteAgentBootstrap::Mode::reconnectOnly, nullptr);
    ASSERT_TRUE(broken);
    ASSERT_FALSE(*broken);
    EXPECT_TRUE(broken->error().localizedDescription().starts_with(
        "Remote agent bootstrap failed: SSH proxy exited immediately: "))
        << broken->error().localizedDescription();
    fs::rename(remoteHome / "agent.off", remoteHome / ".orvane/bin/orvane-remote-agent");
}

// Runs the worktree service, the tab-level calls and the hub in turn against one repository on the
// host.
TEST_F(RemoteAgentClientTest, WorktreesAreMadeLinkedAndRemovedOnTheHost) {
    auto connected = connect(RemoteAgentBootstrap::Mode::full, nullptr);
    ASSERT_TRUE(connected && *connected) << (connected ? connected->error().localizedDescription() : "no answer");
    auto agent = **connected;
    // Hides the fixture's static root of the same name for the rest of this test; this one is the
    // folder in which worktrees may be made.
    auto root = (remoteHome / "wt").string();
    fs::create_directories(root);
    RemoteGitWorktreeService service(agent, agent->workspaceID, root);
    // The service is bound to one workspace, so it answers with that workspace's path whatever
    // path it is asked about.
    EXPECT_EQ(*service.repoRoot("/elsewhere"), agent->workspacePath);

    std::string path = root + "/feature";
    auto made = service.create("", path, "feature", std::nullopt, false);
    ASSERT_TRUE(made) << made.error().description();
    EXPECT_EQ(made->branch, "feature");
    EXPECT_TRUE(fs::exists(fs::path(made->path) / "README.md"));
    auto listed = service.list("");
    ASSERT_TRUE(listed) << listed.error().description();
    // The main checkout counts as the first entry and the new worktree as the second.
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[1].branch, "feature");

    // Refused before the agent is asked, and by the agent itself.
    using K = GitWorktreeError::Kind;
    // A branch can be checked out in one worktree at a time, and "feature" already is.
    EXPECT_EQ(service.create("", root + "/again", "feature", std::nullopt, true).error().kind, K::branchCheckedOutElsewhere);
    // git forbids branch names that end in ".lock".
    EXPECT_EQ(service.create("", root + "/bad", "bad.lock", std::nullopt, false).error().kind, K::invalidBranchName);
    // The path lies beside the allowed root and not below it; the refusal must also leave no
    // folder behind.
    auto outside = service.create("", (remoteHome / "outside").string(), "other", std::nullopt, false);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().kind, K::gitFailed);
    EXPECT_FALSE(fs::exists(remoteHome / "outside"));

    // The project's setup entries, as the host's git sees them.
    using O = SetupApplyResult::Outcome;
    ProjectSetupHook hook;
    // One entry for each outcome: a good link, a copy, a tracked file, a missing source, a path
    // outside the project and an entry that is switched off.
    hook.entries = {{".env", SetupEntryMode::symlink, true},
                    {".env", SetupEntryMode::copy, true},
                    {"README.md", SetupEntryMode::symlink, true},
                    {"nothing-here", SetupEntryMode::symlink, true},
                    {"/etc/hosts", SetupEntryMode::symlink, true},
                    {"off", SetupEntryMode::symlink, false}};
    auto applied = service.applySetup("", made->path, hook);
    std::vector<O> outcomes;
    for (auto& r : applied)
        outcomes.push_back(r.outcome);
    // Six entries give five outcomes, because the disabled one is passed over without a result.
    EXPECT_EQ(outcomes, (std::vector<O>{O::linked, O::failed, O::refusedTracked, O::skippedSourceMissing,
                                        O::refusedOutsideRoot}));
    EXPECT_EQ(applied[1].message, RemoteGitWorktreeService::kCopyUnavailable);
    EXPECT_TRUE(fs::is_symlink(fs::path(made->path) / ".env"));
    // The link from the first run is still there, so a second run must skip it and not replace it.
    EXPECT_EQ(service.applySetup("", made->path, hook)[0].outcome, O::skippedDestinationExists);

    // The worktree exists, but not below the one managed root passed here, so it is refused and
    // its folder stays.
    EXPECT_EQ(service.remove("", path, true, {(remoteHome / "managed").string()}).error().kind, K::outsideManagedRoot);
    EXPECT_TRUE(fs::exists(path));
    auto removed = service.remove("", path, true, {root});
    EXPECT_TRUE(removed) << removed.error().description();
    EXPECT_FALSE(fs::exists(path));

    // What the socket's worktree methods answer for a tab on this host.
    auto added = SSHTabWorktrees::add(SSHTabWorktrees::contextFor(agent, info), "two", std::string("main"));
    ASSERT_TRUE(added) << added.error();
    std::string twoPath = (*added)["path"];
    EXPECT_TRUE(twoPath.starts_with((remoteHome / ".orvane-worktrees").string() + "/proj-")) << twoPath;
    EXPECT_TRUE(fs::exists(fs::path(twoPath) / "README.md"));
    auto rows = SSHTabWorktrees::list(SSHTabWorktrees::contextFor(agent, info));
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ((*rows)["host"], "agenthost");
    ASSERT_EQ((*rows)["worktrees"].size(), 2u);
    EXPECT_EQ((*rows)["worktrees"][1]["branch"], "two");
    // Managed means lying in the folder where this code makes its worktrees; the project's own
    // checkout does not.
    EXPECT_EQ((*rows)["worktrees"][1]["managed"], true);
    EXPECT_EQ((*rows)["worktrees"][0]["managed"], false);
    // The worktree sheet's hub removes it: the host's expanded folder lies in the "~" root it made.
    auto onHost = SSHTabWorktrees::contextFor(agent, info);
    auto listing = WorktreeHub::load(onHost);
    ASSERT_TRUE(listing) << listing.error().description();
    ASSERT_EQ(listing->rows.size(), 2u);
    EXPECT_TRUE(listing->rows[0].isMain);
    EXPECT_TRUE(listing->rows[1].isManaged);
    auto gone = WorktreeHub::remove(onHost, twoPath);
    ASSERT_TRUE(gone) << gone.error().description();
    EXPECT_FALSE(fs::exists(twoPath));
    // A branch that exists is checked out, not made again.
    auto again = SSHTabWorktrees::add(SSHTabWorktrees::contextFor(agent, info), "two", std::nullopt);
    EXPECT_TRUE(again) << again.error();

    // Branches and a commit on the host, through the typed calls.
    std::optional<RemoteAgentConnection::Result<RemoteAgentConnection::Branches>> branches;
    agent->gitBranchList(agent->workspaceID, [&](auto r) { branches = r; });
    ASSERT_TRUE(pumpUntil([&] { return branches.has_value(); }, 30));
    ASSERT_TRUE(*branches) << branches->error();
    // Removing a worktree leaves its branch, so "feature" is still listed, and "two" was there to
    // be checked out again.
    EXPECT_EQ((*branches)->local, (std::vector<std::string>{"feature", "main", "two"}));
    std::ofstream(project / "new.txt") << "new";
    std::optional<RemoteAgentConnection::Result<std::string>> committed;
    // The apostrophe would break the command if the message went through a shell unquoted. new.txt
    // was never staged by hand, so its place in the commit shows that the call staged it.
    agent->gitCommit(agent->workspaceID, "it's new", true, [&](auto r) { committed = r; });
    ASSERT_TRUE(pumpUntil([&] { return committed.has_value(); }, 60));
    ASSERT_TRUE(*committed) << committed->error();
    auto log = Subprocess::run({"git", "-C", project.string(), "log", "-1", "--format=%s", "--name-only"},
                               std::chrono::seconds(20));
    // The format prints the subject, an empty line and the changed files; one name means that
    // nothing else slipped into the commit.
    EXPECT_EQ(log.standardOutput, "it's new\n\nnew.txt\n");
    std::optional<RemoteAgentConnection::Result<std::string>> pushed;
    agent->gitPush(agent->workspaceID, "nowhere", "main", false, [&](auto r) { pushed = r; });
    ASSERT_TRUE(pumpUntil([&] { return pushed.has_value(); }, 60));
    ASSERT_FALSE(*pushed); // no such remote: git's refusal comes back as the agent's error
    EXPECT_TRUE(pushed->error().starts_with("Remote agent error: ")) << pushed->error();
    shutdownDaemon(agent);

    // With the agent gone every call says so instead of waiting out its time.
    auto lost = service.list("");
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().description(), "Remote agent disconnected");
}

} // namespace

namespace {

// Runs the same pane command against a host without the script, with the real one and with a
// marked one, so the output tells which path was taken.
TEST_F(RemoteAgentInstallTest, PanesJoiningTheMasterRunTheInstalledScriptElseTheSameStepsInline) {
    // The folder has an apostrophe and spaces, and the variable below has both too, because these
    // values pass through a local argument list and a remote shell.
    auto folderOnHost = remoteHome / "it's a dir";
    fs::create_directories(folderOnHost);
    SSHEnvironment env = {{"ORVANE", "1"}, {"ORVANE_PANE_ID", "a'b c"}};
    auto pane = SSHCommandBuilder::sshFull(info, false, folderOnHost.string(), env);
    // Captures pane by reference, so a later assignment to pane changes what the next run()
    // starts.
    auto run = [&] {
        // The pane's shell reads what a person would type.
        return Subprocess::run(pane.argv, std::chrono::seconds(20), std::nullopt,
                               std::string("printf '%s|%s|%s\\n' \"$PWD\" \"$ORVANE\" \"$ORVANE_PANE_ID\"; exit\n"))
            .standardOutput;
    };
    // No script on the host: the steps run inline.
    EXPECT_EQ(run(), folderOnHost.string() + "|1|a'b c\n");

    // The installed script gets the folder and the environment, and replaces the shell.
    ASSERT_TRUE(RemoteShellBootstrap::install(info));
    EXPECT_EQ(run(), folderOnHost.string() + "|1|a'b c\n");
    auto script = remoteHome / RemoteShellBootstrap::kRelativePath;
    fs::remove(script);
    // Prints the arguments it was called with in place of opening a shell, which makes the
    // hand-over visible.
    std::ofstream(script) << "#!/bin/sh\nprintf 'script %s|%s\\n' \"$*\" \"$ORVANE_PANE_ID\"\n";
    fs::permissions(script, fs::perms::owner_all);
    // The printf typed on standard input leaves no trace here: the script took the shell's place,
    // so nothing was left to read that line.
    EXPECT_EQ(run(), "script login --dir " + folderOnHost.string() + "|a'b c\n");
    pane = SSHCommandBuilder::tmuxAttachLaunchCommand(info, "it's main", env);
    EXPECT_EQ(run(), "script tmux-attach --session it's main|a'b c\n");

    // The first pane never relies on the script.
    info.remoteDirectory = folderOnHost.string();
    // The marked script is still installed, yet the output comes from the inline steps, which
    // shows that this command passes it by.
    pane = SSHCommandBuilder::sshInitialConnect(info, env);
    EXPECT_EQ(run(), folderOnHost.string() + "|1|a'b c\n");
}

} // namespace
