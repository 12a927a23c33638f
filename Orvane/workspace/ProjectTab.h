/*
 * Declares the live model of one tab, together with the small records it is created from or hands
 * to other tabs. The panes form one SplitNode tree: a pane operation computes a changed tree,
 * stores it in splitRoot, lets syncWebBrowserWithTree bring the web side into line and settles the
 * focus by leaf ID. Terminal panes call back through TerminalTabHost, while the file, notes,
 * attachment and gutter models hang off the tab and are renewed when its folder changes.
 * Splitting, closing and detaching panes first resume a paused tab, so those steps run on live
 * processes.
 */
#pragma once

#include "OrvaneUUID.h"
#include "platform/MainQueue.h"
#include "ssh/SSHConnectionInfo.h"
#include "terminal/TerminalTabHost.h"
#include "workspace/Color.h"
#include "workspace/RemoteWorkspaceState.h"
#include "workspace/SavedTabState.h"
#include "workspace/SplitNode.h"
#include "foundation/TabKind.h"
#include "workspace/TabModels.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace orvane {

// Forward declarations are enough for the shared_ptr members and parameters below. A source file
// that calls into one of these models includes its full header, as the pane code does.
class WebBrowserViewModel;
class CanvasViewModel;
class WebBrowserProfile;

// The defaulted comparison matches both strings exactly, so two spellings that differ only in
// letter case count as different repositories.
struct GitHubRepoRef {
    std::string owner;
    std::string name;
    bool operator==(const GitHubRepoRef&) const = default;
};

// What a free terminal tab is opened on.
struct FreeTerminalTarget {
    struct Folder {
        std::filesystem::path url;
    };
    struct SSH {
        SSHConnectionInfo info;
        std::string displayName;
    };
    struct Local {};
    // Local is the default, so a target built without arguments already means a plain local
    // terminal and the variant needs no separate "unset" state.
    std::variant<Folder, SSH, Local> value = Local{};

    static FreeTerminalTarget local() { return {Local{}}; }
    static FreeTerminalTarget folder(std::filesystem::path url) { return {Folder{std::move(url)}}; }
    // The display name travels apart from the connection info, so a tab can be labelled
    // differently from the host it connects to.
    static FreeTerminalTarget ssh(SSHConnectionInfo info, std::string name) {
        return {SSH{std::move(info), std::move(name)}};
    }
};

// The project fields a project hub is made from.
struct HubProject {
    UUID id;
    std::string name;
    std::string primaryPath;
    std::optional<std::string> colorHex;
    bool isRemote = false;
};

// What extractPane hands out: the running content and its label. The leaf ID and the position in
// the tree are not carried along, which is why the methods that take a pane back ask for a pane to
// put it beside.
struct PaneTaken {
    SplitNode::PaneContent content;
    std::optional<std::string> paneName;
};

// The application's settings that new tabs read (installed by the settings owner).
struct ProjectTabDefaults {
    // A std::function can be empty, and calling an empty one throws std::bad_function_call, so
    // test it before the call unless it is known to be installed.
    static std::function<TerminalEngine()> terminalEngine;
};

// What the remote connection needs of other subsystems, and its timings.
struct ProjectTabRemoteHooks {
    // The callback receives an optional of this type, so a receiver has four cases to handle: the
    // three outcomes here and no answer at all.
    enum class MulvoCoreChannel { refused, failed, open };
    // Opens (fresh: anew) the SSH channel of the tab's Mulvo core terminals.
    static std::function<void(std::weak_ptr<ProjectTab>, bool fresh,
                              std::function<void(std::optional<MulvoCoreChannel>)>)>
        ensureMulvoCoreChannel;
    // The file model served by the remote agent.
    static std::function<std::shared_ptr<TabFinder>(const std::shared_ptr<RemoteAgentConnection>&,
                                                    const SSHConnectionInfo&, const std::string&)>
        makeRemoteFinder;
    // Lines for the SSH diagnostics log.
    static std::function<void(const std::string&)> sshDiagnostics;
    static double heartbeatInterval;
    // Scales every reconnection delay (tests shorten them).
    static double delayScale;
};

// The environment an SSH pane hands the remote shell, in order.
std::vector<std::pair<std::string, std::string>>
buildSSHBootstrapEnvironment(const UUID& projectID, const std::string& projectName, const UUID& sessionID,
                             const std::optional<SSHConnectionInfo>& ssh,
                             const std::optional<std::string>& workspaceID,
                             const std::optional<std::string>& workspacePath);

// Announces that some tab's pin state changed; carries no data.
struct PinnedTabsRegistry {
    // Compare it with the value seen last; a difference tells that something changed, not which
    // tab did.
    int revision = 0;
    static PinnedTabsRegistry& shared();
};

// The live model of one tab. Tabs are shared; sessions and deferred work refer back weakly.
// Main thread only. Its terminal panes see it as their TerminalTabHost.
class ProjectTab : public std::enable_shared_from_this<ProjectTab>, public TerminalTabHost {
public:
    // Tag argument that steers construction towards the factories. A tab has to be owned by a
    // shared_ptr before its methods run, because they hand out weak_from_this and
    // shared_from_this, and the latter throws std::bad_weak_ptr on an object no shared_ptr owns.
    struct Private {};
    ProjectTab(Private, TabKind kind, TerminalEngine engine);
    ~ProjectTab() override;

    static std::shared_ptr<ProjectTab> make(TabKind kind, TerminalEngine engine = TerminalEngine::ghostty);

    // Constructors of the tab kinds.
    static std::shared_ptr<ProjectTab>
    makeProject(const std::filesystem::path& rootURL, std::optional<std::string> name = std::nullopt,
                bool deferReload = false, bool deferSession = false,
                std::optional<std::filesystem::path> stateRootURL = std::nullopt,
                std::optional<TerminalEngine> engine = std::nullopt);
    // Wraps a terminal pane that already exists in a project tab. breakOutLeaf takes this way when
    // the source tab has no origin record, passing on its own folder and engine.
    static std::shared_ptr<ProjectTab> makeWithSession(const std::filesystem::path& rootURL,
                                                       std::shared_ptr<TerminalPane> existingSession,
                                                       std::optional<std::string> paneName,
                                                       TerminalEngine engine);
    // With an existing session the tab is built around that pane, which is how breakOutLeaf moves
    // a running terminal into a tab of its own.
    static std::shared_ptr<ProjectTab>
    makeFreeTerminal(const FreeTerminalTarget& target,
                     std::shared_ptr<TerminalPane> existingSession = nullptr,
                     std::optional<std::string> paneName = std::nullopt, bool deferSession = false,
                     std::optional<TerminalEngine> engine = std::nullopt);
    static std::shared_ptr<ProjectTab>
    makeWebBrowser(std::string name, std::optional<std::string> initialURL = std::nullopt,
                   std::optional<Color> accentColor = std::nullopt,
                   std::optional<UUID> storeID = std::nullopt, bool hasCustomName = false,
                   std::optional<UUID> profileID = std::nullopt, SavedSplitNodePtr frozenSnapshot = nullptr);
    static std::shared_ptr<ProjectTab> makeWelcome();
    static std::shared_ptr<ProjectTab> makeFrozenPlaceholder(const SavedTabState& state, const UUID& id,
                                                             std::string name,
                                                             std::optional<std::string> accentHex);
    static std::shared_ptr<ProjectTab> makeProjectHub(const HubProject& project);
    static std::shared_ptr<ProjectTab> makeSSH(const SSHConnectionInfo& info, std::string name);
    static std::shared_ptr<ProjectTab> makeCanvas(const std::filesystem::path& fileURL,
                                                  std::optional<std::string> name = std::nullopt,
                                                  std::optional<Color> accentColor = std::nullopt);

    // A restore or a move may give exactly the next tab a known identity.
    static std::optional<UUID> pendingIdentity;
    static UUID takeIdentity();

    // ---- Identity and appearance
    const UUID id;
    // Fixed for the life of the tab. Even becomeFolderTerminal changes the folder and flags and
    // leaves the kind alone, so a check of the kind made once stays true.
    const TabKind tabKind;
    // Also fixed, and handed on when a pane is broken out, so the new tab runs the pane on the
    // same engine as before.
    const TerminalEngine terminalEngine;
    // Assigning it directly skips the reactions of setName. breakOutLeaf does so on a tab it has
    // only just made; for a tab already in use, go through the setter.
    std::string name;
    bool hasCustomName = false;
    bool nameIsFromPrivatePage = false;
    Color accentColor = Color::controlAccent();
    // breakOutLeaf sets it together with a colour taken from the origin record. breakOutWebLeaf
    // copies the accent colour alone and leaves this flag as it was.
    bool hasChosenAccent = false;
    // Marks a free terminal without a folder of its own. becomeFolderTerminal clears it for good,
    // while adoptMulvoContext leaves it set, so the tab can still follow another context or settle
    // on a folder later.
    bool isScratch = false;
    bool isPreviewOpen = false;
    bool isClosing = false;

    // Setting these runs the tab's reactions (label refresh, focus sync, pin registry).
    void setName(std::string value);
    void setGroupID(std::optional<UUID> value);
    void setFocusedLeafID(const UUID& value);
    void setIsPinned(bool value);
    // The ID can name a leaf that is not in the tree, for example before the first pane is
    // focused, so check containsLeaf before depending on it.
    const UUID& focusedLeafID() const { return focusedLeafID_; }
    const std::optional<UUID>& groupID() const { return groupID_; }
    bool isPinned() const { return isPinned_; }

    // ---- Placement and folders
    std::optional<UUID> spaceID, projectID, taskID;
    // A folder for project tabs, but the drawing's file for canvas tabs, where updateCanvasFileURL
    // replaces it. Web tabs can lack it; splitting one then falls back to the home directory.
    std::optional<std::filesystem::path> rootURL;
    // Set when the tab's saved state belongs somewhere other than its folder. becomeFolderTerminal
    // uses the folder itself when no state root is given.
    std::optional<std::filesystem::path> stateRootURL;
    // The folder adopted last by adoptMulvoContext, kept so that a repeated request for the same
    // folder is refused instead of rebuilding the models.
    std::optional<std::filesystem::path> mulvoContextRoot;
    // adoptMulvoContext fills this in only when the state folder differs from the context folder,
    // so an empty value means both are the same place.
    std::optional<std::filesystem::path> githubStateRoot;
    // Cleared before a new folder is probed, so the previous folder's repository does not linger
    // while the probe runs.
    std::optional<GitHubRepoRef> githubRepoRef;
    std::filesystem::path stateRoot() const;

    // ---- Panes
    std::optional<SplitNode> splitRoot;
    // These hold leaf IDs, not positions, so they survive moves and layout changes that keep the
    // ID. Whoever removes a leaf has to drop an ID that names it: closeLeaf and extractPane do so
    // for the zoom.
    std::optional<UUID> zoomedLeafID, markedLeafID, renamingLeafID;
    // Switched off when a workspace template replaces the panes, so typing is not repeated into
    // shells that were not there when the user turned it on.
    bool isSyncInputEnabled = false;
    bool showPaneNumbers = false;
    // Keyed by the terminal session's ID, not by leaf ID. This map is the owner: the links between
    // pane and shell are weak, so an entry has to be copied out before it is erased if the shell
    // should live on. Moving a pane to another tab moves its entry too.
    std::map<UUID, std::shared_ptr<CanvasShell>> canvasSessions;

    // ---- Per-tab models
    std::shared_ptr<TabFinder> finder;
    // May be null, since the model factory can be left unset. activateWorkspace then makes a store
    // for that one call without keeping it here.
    std::shared_ptr<TabWorkspaceStore> workspaceStore;
    std::optional<std::string> activeWorkspaceName;
    // Its callback for added files looks up the gutter when it fires, so the two can be installed
    // in either order.
    std::shared_ptr<TabAttachments> attachments;
    std::shared_ptr<TabNotes> notesStore;
    std::shared_ptr<CanvasViewModel> canvas;
    // Kept when a Mulvo context is adopted and one already exists, but made anew when the tab
    // becomes a folder terminal.
    std::shared_ptr<TabGutter> gutter;

    // ---- Web
    std::shared_ptr<WebBrowserViewModel> webBrowser;
    // The profile a new web pane gets when the caller names none. switchToProfile changes it for
    // the whole tab; switchWebPaneProfile changes a single pane and leaves this value alone.
    UUID webBrowserProfileID;
    std::optional<UUID> webTabStoreID;
    bool isCapturingMedia = false;
    bool isSwitchingWebProfile() const { return isSwitchingWebProfile_; }

    // ---- Remote
    std::optional<SSHConnectionInfo> sshConnection;
    std::optional<std::string> remoteWorkspaceID;
    std::optional<std::string> remoteWorkspacePath;
    RemoteWorkspaceState remoteWorkspaceState;
    bool remoteAgentBootstrapInFlight = false;
    bool remoteAttachmentsListing = false;
    WorkItem remoteReconnectWorkItem;
    WorkItem socketWatchSource;
    std::optional<int> reconnectAttemptInFlight;
    bool diagnosisInFlight = false;
    WorkItem remoteAgentPingTimer;
    bool remoteAgentPingInFlight = false;
    int remoteAgentPingMisses = 0;
    static constexpr int maxRemoteReconnectAttempts = 8;
    std::optional<std::chrono::system_clock::time_point> remoteAgentReadySince;
    std::optional<std::chrono::system_clock::time_point> remoteAgentLostAt;
    int lastRemoteReconnectAttempt = 0;
    bool observingWake = false;

    // ---- Hibernation and pinning
    bool isFrozen = false;
    // Separate from isFrozen: a tab counts as dormant when either one says so, so test isDormant
    // instead of one of the two.
    TabHibernation hibernation = TabHibernation::live;
    // The saved form of a frozen tab. becomeFolderTerminal edits this record in place instead of
    // building models, so the folder is already right when the tab is brought back.
    std::optional<SavedTabState> frozenRecord;
    std::optional<SavedTabState> wakeRecord;
    std::optional<int> wakePaneCount;
    SavedSplitNodePtr frozenSnapshot;
    std::function<void()> resumeBeforePaneChange;
    // What a pause stopped: the terminals in pause order, and the jobs that were stopped
    // already (a suspended job stays stopped on resume).
    std::vector<std::int32_t> pausedTTYs;
    std::set<std::int32_t> pausedPreStoppedPIDs;
    std::optional<std::string> pinnedFaviconData;
    bool hasPinnedFavicon = false;

    // ---- Change signal: a field the tab's views show changed.
    void announceChange() override;
    int changeCount() const { return changeCount_; }
    std::function<void()> onChange;

    // ---- Derived
    bool isSplit() const { return splitRoot && !splitRoot->isLeaf(); }
    // Guards most pane operations: canvas, welcome and hub tabs fail it and are left untouched.
    bool hostsPanes() const { return tabKind == TabKind::project || tabKind == TabKind::webBrowser; }
    std::shared_ptr<TerminalPane> focusedSession() const;
    std::shared_ptr<TerminalPane> terminal() const;
    std::vector<UUID> webLeafIDs() const;
    bool hasAnyUnreadNotification() const;
    bool hasAnyWorkingAgent() const;
    std::optional<std::string> detectedSSHTarget() const;
    bool sshDisconnected() const;
    bool isAtWebPaneCap() const;
    bool isAtCanvasPaneCap() const;
    std::optional<UUID> addressBarLeafID() const;
    bool canFreeze() const;
    // Frozen or paused: drawn as put aside and left out of the numbered tab shortcuts.
    bool isDormant() const { return isFrozen || hibernation != TabHibernation::live; }
    // Tabs that belong to a task are excluded, whatever their kind would allow.
    bool canHibernate() const { return tabKind == TabKind::project && !taskID; }
    // Pausing stops processes on local terminals only, and never a session manager's server.
    bool canPause() const;
    bool hasLiveSSHSession() const;
    std::optional<std::filesystem::path> handoffStateRoot() const;
    std::optional<SavedScratchState> scratchState() const;
    std::optional<SavedTabState> unstartedWakeRecord();

    // ---- Pane operations
    std::optional<UUID> splitFocused(SplitDirection direction,
                                     std::optional<std::string> workingDirectory = std::nullopt,
                                     std::optional<UUID> at = std::nullopt,
                                     std::optional<std::string> startupCommand = std::nullopt,
                                     int spawnDepth = 0, std::optional<UUID> spawnedBy = std::nullopt,
                                     bool takeFocus = true);
    // Does nothing when only one pane is left; closing the last pane means closing the tab, which
    // is left to the caller.
    void closeLeaf(const UUID& leafID);
    void moveLeaf(const UUID& sourceLeafID, const UUID& toLeafID, SplitNode::DropZone zone);
    void updateSplitRatio(const UUID& splitID, double ratio);
    void focusNext();
    void focusPrevious();
    // The index counts panes from zero in tree order, and one outside the tree is ignored.
    void jumpToPane(int index);
    void toggleZoom();
    void resizeFocusedPane(SplitDirection direction, double delta);
    void equalizeAllPanes();
    void applyLayout(LayoutPreset preset);
    void markOrSwap();
    void swapLeaves(const UUID& a, const UUID& b);
    void rotatePanes(bool clockwise);
    void setPaneName(const UUID& leafID, std::optional<std::string> name);
    void splitFocusedWithCanvasPane(SplitDirection direction, std::optional<std::string> filePath);
    // Moves the actual input focus into a pane. setFocusedLeafID records which pane is focused, so
    // a change made by the user needs both calls.
    void requestFocusForLeaf(const SplitNode::LeafData& leaf);
    // Call it before changing the tree, not after: once a pane has left the tab, the tab can no
    // longer reach it through splitRoot.
    void resumeIfPausedBeforePaneChange(const std::filesystem::path& ledger = pausedLedgerPath());
    // Continues what the pause stopped and clears its record; the life state is the caller's.
    void continuePausedProcesses(const std::filesystem::path& ledger = pausedLedgerPath());
    static std::filesystem::path pausedLedgerPath();

    // ---- Canvas-engine shells
    std::shared_ptr<CanvasShell> canvasSession(const std::shared_ptr<TerminalPane>& session);
    // Call it on the receiving tab. It does nothing when the source tab has no shell for the
    // session, so callers need not check the engine first.
    void adoptCanvasSession(const std::shared_ptr<TerminalPane>& session, ProjectTab& from);
    void adoptParkedCanvasSession(const std::shared_ptr<CanvasShell>& shell,
                                  const std::shared_ptr<TerminalPane>& session);
    void adoptParkedCanvasSessions();
    // The tab gives up its entry in canvasSessions, so the caller has to hold the returned shell.
    // The result is null unless the tab runs the canvas engine.
    std::shared_ptr<CanvasShell> releaseCanvasShellForWindow(const std::shared_ptr<TerminalPane>& session);
    // Ends the shells as well as dropping them, so hand over a shell that should survive before
    // calling this.
    void forgetCanvasSessions();

    // ---- Web panes
    void splitFocusedWithWebPane(SplitDirection direction,
                                 std::optional<std::string> initialURL = std::nullopt,
                                 std::optional<UUID> profileID = std::nullopt);
    void splitWebFocused(SplitDirection direction, std::optional<std::string> initialURL = std::nullopt,
                         std::optional<UUID> profileID = std::nullopt);
    // False means nothing changed: a switch is already running, the leaf is not a web pane, or it
    // uses that profile already.
    bool switchWebPaneProfile(const UUID& leafID, const UUID& profileID);
    void switchToProfile(const UUID& profileID);
    // On success the other tab is left without a tree and is the caller's to close. On failure
    // both tabs are as they were.
    bool mergeWebTabContent(ProjectTab& other);
    std::shared_ptr<ProjectTab> breakOutWebLeaf(const UUID& leafID);
    void wireWebBrowserCallbacks(const std::shared_ptr<WebBrowserViewModel>& model);
    void wireProjectWebPaneCallbacks(const std::shared_ptr<WebBrowserViewModel>& model);
    void syncWebBrowserWithTree(bool focusMoved);
    void refreshCaptureIndicator();
    static std::optional<std::string> webHomepageURL();
    static std::shared_ptr<ProjectTab> adopting(std::shared_ptr<WebBrowserViewModel> model, std::string name,
                                                std::optional<std::string> paneName);

    // ---- Detaching and returning
    std::optional<PaneTaken> extractPane(const UUID& leafID);
    // Refuses a leaf that is not a terminal before anything is detached, so a wrong ID costs the
    // tab nothing.
    std::optional<std::pair<std::shared_ptr<TerminalPane>, std::optional<std::string>>>
    extractLeaf(const UUID& leafID);
    // Describes how to reopen a detached pane of this tab. No value means that the pane belongs to
    // a local project and should return to a project tab on the same folder.
    std::optional<SavedScratchState> paneOriginState() const;
    // Null means that no pane was detached. Otherwise the pane has left this tab and lives in the
    // returned one, which the caller has to place.
    std::shared_ptr<ProjectTab> breakOutLeaf(const UUID& leafID);
    // False means the pane was not taken and is still the caller's, for example because the web or
    // drawing limit is reached.
    bool adoptReturningPane(const SplitNode::PaneContent& content, const UUID& beside,
                            std::optional<std::string> paneName);
    bool adoptReturningSession(const std::shared_ptr<TerminalPane>& session, const UUID& beside,
                               std::optional<std::string> paneName);

    // ---- Freezing, closing, notifications
    void freeze();
    void thaw();
    void clearAllNotifications();
    void prepareForClose();

    // ---- Saved records
    void restoreSplitTree(SplitNode tree);
    void capturePinnedFavicon();
    void restorePinnedFavicon(const std::optional<std::string>& bytes);
    std::optional<SplitNode> buildWebLeaves(const SavedSplitNode& saved, int& budget);
    static std::filesystem::path mulvoStateRoot(const std::filesystem::path& folder);

    // ---- Folder terminal, Mulvo context, templates
    bool becomeFolderTerminal(const std::filesystem::path& root,
                              std::optional<std::filesystem::path> stateRoot = std::nullopt);
    // False covers a folder that is already adopted as well as one that is unsuitable, so it is
    // not a sign of an error by itself.
    bool adoptMulvoContext(const std::filesystem::path& root);
    void updateCanvasFileURL(const std::filesystem::path& fileURL);
    void activateWorkspace(const WorkspaceTemplate& workspace);

    // ---- SSH
    std::vector<std::pair<std::string, std::string>> sshBootstrapEnvironment(const UUID& sessionID) const;
    void applyFreeSSHLaunch(const SplitNode& tree);
    void probeGitHubRemote();
    void probeRemoteGitHub(const std::string& path);
    bool isRemoteTreeStale() const;
    std::string remoteReconnectingLabel() const;
    void startRemoteAgentBootstrap();
    void reconnectSSH();
    void handleSSHChildExited() override;
    void stopRemoteAgentHeartbeat();
    void stopObservingWakeForReconnect();
    void noteComputerWoke();
    std::pair<std::optional<std::string>, std::optional<std::string>> sshReconnectOptions() const;
    // Reached by the main window's dropped-connection notice.
    void handleRemoteAgentDisconnect(bool requiresSSHReconnect);
    void scheduleRemoteReconnect(int attempt, bool requiresSSHReconnect);
    static double reconnectDelay(int attempt);

    // ---- What the tab's terminal panes ask of it
    UUID tabID() const override { return id; }
    std::string tabName() const override { return name; }
    // Goes through the setter, so a title coming from a terminal pane triggers the same reactions
    // as a rename by the user.
    void setTabName(const std::string& value) override { setName(value); }
    void setHasCustomName(bool custom) override { hasCustomName = custom; }
    bool syncsInput() const override { return isSyncInputEnabled; }
    std::vector<std::shared_ptr<GhosttySession>> allSessions() const override;
    bool hasSSHConnection() const override { return sshConnection.has_value(); }
    // The project and workspace variables of the tab's shells, read afresh at each start.
    std::vector<std::pair<std::string, std::string>> environmentVariables() const override;
    void adoptMulvoCoreFolder(const std::optional<std::string>& folder) override;
    void ensureMulvoCoreChannel() override;
    void requestMulvoCoreLabels() override { scheduleLabelsTask(); }
    // The attachment manager, when it is one that can upload to a host.
    std::shared_ptr<RemoteAttachmentUploader> remoteAttachments() const override;

private:
    friend class ProjectTabRemote;
    // Runs again on panes already in the tree when the folder models are replaced, so it has to
    // stay harmless when repeated on one session.
    void wireSession(const std::shared_ptr<TerminalPane>& session, bool withActivity);
    void installPasteToAttachments(const std::shared_ptr<TerminalPane>& session);
    std::function<void()> finderRefreshAction() const;
    void postLayoutChange();
    void scheduleLabelsTask();
    // closeLeaf passes false for the flag, and activateWorkspace passes true for the panes it
    // replaces.
    void releaseLeafContent(const SplitNode::LeafData& leaf, bool parkedKeepsRunning);
    // The common steps for web and drawing panes. The caller supplies how to insert the pane, how
    // to find its leaf and how to wire it; wiring happens only once the leaf was found.
    bool
    adoptReturningProjectPane(const UUID& beside, std::optional<std::string> paneName,
                              const std::function<SplitNode(const SplitNode&, const UUID&)>& insert,
                              const std::function<std::optional<SplitNode::LeafData>(const SplitNode&)>& find,
                              const std::function<void()>& wire);
    void installFolderModels(const std::filesystem::path& folder, const std::filesystem::path& stateFolder);

    // Remote connection internals.
    void waitForSocketAndBootstrap(const SSHConnectionInfo& info);
    void markControlMasterUnavailable();
    void finishRemoteAgentBootstrap(const SSHConnectionInfo& info);
    void continueBootstrap(const SSHConnectionInfo& info);
    void attachReadyAgent(const std::shared_ptr<RemoteAgentConnection>& agent, bool preserveFinder);
    void startRemoteAgentHeartbeat(const std::shared_ptr<RemoteAgentConnection>& agent);
    void performRemoteReconnectAttempt(int attempt, bool requiresSSHReconnect);
    void restartSSHTransport(const SSHConnectionInfo& info, int attempt);
    void relaunchSSHTerminal(const SSHConnectionInfo& info);
    void observeWakeForReconnect();
    void transitionToDisconnected(std::optional<std::string> reason);
    void waitForHostToReturn();
    void diagnoseFailedSSHConnection(const SSHConnectionInfo& info);
    void dropAgent(const std::shared_ptr<RemoteAgentConnection>& agent);
    void activateAgentFinder(const std::shared_ptr<RemoteAgentConnection>& agent);
    void restoreRemoteAttachments(const std::shared_ptr<RemoteAgentConnection>& agent);

    // Starts as a random ID that matches no leaf, so the field is never empty but may point
    // nowhere.
    UUID focusedLeafID_ = UUID::random();
    std::optional<UUID> groupID_;
    bool isPinned_ = false;
    // Set for the length of a profile switch, so a callback fired while pages are torn down cannot
    // start a second switch.
    bool isSwitchingWebProfile_ = false;
    int changeCount_ = 0;
    std::weak_ptr<TabFinder> sshFinderBox_;
    std::weak_ptr<RemoteAgentConnection> sshAgentBox_;
    // The box is shared while the pointer in it is weak: every holder sees a new target at once,
    // and no holder keeps the finder alive.
    std::shared_ptr<std::weak_ptr<TabFinder>> sharedFinderBox_;
    std::shared_ptr<std::weak_ptr<RemoteAgentConnection>> sharedAgentBox_;
    bool sshDisconnected_ = false;
    std::shared_ptr<std::function<void()>> heartbeatKeepAlive_;

public:
    // For the remote connection's background checks (read off the main thread).
    std::shared_ptr<std::atomic<bool>> closingFlag = std::make_shared<std::atomic<bool>>(false);
};

} // namespace orvane
