// The remote side of a tab: the SSH pane's bootstrap environment, free SSH launches,
// the GitHub probe, and an SSH tab's connection with its heartbeat and reconnection.
#include "OrvaneStoragePaths.h"
#include "OrvaneVersion.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "platform/OrvaneLog.h"
#include "platform/OrvaneNotificationCenter.h"
#include "ssh/RemoteAgentConnection.h"
#include "ssh/RemoteShell.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/SSHConnectionManager.h"
#include "ssh/SSHTabWorktrees.h"
#include "ssh/Subprocess.h"
#include "workspace/GitHubRemote.h"
#include "workspace/ProjectTab.h"
#include "workspace/SSHAttachmentStaging.h"
#include "workspace/TerminalPane.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace fs = std::filesystem;
using Case = RemoteWorkspaceState::Case;

namespace {

void console(const std::string& line) {
    OrvaneLog::console(line);
}

// Lines go to the hook when one is set and are dropped otherwise, so callers need no test of their
// own.
void diagnostics(const std::string& line) {
    if (auto& f = ProjectTabRemoteHooks::sshDiagnostics) f(line);
}

// The key is built from host, user and port alone. Two connections that differ just in identity
// file, jump host or directory get the same key.
std::string keyOf(const SSHConnectionInfo& c) {
    return SSHConnectionManager::connectionKey(c.host, c.user, c.port);
}

// Work off the main thread that hands its result back to the main queue.
void background(std::function<void()> fn) {
    // The thread is detached and nothing joins it, so it can outlive the tab. Work passed in here
    // captures weak pointers and copied values, and locks the tab again before touching it.
    std::thread(std::move(fn)).detach();
}

// An empty version, or one that starts with '@' as an unfilled build template would, is replaced
// by 0.6, so the remote side gets a usable value.
std::string shortVersion() {
    std::string v = kOrvaneVersion;
    return v.empty() || v.front() == '@' ? std::string("0.6") : v;
}

} // namespace

// Empty until it is assigned, which is why diagnostics() tests it before the call.
std::function<void(const std::string&)> ProjectTabRemoteHooks::sshDiagnostics;
// The callee reports through the completion it is given. An empty optional there is treated like
// an open channel by restartSSHTransport.
std::function<void(std::weak_ptr<ProjectTab>, bool fresh,
                   std::function<void(std::optional<ProjectTabRemoteHooks::MulvoCoreChannel>)>)>
    ProjectTabRemoteHooks::ensureMulvoCoreChannel;

// ---- Bootstrap environment and free SSH launch

std::vector<std::pair<std::string, std::string>>
buildSSHBootstrapEnvironment(const UUID& projectID, const std::string& projectName, const UUID& sessionID,
                             const std::optional<SSHConnectionInfo>& ssh,
                             const std::optional<std::string>& workspaceID,
                             const std::optional<std::string>& workspacePath) {
    // Without an SSH connection the list stays empty, so a caller must have set the connection
    // before asking for the environment.
    std::vector<std::pair<std::string, std::string>> env;
    if (!ssh) return env;
    env = {{"ORVANE", "1"},
           {"ORVANE_REMOTE", "1"},
           {"ORVANE_VERSION", shortVersion()},
           {"ORVANE_PANE_ID", sessionID.uuidString()},
           {"ORVANE_PROJECT_ID", projectID.uuidString()},
           {"ORVANE_PROJECT_NAME", projectName},
           {"ORVANE_CONNECTION_KEY", keyOf(*ssh)},
           {"ORVANE_SSH_HOST", ssh->host}};
    // Workspace values are left out when unknown or empty, so the remote shell sees an unset
    // variable and not a blank one. attachReadyAgent fills them in, so a pane launched after that
    // carries them while the first launch of a new SSH tab does not.
    if (workspaceID && !workspaceID->empty()) env.emplace_back("ORVANE_WORKSPACE_ID", *workspaceID);
    if (workspacePath && !workspacePath->empty()) env.emplace_back("ORVANE_WORKSPACE_PATH", *workspacePath);
    return env;
}

std::vector<std::pair<std::string, std::string>>
ProjectTab::sshBootstrapEnvironment(const UUID& sessionID) const {
    // A tab without a project uses its own id as the project id, so the variable is present either
    // way.
    return buildSSHBootstrapEnvironment(projectID.value_or(id), name, sessionID, sshConnection, remoteWorkspaceID,
                                        remoteWorkspacePath);
}

// Gives the unstarted panes of a scratch SSH tab their launch commands. It starts nothing itself,
// and panes that already run are left as they are.
void ProjectTab::applyFreeSSHLaunch(const SplitNode& tree) {
    if (!isScratch || !sshConnection) return;
    // The first unstarted pane opens the master connection and the others wait for its control
    // socket, for up to 60 seconds. With three unstarted panes, pane one gets sshInitialConnect
    // and panes two and three get the waiting command. Skipped panes do not use up the first
    // place.
    bool first = true;
    for (auto& s : tree.allSessions()) {
        if (s->isStarted()) continue;
        s->sshHost = sshConnection->host;
        // The change is announced just when there was a name to drop, so repeated calls cause no
        // needless notifications.
        if (s->tmuxSessionName) {
            s->tmuxSessionName.reset();
            announceChange();
        }
        // Commands left over from a local launch are cleared, leaving the ssh command below as
        // what the pane has to run.
        s->pendingCommand.reset();
        s->startupCommand.reset();
        auto env = sshBootstrapEnvironment(s->id);
        SSHCommand cmd = first ? SSHCommandBuilder::sshInitialConnect(*sshConnection, env)
                               : SSHCommandBuilder::waitingForControlMaster(
                                     SSHCommandBuilder::sshFull(*sshConnection, false, std::nullopt, env),
                                     sshConnection->controlSocketPath, 60);
        s->launchCommand = cmd.commandLine();
        s->launchArguments = cmd.argv;
        first = false;
    }
}

// ---- GitHub probe

void ProjectTab::probeGitHubRemote() {
    // The root is copied before the thread starts, because the tab's own fields belong to the main
    // thread. The result is written back on the main queue and replaces whatever reference was
    // there.
    if (!rootURL) return;
    auto root = *rootURL;
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    background([weak, root] {
        auto repo = GitHubRemote::probe(root);
        MainQueue::async([weak, repo] {
            if (auto tab = weak.lock()) tab->githubRepoRef = repo;
        });
    });
}

// Asks the host for the origin URL of a repository and derives the GitHub reference and its state
// folder from the answer. A failure at any step leaves both fields as they were.
void ProjectTab::probeRemoteGitHub(const std::string& path) {
    if (!sshConnection) return;
    // The path is quoted for the remote shell, so "~" would not be expanded and a relative path
    // would depend on the login directory. Absolute paths without a line break are accepted and
    // others are ignored.
    if (!path.starts_with("/") || path.find('\n') != std::string::npos) return;
    // The closing "exit 0" makes a folder without a repository or origin count as success with no
    // output. A nonzero status therefore points at the connection and not at git.
    auto script = "git -C " + RemoteShell::quote(path) + " remote get-url origin 2>/dev/null; exit 0";
    auto info = *sshConnection;
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    background([weak, info, script] {
        // Only over the connection that is already up; never prompts.
        std::optional<std::string> output;
        if (SSHConnectionManager::isSocketAlive(info)) {
            auto r = Subprocess::run(SSHCommandBuilder::overControlSocket(info, script).argv, std::nullopt);
            if (r.started && r.exitStatus == 0) output = r.standardOutput;
        }
        MainQueue::async([weak, info, output] {
            auto tab = weak.lock();
            if (!tab || !output) return;
            auto line = GitHubRemote::firstLine(*output);
            if (!line) return;
            auto repo = GitHubRemote::parse(*line);
            if (!repo) return;
            // The state root is worked out before either field is set, so the tab does not end up
            // with a repository reference from this probe and no matching root.
            auto root = GitHubRemote::remoteStateRoot(OrvaneStorageIdentity::storageRoot(), info, *repo);
            if (!root) return;
            tab->githubStateRoot = root;
            tab->githubRepoRef = repo;
        });
    });
}

// ---- SSH tab

std::shared_ptr<ProjectTab> ProjectTab::makeSSH(const SSHConnectionInfo& info, std::string name) {
    // Builds the tab in an order the later steps rely on: the connection must be stored before the
    // bootstrap environment is asked for, and the state set before the socket wait begins. Nothing
    // here waits for the host.
    auto tab = make(TabKind::project, TerminalEngine::ghostty);
    // The local home folder stands in as root until attachReadyAgent puts the remote workspace
    // path in its place.
    tab->rootURL = OrvaneStoragePaths::homeDirectory();
    tab->name = std::move(name);
    tab->accentColor = Color::controlAccent();
    console(fmt::format("Orvane SSH Tab: remoteDirectory={} host={}", info.remoteDirectory.value_or("nil"),
                        info.host));
    auto session = TerminalPane::make();
    session->sshHost = info.host;
    auto leaf = SplitNode::leaf(SplitNode::PaneContent::terminal(session));
    tab->splitRoot = leaf;
    tab->focusedLeafID_ = leaf.nodeID();
    // The attachment manager is made before a finder or an agent exists, so it gets shared boxes
    // holding weak pointers. activateAgentFinder fills them later and transitionToDisconnected
    // empties them, with no need to rebuild the manager.
    tab->sharedFinderBox_ = std::make_shared<std::weak_ptr<TabFinder>>();
    tab->sharedAgentBox_ = std::make_shared<std::weak_ptr<RemoteAgentConnection>>();
    tab->attachments = SSHAttachmentStaging::makeManager(info, tab->sharedFinderBox_, tab->sharedAgentBox_);
    auto& f = TabModelFactory::shared();
    auto notes = OrvaneStoragePaths::homeDirectory() / ".orvane" / "ssh-notes";
    // The host becomes a folder name under the notes directory, so a host that does not pass as a
    // single path component gets no store here.
    if (GitHubRemote::isSafeComponent(info.host))
        tab->notesStore = f.notesStore ? f.notesStore(notes / info.host) : nullptr;
    tab->sshConnection = info;
    SSHConnectionManager::shared().retain(keyOf(info));
    // startRemoteAgentBootstrap and markControlMasterUnavailable both act in this state alone, so
    // it has to be set before waitForSocketAndBootstrap is called.
    tab->remoteWorkspaceState = RemoteWorkspaceState::terminalConnecting();
    session->parentTab = tab;
    // The callbacks are stored in objects the tab owns. A strong pointer in them would form a
    // cycle and keep the tab alive for good.
    std::weak_ptr<ProjectTab> weak = tab;
    session->onFilePaste = [weak](const std::vector<std::string>& paths) {
        if (auto t = weak.lock(); t && t->attachments) t->attachments->addFiles(paths);
    };
    // sshBootstrapEnvironment reads tab->sshConnection, so building this command before the
    // connection was stored would send the pane off without its variables.
    auto cmd = SSHCommandBuilder::sshInitialConnect(info, tab->sshBootstrapEnvironment(session->id));
    session->launchCommand = cmd.commandLine();
    session->launchArguments = cmd.argv;
    console("[RemoteAgent] Waiting for ControlMaster socket: " + info.controlSocketPath);
    tab->waitForSocketAndBootstrap(info);
    tab->gutter = f.makeGutter ? f.makeGutter(std::nullopt) : nullptr;
    // The gutter is looked up when files arrive and not captured here, so a tab without a gutter
    // simply shows nothing.
    if (tab->attachments)
        tab->attachments->onFilesAdded = [weak] {
            if (auto t = weak.lock(); t && t->gutter) t->gutter->revealAttachmentCard();
        };
    return tab;
}

// Waits for the ssh process in the pane to create its control socket, then hands over to
// finishRemoteAgentBootstrap. A socket that already answers skips the wait, and one that does not
// appear within 60 seconds ends in markControlMasterUnavailable.
void ProjectTab::waitForSocketAndBootstrap(const SSHConnectionInfo& info) {
    if (isScratch) return;
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    std::error_code ec;
    // The file alone proves little, since a master that died can leave its socket behind. It must
    // also answer.
    if (fs::exists(info.controlSocketPath, ec) && SSHConnectionManager::isSocketAlive(info)) {
        background([weak, info] {
            if (auto tab = weak.lock()) tab->finishRemoteAgentBootstrap(info);
        });
        return;
    }
    // One watch at a time: a newer one ends the older one.
    socketWatchSource.cancel();
    // The flag is shared between the WorkItem and the thread: cancelling the item is how a newer
    // wait tells this loop to stop.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    socketWatchSource = WorkItem(cancelled);
    // The flag is held by the thread itself, so closing can be seen without locking the tab or
    // reading its main-thread fields.
    auto closing = closingFlag;
    auto folder = fs::path(info.controlSocketPath).parent_path();
    background([weak, info, cancelled, closing, folder] {
        // Non-blocking mode matters for the drain loop below: read must fail once the queued
        // events are used up, or the thread would hang there and miss both the deadline and a
        // cancellation.
        int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        // The folder is watched because inotify cannot watch a path that does not exist yet. If
        // either call fails, for example because the folder is missing, the loop falls back to
        // polling.
        bool watching =
            fd >= 0 && ::inotify_add_watch(fd, folder.c_str(),
                                           IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE) >= 0;
        // The monotonic clock keeps the 60 seconds correct even when the system time is changed
        // meanwhile.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool found = false;
        char buf[4096];
        while (!cancelled->load() && !closing->load() && std::chrono::steady_clock::now() < deadline) {
            bool check = !watching; // the polling fallback checks every round
            if (watching) {
                pollfd p{fd, POLLIN, 0};
                // The 200 ms limit bounds how long a quiet folder can hold up the loop's test of
                // the cancel and closing flags.
                if (::poll(&p, 1, 200) > 0) {
                    // The event contents are thrown away, because any change in the folder is just
                    // a prompt to test the path again. Draining them stops old events from waking
                    // poll at once in the next round.
                    while (::read(fd, buf, sizeof buf) > 0) {
                    }
                    check = true;
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            std::error_code e;
            // A socket file that exists but does not answer yet is not accepted. The loop goes on
            // and tests it again at the next event or polling round.
            if (check && fs::exists(info.controlSocketPath, e) && SSHConnectionManager::isSocketAlive(info)) {
                found = true;
                break;
            }
        }
        if (fd >= 0) ::close(fd);
        // A cancelled wait ends silently, without reporting a failure, because a newer wait or the
        // closing tab now decides the state.
        if (cancelled->load() || closing->load()) return;
        if (found) {
            if (watching) console("[RemoteAgent] Socket detected via filesystem watcher");
            // The new master gets half a second before it is first used. The tab may close during
            // the pause, which finishRemoteAgentBootstrap catches through closingFlag.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (auto tab = weak.lock()) tab->finishRemoteAgentBootstrap(info);
            return;
        }
        if (watching) console("[RemoteAgent] Socket watcher timed out after 60s");
        // The flag is tested again on the main queue, because a newer wait may have begun after
        // the loop ended. Its connection attempt must not be marked as failed by this old timeout.
        MainQueue::async([weak, cancelled] {
            auto tab = weak.lock();
            if (tab && !tab->isClosing && !cancelled->load()) tab->markControlMasterUnavailable();
        });
    });
}

void ProjectTab::markControlMasterUnavailable() {
    // A timeout that arrives after the tab has moved on, say to ready or reconnecting, must not
    // overwrite that state.
    if (!remoteWorkspaceState.is(Case::terminalConnecting)) return;
    remoteWorkspaceState =
        RemoteWorkspaceState::bootstrapFailed("SSH session did not create a reusable ControlMaster socket");
    if (sshConnection) {
        diagnostics(fmt::format("control-master never appeared host={} socket={} paneAlive={}",
                                sshConnection->host, sshConnection->controlSocketPath,
                                hasLiveSSHSession() ? "true" : "false"));
        // The diagnosis runs in the background and may later replace the general message set above
        // with a more exact sentence.
        diagnoseFailedSSHConnection(*sshConnection);
    }
}

// Runs on the background thread that found the socket.
void ProjectTab::finishRemoteAgentBootstrap(const SSHConnectionInfo& info) {
    // isClosing belongs to the main thread, so the atomic closingFlag is read here and isClosing
    // is tested after the hop below.
    if (closingFlag->load()) return;
    // This runs here, off the main thread and before the agent bootstrap is queued, so the shell
    // files are dealt with first and the interface does not wait for them.
    SSHConnectionManager::shared().ensureRemoteShellBootstrapInstalled(info);
    console("[RemoteAgent] ControlMaster socket found, starting bootstrap immediately");
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    MainQueue::async([weak] {
        auto tab = weak.lock();
        if (!tab || tab->isClosing) return;
        console("[RemoteAgent] Starting bootstrap...");
        tab->startRemoteAgentBootstrap();
    });
}

// Main-thread gate for the first bootstrap. It passes with a connection, no other bootstrap in
// flight and the state terminalConnecting; a call in another situation is logged or ignored and
// changes nothing.
void ProjectTab::startRemoteAgentBootstrap() {
    if (isClosing) return;
    if (!sshConnection) {
        console("[RemoteAgent] No SSH connection, skipping bootstrap");
        return;
    }
    auto key = keyOf(*sshConnection);
    if (remoteAgentBootstrapInFlight) {
        console("[RemoteAgent] Bootstrap already in flight for " + key + ", skipping duplicate start");
        return;
    }
    if (!remoteWorkspaceState.is(Case::terminalConnecting)) {
        console("[RemoteAgent] State is not .terminalConnecting (" + remoteWorkspaceState.describe() +
                "), skipping bootstrap");
        return;
    }
    // Set before the background check so that a second call arriving during it is turned away. It
    // is cleared when the socket turns out dead, when the bootstrap completes, or by reconnectSSH.
    remoteAgentBootstrapInFlight = true;
    auto info = *sshConnection;
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    background([weak, info, key] {
        bool alive = SSHConnectionManager::isSocketAlive(info);
        MainQueue::async([weak, info, key, alive] {
            auto tab = weak.lock();
            if (!tab) return;
            if (alive) {
                tab->continueBootstrap(info);
            } else {
                // The state stays terminalConnecting, so with the flag cleared a later call can
                // pass the gate and try again.
                tab->remoteAgentBootstrapInFlight = false;
                console("[RemoteAgent] ControlMaster is not reusable for " + key + ", deferring bootstrap");
            }
        });
    });
}

void ProjectTab::continueBootstrap(const SSHConnectionInfo& info) {
    auto path = info.remoteDirectory.value_or("~");
    console("[RemoteAgent] Bootstrap starting for " + keyOf(info) + " project=" + path);
    // The completion below captures this object as well, which keeps it alive while the connection
    // is being made.
    auto bootstrap = RemoteAgentBootstrap::make(info, path);
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    bootstrap->connect(
        RemoteAgentBootstrap::Mode::full,
        [weak](RemoteWorkspaceBootstrapPhase phase) {
            console(fmt::format("[RemoteAgent] Phase: {}", toRaw(phase)));
            // The first phase moves the tab out of terminalConnecting. From then on an exiting ssh
            // child is handled as a connection lost during bootstrap.
            if (auto tab = weak.lock())
                tab->remoteWorkspaceState = RemoteWorkspaceState::bootstrapping(phase);
        },
        [weak, bootstrap](std::expected<std::shared_ptr<RemoteAgentConnection>, RemoteAgentError> result) {
            auto tab = weak.lock();
            if (!tab) return;
            tab->remoteAgentBootstrapInFlight = false;
            if (result) {
                console("[RemoteAgent] Bootstrap succeeded! workspaceID=" + (*result)->workspaceID);
                // An existing finder is kept and given the new agent, so the tree on screen
                // survives. With none, a new finder is built.
                tab->attachReadyAgent(*result, tab->finder != nullptr);
                return;
            }
            auto why = result.error().localizedDescription();
            console("[RemoteAgent] Bootstrap failed: " + why);
            if (auto& f = TabServices::shared().captureRemoteAgentError) f(why, "bootstrap");
            tab->stopRemoteAgentHeartbeat();
            // An unsupported architecture gets its own reason, apart from a failed bootstrap. That
            // also keeps the text in place, because diagnoseFailedSSHConnection rewrites
            // terminal-only states with the bootstrapFailed reason and no others.
            if (result.error().kind == RemoteAgentError::Kind::unsupportedArchitecture)
                tab->remoteWorkspaceState = RemoteWorkspaceState::terminalOnly(
                    RemoteWorkspaceState::TerminalOnlyReason::unsupportedArchitecture, result.error().text);
            else
                tab->remoteWorkspaceState = RemoteWorkspaceState::bootstrapFailed(why);
        });
}

void ProjectTab::dropAgent(const std::shared_ptr<RemoteAgentConnection>& agent) {
    if (!agent) return;
    // The handler goes first. Otherwise the teardown could report a disconnect and set off a
    // reconnection for an agent that is being dropped on purpose.
    agent->onDisconnected = nullptr;
    agent->teardown();
}

// Makes an agent the tab's current one, for first connections and reconnections alike. It ends the
// pending reconnection work, publishes the ready state, and then starts the heartbeat and connects
// finder and attachments.
void ProjectTab::attachReadyAgent(const std::shared_ptr<RemoteAgentConnection>& agent, bool preserveFinder) {
    // An agent can arrive after the user closed the tab. It has to be torn down here, because the
    // tab will not adopt it.
    if (isClosing) {
        dropAgent(agent);
        return;
    }
    // The old agent is dropped when another replaces it. The comparison keeps a repeated call with
    // the same agent from tearing down the connection it is about to use.
    if (remoteWorkspaceState.is(Case::ready) && remoteWorkspaceState.agent != agent)
        dropAgent(remoteWorkspaceState.agent);
    // This is the start of the uptime that handleRemoteAgentDisconnect measures. The attempt count
    // is left alone here, so a link that keeps dropping soon after it comes up goes on to longer
    // delays.
    remoteAgentReadySince = std::chrono::system_clock::now();
    remoteAgentLostAt.reset();
    stopObservingWakeForReconnect();
    // A retry still waiting would otherwise fire later and pull a working tab back into
    // reconnection.
    remoteReconnectWorkItem.cancel();
    remoteReconnectWorkItem = WorkItem();
    if (auto& f = TabServices::shared().stopReachabilityWatch) f(id);
    reconnectAttemptInFlight.reset();
    remoteWorkspaceID = agent->workspaceID;
    remoteWorkspacePath = agent->workspacePath;
    remoteWorkspaceState = RemoteWorkspaceState::ready(agent);
    sshDisconnected_ = false;
    if (sshConnection && !agent->workspacePath.empty()) {
        // From here the root is a path on the remote host, though it is kept in a local path type.
        rootURL = fs::path(agent->workspacePath);
        bool mulvo = false;
        if (splitRoot)
            for (auto& s : splitRoot->allSessions())
                if (s->mulvoSessionName || s->coreTerminalAddress) mulvo = true;
        // The repository is looked up for tabs with such a pane and while no reference is known,
        // so later reconnections do not repeat a probe that succeeded.
        if (mulvo && !githubRepoRef) probeRemoteGitHub(agent->workspacePath);
    }
    // The state must already be ready with this agent, since a heartbeat sends no ping otherwise.
    startRemoteAgentHeartbeat(agent);
    std::weak_ptr<ProjectTab> weakTab = weak_from_this();
    // The handler is stored inside the agent, so a strong pointer to the agent in it would keep
    // the agent alive through itself.
    std::weak_ptr<RemoteAgentConnection> weakAgent = agent;
    agent->onDisconnected = [weakTab, weakAgent] {
        MainQueue::async([weakTab, weakAgent] {
            auto tab = weakTab.lock();
            auto a = weakAgent.lock();
            // A late report from an agent that has since been replaced is ignored, and so is one
            // that arrives after the heartbeat has already moved the tab out of ready.
            if (!tab || !a || !tab->remoteWorkspaceState.isReadyWith(a.get())) return;
            if (!tab->sshConnection) {
                tab->handleRemoteAgentDisconnect(true);
                return;
            }
            auto info = *tab->sshConnection;
            background([weakTab, info] {
                // The socket decides the route. If the master still answers, the agent alone was
                // lost and can be reached again over it; if not, ssh itself has to be restarted.
                bool alive = SSHConnectionManager::isSocketAlive(info);
                MainQueue::async([weakTab, alive] {
                    if (auto t = weakTab.lock()) t->handleRemoteAgentDisconnect(!alive);
                });
            });
        });
    };
    if (preserveFinder && finder) {
        // The attachment manager reaches the agent through this box, so it has to be pointed at
        // the new one too.
        if (sharedAgentBox_) *sharedAgentBox_ = agent;
        finder->setRemoteAgent(agent);
        // scheduleRemoteReconnect stopped the watcher when the link went down. It is stopped and
        // started again after setRemoteAgent so that it runs against the new agent, and the reload
        // then picks up what changed during the gap.
        finder->stopFSWatcher();
        finder->startFSWatcher();
        finder->softReload();
        finder->refreshGitStatus();
    } else {
        activateAgentFinder(agent);
    }
    restoreRemoteAttachments(agent);
    // Posted last, so observers find the state, workspace and heartbeat already in place.
    OrvaneNotificationCenter::shared().post(SSHTabWorktrees::kAgentReadyNotification, id);
}

// Builds the tab's finder on top of an agent. It does nothing when a finder exists, so replacing
// the agent of an existing one is left to attachReadyAgent.
void ProjectTab::activateAgentFinder(const std::shared_ptr<RemoteAgentConnection>& agent) {
    if (!sshConnection || finder) return;
    auto& maker = ProjectTabRemoteHooks::makeRemoteFinder;
    // Set before the maker is tested, so attachments can use the agent even where no finder can be
    // built.
    if (sharedAgentBox_) *sharedAgentBox_ = agent;
    if (!maker) return;
    // The agent's own workspace path wins, then the configured directory, then "~".
    std::string path =
        !agent->workspacePath.empty() ? agent->workspacePath : sshConnection->remoteDirectory.value_or("~");
    auto model = maker(agent, *sshConnection, path);
    if (!model) return;
    model->tabID = id;
    model->attachmentManager = attachments;
    finder = model;
    if (sharedFinderBox_) *sharedFinderBox_ = model;
    // The panes hold the finder weakly, so activity after transitionToDisconnected has released it
    // does nothing instead of keeping the old tree alive.
    std::weak_ptr<TabFinder> weakFinder = model;
    if (splitRoot)
        for (auto& s : splitRoot->allSessions())
            s->activityHandler = [weakFinder] {
                if (auto f = weakFinder.lock()) f->scheduleFSRefresh();
            };
    console(fmt::format("[RemoteAgent] Agent-backed finder activated for {} ({} nodes)", path,
                        model->rootNodeCount()));
    isPreviewOpen = false;
}

std::function<std::shared_ptr<TabFinder>(const std::shared_ptr<RemoteAgentConnection>&,
                                         const SSHConnectionInfo&, const std::string&)>
    ProjectTabRemoteHooks::makeRemoteFinder;

void ProjectTab::restoreRemoteAttachments(const std::shared_ptr<RemoteAgentConnection>& agent) {
    // One listing runs at a time. A second agent arriving before the answer does not start
    // another.
    if (!sshConnection || !attachments || remoteAttachmentsListing) return;
    remoteAttachmentsListing = true;
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    // The manager is held weakly and apart from the tab, so the pending request extends the life
    // of neither.
    std::weak_ptr<TabAttachments> weakManager = attachments;
    agent->request("list_dir",
                   JSONValue{{"workspace_id", agent->workspaceID},
                             {"path", ".orvane/attachments"},
                             {"show_hidden", false}},
                   10.0, [weak, weakManager](std::expected<JSONValue, std::string> result) {
                       MainQueue::async([weak, weakManager, result] {
                           // The flag is cleared before the result is looked at, so a failed
                           // listing does not block the next agent from trying.
                           if (auto tab = weak.lock()) tab->remoteAttachmentsListing = false;
                           auto manager = weakManager.lock();
                           if (!result || !manager) return;
                           // The answer may be the list itself or an object that holds it under
                           // "entries"; both end up in adoptListing as a plain list.
                           const JSONValue* list = &*result;
                           if (result->is_object() && result->contains("entries"))
                               list = &(*result)["entries"];
                           SSHAttachmentStaging::adoptListing(*manager, *list);
                       });
                   });
}

// Returns the identity file first and the jump host second; either can be missing.
std::pair<std::optional<std::string>, std::optional<std::string>> ProjectTab::sshReconnectOptions() const {
    if (!sshConnection) return {};
    auto& c = *sshConnection;
    // One explicit value is enough to pass over the bookmark. With just a jump host set, the
    // identity comes back empty and is not filled in from the bookmark.
    if (c.identityFile || c.jumpHost) return {c.identityFile, c.jumpHost};
    if (c.bookmarkID)
        if (auto& f = TabServices::shared().bookmarkReconnectOptions) return f(*c.bookmarkID);
    return {};
}

// ---- Heartbeat and reconnection

double ProjectTab::reconnectDelay(int attempt) {
    // Attempt 1 runs without delay, 2 waits 5 and 3 waits 15. From there the wait doubles: attempt
    // 4 gives 15 * 2 = 30, attempt 5 gives 60 and attempt 6 gives 120. Attempt 7 would be 240 and
    // is held at 120, as are those after it.
    if (attempt < 2) return 0;
    if (attempt == 2) return 5;
    if (attempt == 3) return 15;
    return std::min(120.0, 15.0 * std::pow(2.0, attempt - 3));
}

void ProjectTab::stopRemoteAgentHeartbeat() {
    remoteAgentPingTimer.cancel();
    remoteAgentPingTimer = WorkItem();
    // A ping to the old agent may remain unanswered. Left set, the flag would stop the next
    // heartbeat from sending anything.
    remoteAgentPingInFlight = false;
}

// Starts a repeating beat bound to one agent. The beat ends once it is cancelled or the tab or
// agent is gone, and two failed pings in a row hand over to handleRemoteAgentDisconnect.
void ProjectTab::startRemoteAgentHeartbeat(const std::shared_ptr<RemoteAgentConnection>& agent) {
    stopRemoteAgentHeartbeat();
    remoteAgentPingMisses = 0;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    remoteAgentPingTimer = WorkItem(cancelled);
    std::weak_ptr<ProjectTab> weakTab = weak_from_this();
    std::weak_ptr<RemoteAgentConnection> weakAgent = agent;
    auto fire = std::make_shared<std::function<void()>>();
    // The function refers to itself weakly, because a strong pointer stored inside it would never
    // be released. heartbeatKeepAlive_ and the queued timer hold it in the meantime.
    std::weak_ptr<std::function<void()>> weakFire = fire;
    *fire = [weakTab, weakAgent, cancelled, weakFire] {
        if (cancelled->load()) return;
        auto tab = weakTab.lock();
        auto a = weakAgent.lock();
        if (!tab || !a) return;
        // Re-arm first: the timer runs until it is stopped.
        if (auto next = weakFire.lock())
            MainQueue::after(ProjectTabRemoteHooks::heartbeatInterval, [next] { (*next)(); });
        // A beat is skipped while a ping is still out, so pings do not pile up on a slow link.
        // Silence by itself is not counted; a miss is counted when the ping reports failure.
        if (!tab->remoteWorkspaceState.isReadyWith(a.get()) || tab->remoteAgentPingInFlight) return;
        tab->remoteAgentPingInFlight = true;
        a->ping([weakTab, weakAgent](bool ok) {
            MainQueue::async([weakTab, weakAgent, ok] {
                auto tab = weakTab.lock();
                if (!tab) return;
                tab->remoteAgentPingInFlight = false;
                auto a = weakAgent.lock();
                // An answer for an agent that is no longer current must not change the miss count
                // of its successor.
                if (!a || !tab->remoteWorkspaceState.isReadyWith(a.get())) return;
                if (ok) {
                    tab->remoteAgentPingMisses = 0;
                    return;
                }
                // The first miss is tolerated: the count becomes 1 and the beat goes on. A second
                // one in a row makes it 2 and leads to the disconnect, while a good answer in
                // between sets it back to 0.
                if (++tab->remoteAgentPingMisses <= 1) return;
                tab->remoteAgentPingMisses = 0;
                if (!tab->sshConnection) {
                    tab->handleRemoteAgentDisconnect(true);
                    return;
                }
                auto info = *tab->sshConnection;
                background([weakTab, info] {
                    bool alive = SSHConnectionManager::isSocketAlive(info);
                    MainQueue::async([weakTab, alive] {
                        if (auto t = weakTab.lock()) t->handleRemoteAgentDisconnect(!alive);
                    });
                });
            });
        });
    };
    // This owner keeps the function alive between beats, since its own reference is weak. A new
    // heartbeat replaces it here.
    heartbeatKeepAlive_ = fire;
    MainQueue::after(ProjectTabRemoteHooks::heartbeatInterval, [fire] { (*fire)(); });
}

double ProjectTabRemoteHooks::heartbeatInterval = 5.0;
// Multiplies the reconnection delays and the pause after waking. The heartbeat interval and the
// 60-second socket wait are not affected.
double ProjectTabRemoteHooks::delayScale = 1.0;

// Turns the loss of a ready agent into a scheduled reconnection. The argument tells whether ssh
// has to be restarted or the existing master can be used.
void ProjectTab::handleRemoteAgentDisconnect(bool requiresSSHReconnect) {
    if (!sshConnection) return;
    // A bootstrap that loses its connection is marked as failed, and no retry is scheduled from
    // here.
    if (remoteWorkspaceState.is(Case::bootstrappingAgent)) {
        remoteWorkspaceState = RemoteWorkspaceState::bootstrapFailed("SSH connection lost during bootstrap");
        return;
    }
    // The heartbeat and the agent's own handler can both report the same loss. The first report
    // leaves the ready state, so the second stops here and the attempt is not counted twice.
    if (!remoteWorkspaceState.is(Case::ready)) return;
    stopRemoteAgentHeartbeat();
    dropAgent(remoteWorkspaceState.agent);
    auto now = std::chrono::system_clock::now();
    // The count goes on from the last attempt unless the agent was up for at least 60 seconds.
    // After attempt 3 and 20 seconds of uptime the next is 4, with a delay of 30; after 90 seconds
    // it is 1 again, with no delay.
    int n = lastRemoteReconnectAttempt + 1;
    if (remoteAgentReadySince) {
        auto up = std::chrono::duration<double>(now - *remoteAgentReadySince).count();
        // The wall clock can be set back while the agent is up, so a negative uptime is taken as
        // 0.
        if (std::max(0.0, up) >= 60.0) n = 1;
    }
    remoteAgentReadySince.reset();
    // An earlier time is kept, so the label counts from the first loss through repeated attempts.
    // attachReadyAgent clears it.
    if (!remoteAgentLostAt) remoteAgentLostAt = now;
    scheduleRemoteReconnect(n, requiresSSHReconnect);
}

// Puts the tab into reconnecting and queues one attempt after its delay. A retry that was already
// waiting is cancelled first, so two do not run side by side.
void ProjectTab::scheduleRemoteReconnect(int attempt, bool requiresSSHReconnect) {
    if (isScratch || !sshConnection) return;
    remoteReconnectWorkItem.cancel();
    remoteReconnectWorkItem = WorkItem();
    observeWakeForReconnect();
    lastRemoteReconnectAttempt = attempt;
    if (!remoteAgentLostAt) remoteAgentLostAt = std::chrono::system_clock::now();
    remoteWorkspaceState = RemoteWorkspaceState::reconnecting(attempt);
    sshDisconnected_ = true;
    // The finder stays so that the last known tree remains visible. Its watchers are stopped,
    // since the agent behind them is gone.
    if (finder) {
        finder->stopFSWatcher();
        finder->stopGitWatcher();
    }
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    remoteReconnectWorkItem = MainQueue::after(
        reconnectDelay(attempt) * ProjectTabRemoteHooks::delayScale, [weak, attempt, requiresSSHReconnect] {
            if (auto tab = weak.lock(); tab && !tab->isClosing)
                tab->performRemoteReconnectAttempt(attempt, requiresSSHReconnect);
        });
}

// Chooses between two routes. The fast one asks for a new agent over the living master, and the
// restart one brings ssh up again and goes back through the socket wait.
void ProjectTab::performRemoteReconnectAttempt(int n, bool requiresSSHReconnect) {
    if (!sshConnection) return;
    auto info = *sshConnection;
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    auto restart = [weak, info, n] {
        auto tab = weak.lock();
        if (!tab || tab->isClosing) return;
        // Marks the connection as a retry. handleSSHChildExited then counts a dying ssh as a
        // failed attempt, and restartSSHTransport uses the number to recognise outdated answers.
        tab->reconnectAttemptInFlight = n;
        // One pane whose core address contains a slash is enough to send the tab through
        // restartSSHTransport. On that route relaunchSSHTerminal is not called, so the terminals
        // are not restarted.
        bool core = false;
        if (tab->splitRoot)
            for (auto& s : tab->splitRoot->allSessions())
                if (s->coreTerminalAddress && s->coreTerminalAddress->find('/') != std::string::npos)
                    core = true;
        if (core) {
            tab->remoteWorkspaceState = RemoteWorkspaceState::terminalConnecting();
            tab->restartSSHTransport(info, n);
            return;
        }
        tab->relaunchSSHTerminal(info);
        // The state has to leave reconnecting here, because startRemoteAgentBootstrap refuses to
        // begin from there.
        tab->remoteWorkspaceState = RemoteWorkspaceState::terminalConnecting();
        tab->waitForSocketAndBootstrap(info);
    };
    auto fast = [weak, info, n] {
        auto tab = weak.lock();
        if (!tab || tab->isClosing) return;
        // The workspace path from the last agent is preferred, so the tab returns to the same
        // folder even when the configured directory is missing or was just "~".
        auto path = tab->remoteWorkspacePath && !tab->remoteWorkspacePath->empty()
                        ? *tab->remoteWorkspacePath
                        : info.remoteDirectory.value_or("~");
        auto bootstrap = RemoteAgentBootstrap::make(info, path);
        bootstrap->connect(
            RemoteAgentBootstrap::Mode::reconnectOnly, nullptr, [weak, bootstrap, n](auto result) {
                auto tab = weak.lock();
                if (!tab) return;
                if (result) {
                    console("[RemoteAgent] Reconnect succeeded! workspaceID=" + (*result)->workspaceID);
                    tab->attachReadyAgent(*result, tab->finder != nullptr);
                    return;
                }
                console("[RemoteAgent] Fast reconnect failed: " + result.error().localizedDescription());
                // The same bootstrap object tries again in full mode. Its phase handler does
                // nothing, so the tab goes on showing reconnecting with its attempt number, which
                // noteComputerWoke depends on.
                bootstrap->connect(
                    RemoteAgentBootstrap::Mode::full, [](RemoteWorkspaceBootstrapPhase) {},
                    [weak, n](auto second) {
                        auto tab = weak.lock();
                        if (!tab) return;
                        if (second) {
                            console("[RemoteAgent] Fallback bootstrap succeeded during reconnect. "
                                    "workspaceID=" +
                                    (*second)->workspaceID);
                            tab->attachReadyAgent(*second, tab->finder != nullptr);
                            return;
                        }
                        auto why = second.error().localizedDescription();
                        console(fmt::format("[RemoteAgent] Reconnect attempt {} failed: {}", n, why));
                        // Below the limit the next attempt asks for an ssh restart, because both
                        // ways over the existing master have just failed.
                        if (n >= maxRemoteReconnectAttempts)
                            tab->transitionToDisconnected(why);
                        else
                            tab->scheduleRemoteReconnect(n + 1, true);
                    });
            });
    };
    if (requiresSSHReconnect) {
        restart();
        return;
    }
    // The caller's finding may be out of date after the delay, so the socket is tested again
    // before the fast route is taken.
    background([info, fast, restart] {
        bool alive = SSHConnectionManager::isSocketAlive(info);
        MainQueue::async([alive, fast, restart] {
            if (alive)
                fast();
            else
                restart();
        });
    });
}

// Reopens the channel through the hook and goes on to the usual socket wait once it is up. The
// answer arrives later, so done checks that it still belongs to the current attempt.
void ProjectTab::restartSSHTransport(const SSHConnectionInfo& info, int attempt) {
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    auto done = [weak, info, attempt](std::optional<ProjectTabRemoteHooks::MulvoCoreChannel> result) {
        auto tab = weak.lock();
        // If the ssh child exited, or another attempt began meanwhile, the number no longer
        // matches and the answer is dropped.
        if (!tab || tab->isClosing || tab->reconnectAttemptInFlight != attempt) return;
        using C = ProjectTabRemoteHooks::MulvoCoreChannel;
        if (!result || *result == C::open) {
            tab->waitForSocketAndBootstrap(info);
        } else if (*result == C::refused) {
            // A refusal ends the automatic retries: the pending work is cancelled and no further
            // attempt is queued.
            tab->reconnectAttemptInFlight.reset();
            tab->remoteReconnectWorkItem.cancel();
            tab->remoteReconnectWorkItem = WorkItem();
        } else {
            tab->reconnectAttemptInFlight.reset();
            // Attempt 7 still schedules attempt 8, and a failure of attempt 8 disconnects the tab.
            if (attempt > 7)
                tab->transitionToDisconnected("SSH channel to " + info.host + " did not open");
            else
                tab->scheduleRemoteReconnect(attempt + 1, true);
        }
    };
    // Without a hook the empty answer is queued and not delivered inside this call, so done runs
    // after the function has returned.
    if (auto& f = ProjectTabRemoteHooks::ensureMulvoCoreChannel)
        f(weak, true, done);
    else
        MainQueue::async([done] { done(std::nullopt); });
}

void ProjectTab::relaunchSSHTerminal(const SSHConnectionInfo& info) {
    auto t = terminal();
    if (!t) return;
    // The environment is collected here because it reads tab fields, which the background thread
    // below must not do.
    auto env = sshBootstrapEnvironment(t->id);
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    std::weak_ptr<TerminalPane> weakT = t;
    background([weak, weakT, info, env] {
        bool reuse = SSHConnectionManager::isReusableSocket(info);
        SSHCommand cmd;
        if (reuse) {
            cmd = SSHCommandBuilder::sshFull(info, false, info.remoteDirectory, env);
        } else {
            std::error_code ec;
            // A dead master can leave its socket file behind, and ssh does not set up a new master
            // on a path that is already taken. The file is therefore removed before the initial
            // connect.
            if (fs::exists(info.controlSocketPath, ec))
                SSHConnectionManager::removeSocketIfPresent(info.controlSocketPath);
            cmd = SSHCommandBuilder::sshInitialConnect(info, env);
        }
        diagnostics(fmt::format("relaunch terminal host={} socket={} reuse={}", info.host,
                                info.controlSocketPath, reuse ? "true" : "false"));
        MainQueue::async([weak, weakT, cmd, info] {
            auto tab = weak.lock();
            auto t = weakT.lock();
            if (!tab || !t || tab->isClosing) return;
            t->pendingCommand.reset();
            t->launchCommand = cmd.commandLine();
            t->launchArguments = cmd.argv;
            // The working directory is the local home, since the process started here is the local
            // ssh client and the remote folder does not exist on this machine.
            t->restart(OrvaneStoragePaths::homeDirectory().string());
            // The tab's other panes on the host whose ssh ended join the new master once it answers.
            if (tab->splitRoot)
                for (auto& s : tab->splitRoot->allSessions()) {
                    // The pane just restarted, local panes and panes whose ssh still runs are
                    // skipped. The rest lost their process with the old master.
                    if (s == t || !s->sshHost || !s->childExited()) continue;
                    auto joined = SSHCommandBuilder::waitingForControlMaster(
                        SSHCommandBuilder::sshFull(info, false, std::nullopt, tab->sshBootstrapEnvironment(s->id)),
                        info.controlSocketPath, 60);
                    s->pendingCommand.reset();
                    s->launchCommand = joined.commandLine();
                    s->launchArguments = joined.argv;
                    s->restart(OrvaneStoragePaths::homeDirectory().string());
                }
        });
    });
}

void ProjectTab::observeWakeForReconnect() {
    observingWake = true;
}

void ProjectTab::stopObservingWakeForReconnect() {
    observingWake = false;
}

// A wake matters just while a retry is pending, which is when observingWake is set. The pause
// gives the network time to return, and by its end the tab may already have recovered, so the
// state is tested again.
void ProjectTab::noteComputerWoke() {
    if (!observingWake) return;
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    MainQueue::after(5.0 * ProjectTabRemoteHooks::delayScale, [weak] {
        auto tab = weak.lock();
        if (!tab || !tab->remoteWorkspaceState.is(Case::reconnecting)) return;
        diagnostics("retrying remote workspace after wake host=" +
                    (tab->sshConnection ? tab->sshConnection->host : "?"));
        // The waiting retry is replaced by an immediate one with the same number. A tab sitting
        // out the delay of 120 before attempt 6 thus tries at once, and the wake does not use up
        // an attempt.
        tab->remoteReconnectWorkItem.cancel();
        tab->remoteReconnectWorkItem = WorkItem();
        tab->performRemoteReconnectAttempt(tab->remoteWorkspaceState.attempt, false);
    });
}

// Ends automatic reconnection and leaves the tab disconnected until the host is seen again or
// reconnectSSH is called.
void ProjectTab::transitionToDisconnected(std::optional<std::string> reason) {
    remoteReconnectWorkItem.cancel();
    remoteReconnectWorkItem = WorkItem();
    stopObservingWakeForReconnect();
    stopRemoteAgentHeartbeat();
    // The agent pointer lives in the state, so it has to be dropped before the state is
    // overwritten below.
    if (remoteWorkspaceState.is(Case::ready)) dropAgent(remoteWorkspaceState.agent);
    if (reason)
        diagnostics("tab disconnected host=" + (sshConnection ? sshConnection->host : "?") +
                    " reason=" + *reason);
    // Set before the next two calls, since both the reachability callback and the diagnosis act on
    // a tab that is already in this state.
    remoteWorkspaceState = RemoteWorkspaceState::disconnected(reason);
    waitForHostToReturn();
    if (sshConnection) diagnoseFailedSSHConnection(*sshConnection);
    // Unlike during reconnection, the finder is released here. A later attachReadyAgent therefore
    // builds a new one.
    finder.reset();
    if (sharedFinderBox_) sharedFinderBox_->reset();
    if (sharedAgentBox_) sharedAgentBox_->reset();
    isPreviewOpen = false;
}

void ProjectTab::waitForHostToReturn() {
    if (!sshConnection || isClosing) return;
    auto& watch = TabServices::shared().watchReachability;
    if (!watch) return;
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    // The id is copied because the callback may run after the tab is gone, and it still needs the
    // id to stop its own watch.
    auto tabID = id;
    watch(id, sshConnection->host, sshConnection->user, sshConnection->port, [weak, tabID] {
        auto tab = weak.lock();
        if (!tab) {
            if (auto& stop = TabServices::shared().stopReachabilityWatch) stop(tabID);
            return;
        }
        if (tab->isClosing) return;
        // If the tab has been reconnected by another way in the meantime, the host's return is
        // ignored.
        if (tab->remoteWorkspaceState.is(Case::disconnected) ||
            tab->remoteWorkspaceState.is(Case::terminalOnly))
            tab->reconnectSSH();
    });
}

// Starts over at attempt 1, by request or when the host returns. Pending work from the earlier
// connection is cleared first so that it cannot interfere.
void ProjectTab::reconnectSSH() {
    if (isScratch || !sshConnection || isClosing) return;
    remoteReconnectWorkItem.cancel();
    remoteReconnectWorkItem = WorkItem();
    if (auto& stop = TabServices::shared().stopReachabilityWatch) stop(id);
    stopRemoteAgentHeartbeat();
    if (remoteWorkspaceState.is(Case::ready)) dropAgent(remoteWorkspaceState.agent);
    sshDisconnected_ = false;
    // A bootstrap left unfinished by the old connection would otherwise make
    // startRemoteAgentBootstrap turn the new one away as a duplicate.
    remoteAgentBootstrapInFlight = false;
    reconnectAttemptInFlight.reset();
    // With a living ssh pane the socket is tested and the fast route stays possible. Without one
    // the attempt goes straight to restarting ssh.
    scheduleRemoteReconnect(1, !hasLiveSSHSession());
}

// Handles the end of a pane's ssh process while a connection is being made. In the ready state
// nothing happens here; the heartbeat and the agent's disconnect handler notice that loss.
void ProjectTab::handleSSHChildExited() {
    if (!sshConnection) return;
    if (remoteWorkspaceState.is(Case::bootstrappingAgent)) {
        console("[RemoteAgent] SSH child exited during bootstrap");
        remoteWorkspaceState = RemoteWorkspaceState::bootstrapFailed("SSH connection lost during bootstrap");
        diagnoseFailedSSHConnection(*sshConnection);
    } else if (remoteWorkspaceState.is(Case::terminalConnecting)) {
        // No attempt number means this was a first connection. It is marked as failed and not
        // retried on a timer, but the host is watched so that its return triggers a reconnect.
        if (!reconnectAttemptInFlight) {
            console("[RemoteAgent] SSH child exited while still connecting, marking as failed");
            remoteWorkspaceState = RemoteWorkspaceState::bootstrapFailed("SSH connection failed");
            diagnoseFailedSSHConnection(*sshConnection);
            waitForHostToReturn();
        } else {
            // The number is copied before the reset, because the field has to be empty when the
            // next attempt is scheduled.
            int n = *reconnectAttemptInFlight;
            reconnectAttemptInFlight.reset();
            if (n > 7) {
                // No reason is passed, so no disconnect line is logged; the diagnosis started by
                // the transition can supply the text.
                transitionToDisconnected(std::nullopt);
            } else {
                console(fmt::format("[RemoteAgent] Relaunched SSH died, scheduling attempt {}", n + 1));
                scheduleRemoteReconnect(n + 1, true);
            }
        }
    }
}

// Looks for a readable cause of a failed connection and puts it in place of the current message.
// Calls that arrive while one diagnosis runs are ignored.
void ProjectTab::diagnoseFailedSSHConnection(const SSHConnectionInfo& info) {
    if (diagnosisInFlight) return;
    diagnosisInFlight = true;
    auto probe = info;
    // The probe is a copy that takes its identity file and jump host from the tab's reconnect
    // options, so values kept in a bookmark are used as well.
    auto [identity, jump] = sshReconnectOptions();
    probe.identityFile = identity;
    probe.jumpHost = jump;
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    background([weak, probe] {
        auto sentence = SSHConnectionManager::diagnoseFailure(probe, 20.0);
        MainQueue::async([weak, sentence] {
            auto tab = weak.lock();
            if (!tab) return;
            // Cleared before the early returns, so a diagnosis without a result does not block
            // later ones.
            tab->diagnosisInFlight = false;
            if (!sentence || tab->isClosing) return;
            auto& st = tab->remoteWorkspaceState;
            // The sentence is applied just where the tab still shows a failure. If a reconnection
            // began while the probe ran, its state is left alone.
            if (st.is(Case::disconnected))
                st = RemoteWorkspaceState::disconnected(sentence);
            else if (st.is(Case::terminalOnly) &&
                     st.terminalOnlyReason == RemoteWorkspaceState::TerminalOnlyReason::bootstrapFailed)
                st = RemoteWorkspaceState::bootstrapFailed(*sentence);
        });
    });
}

// Tells whether the tree on screen may no longer match the host.
bool ProjectTab::isRemoteTreeStale() const {
    if (!sshConnection) return false;
    switch (remoteWorkspaceState.state) {
    case Case::terminalOnly:
    case Case::disconnected:
        return true;
    case Case::reconnecting:
        // Attempt 1 runs without delay, so a short drop does not count as stale. From attempt 2 on
        // the tree does.
        return remoteWorkspaceState.attempt > 1;
    case Case::terminalConnecting:
        // On a first connection there is no old tree. With an attempt in flight the tab is coming
        // back, and what it shows dates from before the loss.
        return reconnectAttemptInFlight.has_value();
    default:
        return false;
    }
}

std::string ProjectTab::remoteReconnectingLabel() const {
    // Without a recorded loss, or when the clock was set back past it, the time is 0 and the label
    // reads "0s".
    double D = 0;
    if (remoteAgentLostAt)
        D = std::max(
            0.0,
            std::chrono::duration<double>(std::chrono::system_clock::now() - *remoteAgentLostAt).count());
    std::string duration;
    // Fractions are cut off and not rounded: 59.9 seconds gives "59s", 90 gives "1m" and 7199
    // gives "1h".
    if (D < 60)
        duration = fmt::format("{}s", static_cast<long>(D));
    else if (D < 3600)
        duration = fmt::format("{}m", static_cast<long>(D / 60));
    else
        duration = fmt::format("{}h", static_cast<long>(D / 3600));
    return "Reconnecting, out of touch for " + duration +
           ". What is shown is the last thing known, not the state of the machine.";
}

} // namespace orvane
