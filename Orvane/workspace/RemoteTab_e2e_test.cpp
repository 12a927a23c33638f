// An SSH tab against a real sshd on loopback with throw-away keys: the pane's ssh becomes
// the control master, the remote agent is bootstrapped through it, attachments and the
// GitHub probe travel over it, and a dropped master is reconnected.
#include "AtomicFileWriter.h"
#include "platform/MainLoopTestHelper.h"
#include "ssh/RemoteAgentConnection.h"
#include "ssh/SSHConnectionManager.h"
#include "ssh/Subprocess.h"
#include "terminal/GhosttyApp.h"
#include "terminal/GhosttySession.h"
#include "terminal/GhosttySurfaceView.h"
#include "workspace/ProjectTab.h"
#include "workspace/SSHAttachmentStaging.h"
#include "workspace/TerminalPane.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Children started by spawn get the test's own
// environment through it, including the HOME that SetUp replaces.
extern char** environ;

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// Starts argv[0] with its output going to logFile and returns at once; the caller must later pass
// the pid to stopProcess. The path is taken as it stands, because posix_spawn does not search
// PATH. A negative stdinFD gives the child /dev/null as its input.
pid_t spawn(const std::vector<std::string>& argv, int stdinFD, const std::string& logFile) {
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    if (stdinFD >= 0)
        posix_spawn_file_actions_adddup2(&a, stdinFD, 0);
    else
        posix_spawn_file_actions_addopen(&a, 0, "/dev/null", O_RDONLY, 0);
    // Output and errors are opened separately, so both need O_APPEND: each write then goes to the
    // end of the file instead of over the other's text.
    posix_spawn_file_actions_addopen(&a, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&a, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the posix_spawn call. The null entry ends the
    // list, as exec requires.
    for (auto& s : argv)
        args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, args[0], &a, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&a);
    return pid;
}

// Waits for the child after SIGTERM so that no zombie is left. The guard matters because kill with
// 0 or -1 would signal a whole group of processes; setting pid to -1 makes a second call do
// nothing.
void stopProcess(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// A pane whose start runs its launch command as the terminal view would, with a pipe as
// the keyboard so the remote login shell waits.
class ProcessPane : public TerminalPane {
public:
    using TerminalPane::TerminalPane;
    ~ProcessPane() override { end(); }
    // The child gets the read end as its standard input, where dup2 drops the close-on-exec flag.
    // The write end keeps the flag, so later children do not inherit it, and it stays open in this
    // process because closing it would give the remote shell an end of file and end the session.
    void startNow() {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        keyboard = fds[1];
        pid = spawn(launchArguments, fds[0], log);
        ::close(fds[0]);
        // The base class flags are set by hand, since no real terminal view reports the start
        // here.
        started_ = true;
        childExited_ = false;
    }
    // May be called any number of times, as the destructor, stop, restart and TearDown may all
    // reach it; both handles go back to -1 after use.
    void end() {
        stopProcess(pid);
        if (keyboard >= 0) ::close(keyboard);
        keyboard = -1;
    }
    void stop() override {
        end();
        TerminalPane::stop();
    }
    // The old ssh has to end before startNow, which overwrites pid and keyboard and would
    // otherwise lose track of the running process.
    void restart(const std::string& folder) override {
        end();
        TerminalPane::restart(folder);
        startNow();
    }
    // A running child stands in for the surface, so the tab sees a live terminal exactly while pid
    // is set.
    bool hasSurface() const override { return pid > 0; }
    // Ends only the ssh process. The keyboard and the started_ and childExited_ flags are left
    // alone, so the tab has to discover the loss itself.
    void killMaster() { stopProcess(pid); }
    pid_t pid = -1;
    int keyboard = -1;
    std::string log;
};

// Binds to port 0 on loopback, which makes the kernel pick an unused port, then reads the choice
// back with getsockname. The socket is closed before returning so that sshd can bind the same
// port.
int freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    int port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

class RemoteTabE2E : public ::testing::Test {
protected:
    // Builds a private world under one folder: keys, both configurations, a local and a remote
    // home and the project. It then starts sshd and returns only after a real login has worked.
    void SetUp() override {
        if (!fs::exists("/usr/sbin/sshd")) GTEST_SKIP() << "no sshd";
        // The folder name is kept short because the control socket lies in it, and a Unix socket
        // path may hold only about a hundred bytes.
        dir = fs::path("/tmp") / ("ov-" + UUID::random().uuidString().substr(0, 8));
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "remote-home");
        // The apostrophe and the space make every remote command that handles this path depend on
        // correct shell quoting.
        project = dir / "it's project";
        fs::create_directories(project);
        setenv("HOME", (dir / "home").c_str(), 1);
        user = ::getpwuid(::getuid())->pw_name;
        for (auto key : {"host", "user"}) {
            auto r =
                Subprocess::run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (dir / key).string()},
                                std::chrono::seconds(30));
            ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        }
        // The public half of the user key becomes the only key the server accepts.
        fs::copy_file(dir / "user.pub", dir / "authorized_keys");
        port = freePort();
        // StrictModes is off because sshd would otherwise reject a key file lying below the
        // world-writable /tmp. SetEnv gives remote shells a home apart from the local one,
        // although both sides run on the same machine.
        std::ofstream(dir / "sshd_config")
            << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << (dir / "host").string()
            << "\nAuthorizedKeysFile " << (dir / "authorized_keys").string()
            << "\nUsePAM no\nStrictModes no\nPasswordAuthentication no\n"
               "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
               "PermitRootLogin yes\nPidFile "
            << (dir / "sshd.pid").string() << "\nSetEnv HOME=" << (dir / "remote-home").string()
            // The agent daemons the test starts leave soon after their last client.
            << " ORVANE_AGENT_IDLE_SECONDS=3\n";
        // Known hosts go to a file in the test folder, and the throw-away host key is accepted
        // without a question.
        std::ofstream(dir / "ssh_config")
            << "Host e2e-host\n  HostName 127.0.0.1\n  Port " << port << "\n  User " << user
            << "\n  IdentityFile " << (dir / "user").string()
            << "\n  IdentitiesOnly yes\n  UserKnownHostsFile " << (dir / "known_hosts").string()
            << "\n  StrictHostKeyChecking no\n  LogLevel ERROR\n";
        // When started by root, sshd needs its privilege separation folder to exist.
        if (::getuid() == 0) fs::create_directories("/run/sshd");
        // With -D sshd stays in the foreground, so the stored pid is the server itself and
        // TearDown can stop it; -e sends its messages to sshd.log.
        sshd = spawn({"/usr/sbin/sshd", "-D", "-e", "-f", (dir / "sshd_config").string()}, -1,
                     (dir / "sshd.log").string());
        ASSERT_GT(sshd, 0);
        bool up = false;
        // Each try is a full login, and BatchMode turns any prompt into a failure. With 150 tries
        // and 200 ms between them, the server has at least 30 seconds to come up.
        for (int i = 0; i < 150 && !up; ++i) {
            auto r = Subprocess::run({"/usr/bin/ssh", "-F", (dir / "ssh_config").string(), "-o",
                                      "BatchMode=yes", "e2e-host", "true"},
                                     std::chrono::seconds(10));
            up = r.exitStatus == 0;
            if (!up) usleep(200000);
        }
        ASSERT_TRUE(up) << "sshd did not come up";
        setenv("ORVANE_REMOTE_AGENT", ORVANE_REMOTE_AGENT_PATH, 1);
        // The fixture keeps every pane it makes, so TearDown can end their processes even when a
        // test stops halfway.
        TerminalPane::setFactory([this](UUID id) {
            auto p = std::make_shared<ProcessPane>(id);
            p->log = (dir / "pane.log").string();
            panes.push_back(p);
            return p;
        });
        ProjectTabRemoteHooks::heartbeatInterval = 0.5;
    }
    // Also runs after a skipped or failed SetUp, where sshd is still -1 and is ignored. The
    // factory goes first because it captures this fixture, and the processes end before their
    // folder is removed.
    void TearDown() override {
        TerminalPane::setFactory(nullptr);
        for (auto& p : panes)
            p->end();
        stopProcess(sshd);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Gives the same socket path on each call, so checking info() later looks at the very socket
    // the tab uses.
    SSHConnectionInfo info() const {
        SSHConnectionInfo i;
        i.host = "e2e-host";
        i.user = user;
        i.port = port;
        i.remoteDirectory = project.string();
        i.configFile = (dir / "ssh_config").string();
        i.controlSocketPath = (dir / "cm.sock").string();
        return i;
    }
    fs::path dir, project;
    std::string user;
    int port = 0;
    pid_t sshd = -1;
    std::vector<std::shared_ptr<ProcessPane>> panes;
};

bool isReady(const ProjectTab& tab) {
    return tab.remoteWorkspaceState.is(RemoteWorkspaceState::Case::ready);
}

} // namespace

// Follows one tab through its whole life in order: connect, heartbeats, uploads, the GitHub probe,
// a lost master, reconnect and close. Later steps rely on the files and the agent of the earlier
// ones.
TEST_F(RemoteTabE2E, BootstrapsThroughTheControlMasterAndReconnectsAfterItDrops) {
    auto tab = ProjectTab::makeSSH(info(), "e2e");
    EXPECT_TRUE(tab->remoteWorkspaceState.is(RemoteWorkspaceState::Case::terminalConnecting));
    auto pane = std::dynamic_pointer_cast<ProcessPane>(tab->terminal());
    ASSERT_TRUE(pane);
    // The bootstrap environment reaches the remote shell; the folder's quote survives.
    pane->startNow();
    ASSERT_TRUE(runMainLoopUntil([&] { return isReady(*tab); }, 90)) << tab->remoteWorkspaceState.describe();
    EXPECT_TRUE(SSHConnectionManager::isSocketAlive(info()));
    // The project path is made canonical before the comparison, so symbolic links in it make no
    // difference.
    EXPECT_EQ(fs::path(*tab->remoteWorkspacePath), fs::canonical(project));
    EXPECT_EQ(*tab->rootURL, fs::path(*tab->remoteWorkspacePath));
    // Holding this pointer keeps the first connection object alive, so the one made after the
    // reconnect cannot reuse its address and look the same below.
    auto firstAgent = tab->remoteWorkspaceState.agent;

    // Heartbeats answer while the agent is up.
    runMainLoopFor(1.5);
    EXPECT_TRUE(isReady(*tab));
    EXPECT_EQ(tab->remoteAgentPingMisses, 0);

    // An attachment goes through the agent into the project's attachment folder.
    auto file = dir / "home" / "note's.txt";
    std::ofstream(file) << "hello";
    auto manager = std::dynamic_pointer_cast<SSHAttachmentManager>(tab->attachments);
    ASSERT_TRUE(manager);
    // On the main thread addFiles would only queue the work. Running it on another thread and
    // joining makes it finish here, so the list can be checked on the next line.
    std::thread([manager, file] { manager->addFiles({file.string()}); }).join();
    ASSERT_EQ(manager->attachedFiles.size(), 1u);
    auto landed = fs::path(*tab->remoteWorkspacePath) / ".orvane" / "attachments" /
                  manager->attachedFiles[0].sanitizedName;
    EXPECT_TRUE(fs::exists(landed));

    // Files dropped on an SSH terminal of the tab go through its uploader without holding up
    // the main thread: the small one through the agent, the one over the agent's limit through
    // the control master. Their remote paths are pasted, quoted, in drop order.
    GhosttyApp::shared().initialize();
    auto pasted = dir / "pasted.txt";
    auto drop = GhosttySession::make(UUID::random());
    drop->parentTab = tab;
    drop->sshHost = info().host;
    drop->workingDirectory = "/";
    // The shell receives the path of pasted.txt as $0, and cat writes whatever the terminal gets
    // as input into that file.
    drop->launchArguments = {"/bin/sh", "-c", "exec cat > \"$0\"", pasted.string()};
    HeadlessSurfaceView view;
    drop->surfaceContext().nsView = &view;
    drop->start();
    ASSERT_TRUE(drop->surface());
    auto small = dir / "home" / "small.txt", big = dir / "home" / "big one.bin";
    std::ofstream(small) << "small";
    std::ofstream(big).close();
    // One byte over the limit is enough to make upload leave the agent and use the control master.
    fs::resize_file(big, SSHAttachmentManager::maxAgentUploadBytes + 1);
    EXPECT_TRUE(drop->dropFilesOnRemoteTerminal({small.string(), big.string()}, true));
    // Still 1, because finished files are added from the main queue, which has not run since the
    // drop.
    EXPECT_EQ(manager->attachedFiles.size(), 1u);
    ASSERT_TRUE(runMainLoopUntil([&] { return manager->attachedFiles.size() == 3; }, 120));
    EXPECT_TRUE(manager->lastSkipped.empty());
    // Closes the quote, adds an escaped apostrophe and opens it again: it's becomes 'it'\''s'.
    auto quote = [](std::string p) {
        std::string out = "'";
        for (char c : p)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    std::string expected;
    // Index 0 is the note attached earlier; 1 and 2 are the dropped files, small before big.
    for (std::size_t i = 1; i < 3; ++i) {
        auto& file = manager->attachedFiles[i];
        auto remote = fs::path(*tab->remoteWorkspacePath) / ".orvane" / "attachments" / file.sanitizedName;
        EXPECT_EQ(fs::file_size(remote), fs::file_size(i == 1 ? small : big)) << remote;
        EXPECT_EQ(manager->remotePath(file.tempURL.string()), remote.string());
        expected += quote(remote.string()) + " ";
    }
    // The terminal holds typed text until the line ends, so cat gets the paths only after this
    // return, which arrives as a line feed.
    drop->sendInputRaw("\r");
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return readWholeFile(pasted).value_or("").find('\n') != std::string::npos; }, 30));
    EXPECT_EQ(readWholeFile(pasted).value_or(""), expected + "\n");
    drop->stop();

    // The remote GitHub probe runs over the shared connection and files its caches safely.
    Subprocess::run({"git", "init", "-q", project.string()}, std::chrono::seconds(30));
    Subprocess::run(
        {"git", "-C", project.string(), "remote", "add", "origin", "git@github.com:acme/tool.git"},
        std::chrono::seconds(30));
    tab->probeRemoteGitHub(project.string());
    ASSERT_TRUE(runMainLoopUntil([&] { return tab->githubRepoRef.has_value(); }, 30));
    // The name comes from the origin address acme/tool.git without its suffix.
    EXPECT_EQ(tab->githubRepoRef->name, "tool");
    EXPECT_EQ(tab->githubStateRoot->parent_path().parent_path().filename(), user + "@e2e-host");

    // Drop the connection: the master dies, the agent's session with it.
    pane->killMaster();
    // The loss must be seen first; the next wait then asks for a new agent object as well as the
    // ready state, so the old connection cannot satisfy it.
    ASSERT_TRUE(runMainLoopUntil([&] { return !isReady(*tab); }, 30));
    ASSERT_TRUE(
        runMainLoopUntil([&] { return isReady(*tab) && tab->remoteWorkspaceState.agent != firstAgent; }, 90))
        << tab->remoteWorkspaceState.describe();
    // At least one, since reconnecting may take more than one try.
    EXPECT_GE(pane->restartCount(), 1);
    EXPECT_FALSE(tab->reconnectAttemptInFlight);
    EXPECT_FALSE(tab->remoteAgentLostAt);
    EXPECT_TRUE(SSHConnectionManager::isSocketAlive(info()));

    // Closing ends the agent's session before it returns, while the tab's state still holds the
    // connection object.
    tab->prepareForClose();
    EXPECT_FALSE(tab->remoteWorkspaceState.agent->isConnected());
}

// Here the pane is never started by the test, so the ssh process can only come from the restart
// that reconnectSSH asks for.
TEST_F(RemoteTabE2E, AReconnectRequestRelaunchesTheSSHPane) {
    // Shrinks the reconnect delays to a hundredth. The value is shared by all tabs, so it is put
    // back at the end.
    ProjectTabRemoteHooks::delayScale = 0.01;
    auto tab = ProjectTab::makeSSH(info(), "e2e");
    auto pane = std::dynamic_pointer_cast<ProcessPane>(tab->terminal());
    // The user's request restarts the ssh pane at once when no ssh pane runs.
    tab->reconnectSSH();
    ASSERT_TRUE(runMainLoopUntil([&] { return isReady(*tab); }, 90)) << tab->remoteWorkspaceState.describe();
    EXPECT_EQ(pane->restartCount(), 1);
    tab->prepareForClose();
    ProjectTabRemoteHooks::delayScale = 1.0;
}
