/*
 * Builds tabs of several kinds, keeps their focus, name and web model in step with the split tree,
 * and takes them apart on close. The static make functions create the object first and fill it in
 * afterwards, because the callbacks and setters need weak_from_this, which works only once a
 * shared_ptr owns the tab. Models and app-wide services come through optional hooks in two shared
 * registries, so an unset hook leaves a null model or skips the step. Callbacks hold the tab
 * weakly and do nothing once it is gone. Closing runs through prepareForClose, and the destructor
 * repeats the essential stops.
 */
#include "workspace/ProjectTab.h"

#include "terminal/GhosttySession.h"
#include "terminal/PastedImages.h"
#include "terminal/ProcessInspector.h"
#include "terminal/TTYProcessSuspender.h"
#include "terminal/patches/TerminalSurface.h"

#include "OrvaneStoragePaths.h"
#include "browser/WebBrowserProfile.h"
#include "browser/WebBrowserViewModel.h"
#include "canvas/CanvasViewModel.h"
#include "platform/OrvaneNotificationCenter.h"
#include "projects/ProjectPreferencesStore.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/SSHConnectionManager.h"
#include "workspace/TerminalPane.h"

#include <algorithm>
#include <csignal>
#include <thread>

namespace orvane {

namespace fs = std::filesystem;

std::optional<UUID> ProjectTab::pendingIdentity;

TabModelFactory& TabModelFactory::shared() {
    static TabModelFactory f;
    return f;
}

TabServices& TabServices::shared() {
    static TabServices s;
    return s;
}

std::optional<SavedGutterState> TabGutter::toSaved() const {
    return std::nullopt;
}

PinnedTabsRegistry& PinnedTabsRegistry::shared() {
    static PinnedTabsRegistry r;
    return r;
}

namespace {

const UUID& defaultProfileID() {
    return WebBrowserProfile::defaultProfileID();
}

// Falls back to ghostty while the settings hook is unset, so tabs can be made before the
// application installs it.
TerminalEngine engineSetting() {
    return ProjectTabDefaults::terminalEngine ? ProjectTabDefaults::terminalEngine()
                                              : TerminalEngine::ghostty;
}

fs::path homeFolder() {
    return OrvaneStoragePaths::homeDirectory();
}

} // namespace

std::function<TerminalEngine()> ProjectTabDefaults::terminalEngine;

// The reserved id is used once: the next tab constructed, of whatever kind, takes it and clears
// it. A caller that reserves an id must therefore create the intended tab before any other, and
// later tabs get random ids again.
UUID ProjectTab::takeIdentity() {
    if (auto id = pendingIdentity) {
        pendingIdentity.reset();
        return *id;
    }
    return UUID::random();
}

ProjectTab::ProjectTab(Private, TabKind kind, TerminalEngine engine)
    : id(takeIdentity()), tabKind(kind), terminalEngine(engine), webBrowserProfileID(defaultProfileID()) {}

ProjectTab::~ProjectTab() {
    // A tab can be dropped without a close: repeat the essential stops.
    remoteReconnectWorkItem.cancel();
    // These stops may already have run in prepareForClose, so each of them has to tolerate a
    // second call.
    remoteAgentPingTimer.cancel();
    socketWatchSource.cancel();
    closingFlag->store(true);
    PastedImages::removeForTab(id);
    if (remoteWorkspaceState.is(RemoteWorkspaceState::Case::ready) && remoteWorkspaceState.agent)
        dropAgent(remoteWorkspaceState.agent);
    if (attachments) attachments->cleanup();
    if (splitRoot)
        for (auto& leaf : splitRoot->allLeaves())
            releaseLeafContent(leaf, true);
}

std::shared_ptr<ProjectTab> ProjectTab::make(TabKind kind, TerminalEngine engine) {
    return std::make_shared<ProjectTab>(Private{}, kind, engine);
}

// Saved state goes to the separate state folder when one is set, otherwise to the project folder.
// A tab with neither gets an empty path, so callers must be ready for that.
fs::path ProjectTab::stateRoot() const {
    if (stateRootURL) return *stateRootURL;
    return rootURL.value_or(fs::path());
}

// ---- Observers

void ProjectTab::announceChange() {
    // Counted before the callback runs, so an observer that reads the count sees the new value.
    ++changeCount_;
    if (onChange) onChange();
}

// Defers the label request to a later turn of the main queue and holds the tab weakly, so a tab
// dropped in the meantime is skipped. The hook is looked up when the task runs, not when it is
// queued.
void ProjectTab::scheduleLabelsTask() {
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    MainQueue::async([weak] {
        auto tab = weak.lock();
        if (!tab) return;
        if (auto& f = TabServices::shared().requestMulvoCoreLabels) f(tab->id);
    });
}

void ProjectTab::setName(std::string value) {
    // An unchanged name returns early, so pages that repeat their title do not queue label
    // requests.
    if (value == name) return;
    name = std::move(value);
    scheduleLabelsTask();
}

void ProjectTab::setGroupID(std::optional<UUID> value) {
    if (value == groupID_) return;
    groupID_ = value;
    scheduleLabelsTask();
}

void ProjectTab::setFocusedLeafID(const UUID& value) {
    if (value == focusedLeafID_) return;
    // The new id must be stored before the sync, which reads it to find the focused leaf. Passing
    // true lets the sync refresh the tab name even if the web model stays the same.
    focusedLeafID_ = value;
    syncWebBrowserWithTree(true);
    MainQueue::async([] {
        if (auto& f = TabServices::shared().checkFocus) f();
    });
}

void ProjectTab::setIsPinned(bool value) {
    if (value == isPinned_) return;
    isPinned_ = value;
    // Pinning changes no list here; the shared revision number is what tells readers of the
    // registry that something moved.
    PinnedTabsRegistry::shared().revision += 1;
}

void ProjectTab::postLayoutChange() {
    OrvaneNotificationCenter::shared().post("orvane.paneLayoutDidChange", id);
}

// ---- Wiring of sessions

std::function<void()> ProjectTab::finderRefreshAction() const {
    std::weak_ptr<TabFinder> weakFinder = finder;
    return [weakFinder] {
        auto f = weakFinder.lock();
        if (f && f->isWatching() && !f->watchCoversGit()) f->scheduleFSRefresh();
    };
}

void ProjectTab::installPasteToAttachments(const std::shared_ptr<TerminalPane>& session) {
    if (!attachments) {
        // Clears a handler left from an earlier tab, since a session can move between tabs and
        // would otherwise keep sending pasted files to the old one.
        session->onFilePaste = nullptr;
        return;
    }
    std::weak_ptr<TabAttachments> weak = attachments;
    session->onFilePaste = [weak](const std::vector<std::string>& paths) {
        if (auto a = weak.lock()) a->addFiles(paths);
    };
}

// Install the finder and attachments before calling this, because both callbacks capture the
// models the tab has at this moment.
void ProjectTab::wireSession(const std::shared_ptr<TerminalPane>& session, bool withActivity) {
    session->parentTab = weak_from_this();
    if (withActivity) session->activityHandler = finderRefreshAction();
    installPasteToAttachments(session);
}

// ---- Constructors

namespace {

struct FolderLook {
    std::string name;
    Color color;
};

// A name passed in wins, even an empty one, then the stored name, then the last path component:
// "/work/app" gives "app". The colour stays at the system accent unless the preferences hold a hex
// value that parses.
FolderLook folderLook(const fs::path& root, const std::optional<std::string>& name) {
    auto& prefs = ProjectPreferencesStore::shared();
    FolderLook look{name.value_or(""), Color::controlAccent()};
    if (!name) {
        if (auto stored = prefs.name(root.string()))
            look.name = *stored;
        else
            look.name = root.filename().string();
    }
    if (auto hex = prefs.preferences(root.string()).color)
        if (auto c = Color::fromHex(*hex)) look.color = *c;
    return look;
}

} // namespace

// The finder looks at the folder itself while attachments live under the state folder, and the two
// may differ. The finder is linked after both exist, since it needs the attachments pointer and
// the tab id.
void ProjectTab::installFolderModels(const fs::path& folder, const fs::path& stateFolder) {
    auto& f = TabModelFactory::shared();
    finder = f.makeFinder ? f.makeFinder(folder, true) : nullptr;
    attachments = f.makeAttachments ? f.makeAttachments(stateFolder) : nullptr;
    if (finder) {
        finder->tabID = id;
        finder->attachmentManager = attachments;
    }
}

std::shared_ptr<ProjectTab> ProjectTab::makeProject(const fs::path& rootURL, std::optional<std::string> name,
                                                    bool deferReload, bool deferSession,
                                                    std::optional<fs::path> stateRootURL,
                                                    std::optional<TerminalEngine> engine) {
    auto tab = make(TabKind::project, engine.value_or(engineSetting()));
    auto& f = TabModelFactory::shared();
    tab->rootURL = rootURL;
    tab->stateRootURL = stateRootURL;
    // From here on two roots are in play. With rootURL "/work/app" and stateRootURL "/state/app",
    // the finder, name and colour follow "/work/app", while workspace, attachments, notes and
    // gutter use "/state/app".
    auto R = tab->stateRoot();
    auto look = folderLook(rootURL, name);
    tab->name = look.name;
    tab->accentColor = look.color;
    tab->finder = f.makeFinder ? f.makeFinder(rootURL, deferReload) : nullptr;
    tab->workspaceStore = f.makeWorkspaceStore ? f.makeWorkspaceStore(R) : nullptr;
    if (tab->workspaceStore) tab->workspaceStore->load();
    tab->attachments = f.makeAttachments ? f.makeAttachments(R) : nullptr;
    // The detached thread may outlive both this call and the tab, so it owns copies of the hook
    // and the path and touches nothing of the tab.
    if (f.sweepHandoff) std::thread([sweep = f.sweepHandoff, R] { sweep(R); }).detach();
    tab->notesStore = f.notesStore ? f.notesStore(R) : nullptr;
    if (!deferSession) {
        auto session = TerminalPane::make();
        session->workingDirectory = rootURL.string();
        auto leaf = SplitNode::leaf(SplitNode::PaneContent::terminal(session));
        tab->splitRoot = leaf;
        tab->syncWebBrowserWithTree(false);
        // Focus is set after the tree is in place, so the lookup by leaf id can succeed.
        tab->setFocusedLeafID(leaf.nodeID());
        session->parentTab = tab;
        tab->installPasteToAttachments(session);
    } else {
        tab->splitRoot.reset();
        tab->syncWebBrowserWithTree(false);
        // With the session deferred there is no tree yet, so the focus gets a fresh id that
        // matches no leaf. Until a tree is installed and focus set again, focusedSession returns
        // null.
        tab->setFocusedLeafID(UUID::random());
    }
    if (tab->finder) {
        tab->finder->tabID = tab->id;
        tab->finder->attachmentManager = tab->attachments;
    }
    tab->gutter =
        f.makeGutter ? f.makeGutter(f.gutterLayout ? f.gutterLayout(R.string()) : std::nullopt) : nullptr;
    if (tab->attachments) {
        // The tab owns the attachments and they own this callback, so a strong pointer here would
        // form a cycle and keep the tab alive.
        std::weak_ptr<ProjectTab> weak = tab;
        tab->attachments->onFilesAdded = [weak] {
            if (auto t = weak.lock(); t && t->gutter) t->gutter->revealAttachmentCard();
        };
    }
    tab->probeGitHubRemote();
    return tab;
}

// Wraps a session that already exists, so it is neither started nor given a working directory. No
// separate state folder is set, which puts workspace, attachments and notes under rootURL, and the
// gutter starts without a stored layout.
std::shared_ptr<ProjectTab> ProjectTab::makeWithSession(const fs::path& rootURL,
                                                        std::shared_ptr<TerminalPane> existingSession,
                                                        std::optional<std::string> paneName,
                                                        TerminalEngine engine) {
    auto tab = make(TabKind::project, engine);
    auto& f = TabModelFactory::shared();
    tab->rootURL = rootURL;
    auto look = folderLook(rootURL, std::nullopt);
    tab->name = look.name;
    tab->accentColor = look.color;
    tab->finder = f.makeFinder ? f.makeFinder(rootURL, false) : nullptr;
    tab->workspaceStore = f.makeWorkspaceStore ? f.makeWorkspaceStore(rootURL) : nullptr;
    if (tab->workspaceStore) tab->workspaceStore->load();
    auto leaf = SplitNode::leaf(SplitNode::PaneContent::terminal(existingSession), paneName);
    // Initial values: no observer runs.
    tab->splitRoot = leaf;
    // Writing the field directly skips the web sync and the queued focus check that
    // setFocusedLeafID would cause.
    tab->focusedLeafID_ = leaf.nodeID();
    tab->attachments = f.makeAttachments ? f.makeAttachments(rootURL) : nullptr;
    tab->notesStore = f.notesStore ? f.notesStore(rootURL) : nullptr;
    if (tab->finder) {
        tab->finder->tabID = tab->id;
        tab->finder->attachmentManager = tab->attachments;
    }
    existingSession->parentTab = tab;
    tab->installPasteToAttachments(existingSession);
    tab->gutter = f.makeGutter ? f.makeGutter(std::nullopt) : nullptr;
    if (tab->attachments) {
        std::weak_ptr<ProjectTab> weak = tab;
        tab->attachments->onFilesAdded = [weak] {
            if (auto t = weak.lock(); t && t->gutter) t->gutter->revealAttachmentCard();
        };
    }
    tab->probeGitHubRemote();
    return tab;
}

// An SSH target, a local folder or neither decides the root, name and launch. These tabs are
// marked scratch, get no finder or attachments, and use the home folder as root unless a folder is
// given.
std::shared_ptr<ProjectTab> ProjectTab::makeFreeTerminal(const FreeTerminalTarget& target,
                                                         std::shared_ptr<TerminalPane> existingSession,
                                                         std::optional<std::string> paneName,
                                                         bool deferSession,
                                                         std::optional<TerminalEngine> engine) {
    auto* ssh = std::get_if<FreeTerminalTarget::SSH>(&target.value);
    auto* folder = std::get_if<FreeTerminalTarget::Folder>(&target.value);
    TerminalEngine e;
    // SSH ignores the engine argument and uses ghostty. An adopted session also defaults to
    // ghostty rather than to the setting, and only a new local shell follows the user's choice.
    if (ssh)
        e = TerminalEngine::ghostty;
    else if (existingSession)
        e = engine.value_or(TerminalEngine::ghostty);
    else
        e = engine.value_or(engineSetting());
    auto tab = make(TabKind::project, e);
    fs::path D = folder ? folder->url : homeFolder();
    tab->rootURL = D;
    tab->accentColor = Color::secondaryLabel();
    tab->isScratch = true;
    tab->name = folder ? D.filename().string() : ssh ? ssh->displayName : std::string("Terminal");
    if (ssh) tab->sshConnection = ssh->info;
    // Shared by the adopted and the new session so that both get the same order: tree first, then
    // focus, then the link back to the tab.
    auto place = [&](std::shared_ptr<TerminalPane> session) {
        auto leaf = SplitNode::leaf(SplitNode::PaneContent::terminal(session), paneName);
        tab->splitRoot = leaf;
        tab->syncWebBrowserWithTree(false);
        tab->setFocusedLeafID(leaf.nodeID());
        session->parentTab = tab;
    };
    // An adopted session keeps its own directory and launch command; even for an SSH target
    // nothing is rebuilt, as its shell is taken as it is.
    if (existingSession) {
        place(existingSession);
    } else if (deferSession) {
        tab->syncWebBrowserWithTree(false);
        tab->setFocusedLeafID(UUID::random());
    } else {
        auto session = TerminalPane::make();
        place(session);
        if (!tab->sshConnection) {
            session->workingDirectory = D.string();
        } else {
            session->sshHost = tab->sshConnection->host;
            // The bootstrap environment is built from the session id, so the session has to exist
            // before the command can be made. The command line and the argument list come from the
            // same result and should stay in step.
            auto cmd = SSHCommandBuilder::sshInitialConnect(*tab->sshConnection,
                                                            tab->sshBootstrapEnvironment(session->id));
            session->launchCommand = cmd.commandLine();
            session->launchArguments = cmd.argv;
        }
    }
    return tab;
}

std::shared_ptr<ProjectTab>
ProjectTab::makeWebBrowser(std::string name, std::optional<std::string> initialURL,
                           std::optional<Color> accentColor, std::optional<UUID> storeID, bool hasCustomName,
                           std::optional<UUID> profileID, SavedSplitNodePtr frozenSnapshot) {
    auto tab = make(TabKind::webBrowser, engineSetting());
    tab->name = std::move(name);
    tab->accentColor = accentColor.value_or(Color::controlAccent());
    tab->webTabStoreID = storeID.value_or(UUID::random());
    tab->hasCustomName = hasCustomName;
    tab->webBrowserProfileID = profileID.value_or(defaultProfileID());
    // A frozen tab returns before a web model or tree is made, so it has no page, callbacks or
    // focused leaf, and initialURL is ignored.
    if (frozenSnapshot) {
        tab->frozenSnapshot = std::move(frozenSnapshot);
        tab->isFrozen = true;
        return tab;
    }
    auto model = std::make_shared<WebBrowserViewModel>(tab->webBrowserProfileID);
    tab->webBrowser = model;
    auto leaf = SplitNode::leaf(SplitNode::PaneContent::web(model));
    tab->splitRoot = leaf;
    tab->syncWebBrowserWithTree(false);
    tab->setFocusedLeafID(leaf.nodeID());
    // Callbacks are attached before navigation starts, so title or capture changes from the first
    // page load are not missed.
    tab->wireWebBrowserCallbacks(model);
    if (initialURL) model->navigate(*initialURL);
    return tab;
}

std::shared_ptr<ProjectTab> ProjectTab::makeWelcome() {
    auto tab = make(TabKind::welcome, TerminalEngine::ghostty);
    tab->name = "New Tab";
    tab->accentColor = Color::secondaryLabel();
    return tab;
}

std::shared_ptr<ProjectTab> ProjectTab::makeFrozenPlaceholder(const SavedTabState& state,
                                                              const UUID& reserved, std::string name,
                                                              std::optional<std::string> accentHex) {
    (void)reserved; // the caller reserves it through pendingIdentity
    // The id reserved by the caller is consumed inside this call, which is why nothing may
    // construct another tab in between.
    auto tab = make(TabKind::project, TerminalEngine::ghostty);
    if (!state.scratch) {
        // A missing root path leaves rootURL unset, and so does an SSH scratch tab below. A local
        // scratch tab without a stored directory gets the home folder instead.
        if (state.rootPath) tab->rootURL = fs::path(*state.rootPath);
    } else if (!state.scratch->isSSH) {
        tab->rootURL =
            state.scratch->localDirectory ? fs::path(*state.scratch->localDirectory) : homeFolder();
    }
    tab->name = std::move(name);
    tab->accentColor = Color::controlAccent();
    if (accentHex)
        if (auto c = Color::fromHex(*accentHex)) tab->accentColor = *c;
    // Marked as custom so that later automatic naming leaves the restored name alone.
    tab->hasCustomName = true;
    tab->isScratch = state.scratch.has_value();
    // The whole record is kept in the tab, because no tree or session is created from it here.
    tab->frozenRecord = state;
    tab->hibernation = TabHibernation::frozen;
    tab->spaceID = state.spaceID;
    tab->setGroupID(state.groupID);
    return tab;
}

std::shared_ptr<ProjectTab> ProjectTab::makeProjectHub(const HubProject& project) {
    auto tab = make(TabKind::projectHub, TerminalEngine::ghostty);
    tab->rootURL = fs::path(project.primaryPath);
    tab->name = project.name;
    tab->accentColor = Color::controlAccent();
    if (project.colorHex)
        if (auto c = Color::fromHex(*project.colorHex)) tab->accentColor = *c;
    auto& f = TabModelFactory::shared();
    // A remote project's path is not on this machine, so it gets no finder.
    if (!project.isRemote && f.makeFinder) tab->finder = f.makeFinder(*tab->rootURL, true);
    tab->hasCustomName = true;
    tab->projectID = project.id;
    return tab;
}

std::shared_ptr<ProjectTab> ProjectTab::makeCanvas(const fs::path& fileURL, std::optional<std::string> name,
                                                   std::optional<Color> accentColor) {
    auto tab = make(TabKind::canvas, TerminalEngine::ghostty);
    auto& prefs = ProjectPreferencesStore::shared();
    tab->rootURL = fileURL;
    tab->hasCustomName = name.has_value();
    // The name comes from the argument, then from the preferences for this file, then from the
    // file name without its extension: "/docs/plan.canvas" gives "plan". Only the first case
    // counts as a custom name.
    if (name)
        tab->name = *name;
    else if (auto stored = prefs.name(fileURL.string()))
        tab->name = *stored;
    else
        tab->name = fileURL.stem().string();
    tab->accentColor = Color::controlAccent();
    if (accentColor)
        tab->accentColor = *accentColor;
    else if (auto hex = prefs.preferences(fileURL.string()).color)
        if (auto c = Color::fromHex(*hex)) tab->accentColor = *c;
    tab->canvas = std::make_shared<CanvasViewModel>(fileURL.string());
    return tab;
}

// ---- Indicators

std::shared_ptr<TerminalPane> ProjectTab::focusedSession() const {
    if (!splitRoot) return nullptr;
    auto leaf = splitRoot->findLeaf(focusedLeafID_);
    return leaf ? leaf->content.sessionPtr() : nullptr;
}

// Returns the first session in tree order whatever has the focus, so it can differ from
// focusedSession.
std::shared_ptr<TerminalPane> ProjectTab::terminal() const {
    if (!splitRoot) return nullptr;
    auto all = splitRoot->allSessions();
    return all.empty() ? nullptr : all.front();
}

std::vector<UUID> ProjectTab::webLeafIDs() const {
    std::vector<UUID> out;
    if (!splitRoot) return out;
    for (auto& l : splitRoot->allLeaves())
        if (l.isWeb()) out.push_back(l.id);
    return out;
}

bool ProjectTab::hasAnyUnreadNotification() const {
    if (!splitRoot) return false;
    for (auto& s : splitRoot->allSessions())
        if (s->hasUnreadNotification) return true;
    return false;
}

bool ProjectTab::hasAnyWorkingAgent() const {
    if (!splitRoot) return false;
    for (auto& s : splitRoot->allSessions())
        if (s->isAgentWorking) return true;
    return false;
}

std::optional<std::string> ProjectTab::detectedSSHTarget() const {
    if (!splitRoot) return std::nullopt;
    for (auto& s : splitRoot->allSessions())
        if (s->detectedSSHTarget) return s->detectedSSHTarget;
    return std::nullopt;
}

// The remote workspace state is checked first; the plain flag only decides when that state is
// neither reconnecting nor disconnected.
bool ProjectTab::sshDisconnected() const {
    if (remoteWorkspaceState.is(RemoteWorkspaceState::Case::reconnecting) ||
        remoteWorkspaceState.is(RemoteWorkspaceState::Case::disconnected))
        return true;
    return sshDisconnected_;
}

bool ProjectTab::isAtWebPaneCap() const {
    // The limit is reached at the fourth web pane: with 3 panes this is false and one more fits,
    // with 4 it is true.
    return hostsPanes() && splitRoot && splitRoot->webLeafCount() > 3;
}

bool ProjectTab::isAtCanvasPaneCap() const {
    return hostsPanes() && splitRoot && splitRoot->canvasLeafCount() > 3;
}

// Looks at the whole tree instead of the pane that reported, since one pane may stop its camera
// while another still uses the microphone.
void ProjectTab::refreshCaptureIndicator() {
    bool capturing = false;
    if (splitRoot)
        for (auto& l : splitRoot->allLeaves())
            if (auto* w = l.content.webModel(); w && (w->usesCamera || w->usesMicrophone)) {
                capturing = true;
                break;
            }
    if (capturing != isCapturingMedia) isCapturingMedia = capturing;
}

bool ProjectTab::hasLiveSSHSession() const {
    if (!splitRoot) return false;
    for (auto& s : splitRoot->allSessions()) {
        // Panes tied to a core terminal, or waiting for one, do not count here even if they have
        // an SSH host.
        if (!s->sshHost || s->coreTerminalAddress || s->coreTerminalPending) continue;
        bool running;
        // A pane backed by a canvas shell is judged by that shell, as long as it still exists;
        // other panes are judged by whether they have a surface.
        if (auto shell = s->canvasBacking.lock())
            running = shell->isLive();
        else
            running = s->hasSurface();
        if (running && !s->childExited()) return true;
    }
    return false;
}

// A scratch tab has no project of its own, so its root folder is not used: the result comes from
// its context root or is empty. Other tabs prefer the separate state folder to the project folder.
std::optional<fs::path> ProjectTab::handoffStateRoot() const {
    if (isScratch) {
        if (mulvoContextRoot) return mulvoStateRoot(*mulvoContextRoot);
        return std::nullopt;
    }
    if (stateRootURL) return stateRootURL;
    return rootURL;
}

// Call this before changing the panes of a tab. It does nothing unless the tab is paused, and it
// tries the installed hook first, continuing the processes directly only if the tab is still
// paused afterwards.
void ProjectTab::resumeIfPausedBeforePaneChange(const fs::path& ledger) {
    if (hibernation != TabHibernation::paused) return;
    // Copied so that the hook can clear or replace the member while it is running.
    if (auto hook = resumeBeforePaneChange) {
        hook();
        if (hibernation != TabHibernation::paused) return;
    }
    continuePausedProcesses(ledger);
    // The quiet time of an agent counts from the resume, not from before the pause.
    for (auto& s : allSessions()) s->lastOutputAt = GhosttySession::Clock::now();
    // The state changes before observers are told, so they already see the tab as live.
    hibernation = TabHibernation::live;
    resumeBeforePaneChange = nullptr;
    announceChange();
}

fs::path ProjectTab::pausedLedgerPath() { return PausedProcessLedger::defaultPath(); }

void ProjectTab::continuePausedProcesses(const fs::path& ledger) {
    // With no paused terminals the ledger is neither read nor written.
    if (!pausedTTYs.empty()) {
        auto record = PausedProcessLedger::load(ledger);
        record.set({}, id, std::nullopt);
        record.save(ledger);
        // Processes that were already stopped before the pause are handed over separately, so a
        // job the user had suspended can be told apart from those the pause stopped.
        std::set<pid_t> keep(pausedPreStoppedPIDs.begin(), pausedPreStoppedPIDs.end());
        for (int tty : pausedTTYs) {
            // The process table is read again for each terminal, so the signal goes by the
            // processes present now and not by those seen at the pause.
            auto rows = TTYProcessSuspender::processesOnTTY(tty, TTYProcessSuspender::processTable());
            auto shell = TTYProcessSuspender::shellPID(rows);
            TTYProcessSuspender::send(SIGCONT, TTYProcessSuspender::continueOrder(rows, shell, keep));
        }
    }
    pausedTTYs.clear();
    pausedPreStoppedPIDs.clear();
}

// One unsuitable pane rules out the whole tab: a tmux or mulvo session name, or tmux running in
// the foreground. SSH tabs are refused outright, and panes without a surface or a readable
// foreground process do not block the pause.
bool ProjectTab::canPause() const {
    if (!canHibernate() || sshConnection) return false;
    for (auto& pane : splitRoot ? splitRoot->allSessions() : std::vector<std::shared_ptr<TerminalPane>>{}) {
        if (pane->tmuxSessionName || pane->mulvoSessionName) return false;
        auto* session = dynamic_cast<GhosttySession*>(pane.get());
        auto* surface = session ? session->surface() : nullptr;
        if (!surface) continue;
        pid_t fg = surface->foregroundPID();
        if (fg < 1 || fg > 2147483646) continue;
        auto job = ProcessInspector::process(fg);
        if (!job || job->name.empty()) continue;
        auto name = job->name;
        // Trimmed and lowercased before the comparison, so " TMUX " also matches. A name made only
        // of whitespace becomes empty and matches nothing.
        auto b = name.find_first_not_of(" \t\r\n");
        auto e = name.find_last_not_of(" \t\r\n");
        name = b == std::string::npos ? "" : name.substr(b, e - b + 1);
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == "tmux") return false;
    }
    return true;
}

// Offers the saved record only while the woken tab is still untouched, meaning that no pane has
// started and the number of panes is as expected.
std::optional<SavedTabState> ProjectTab::unstartedWakeRecord() {
    if (!wakeRecord) return std::nullopt;
    if (splitRoot)
        for (auto& s : splitRoot->allSessions()) {
            auto shell = s->canvasBacking.lock();
            if (s->isStarted() || (shell && shell->started)) {
                // Once something has started, the record is stale for good, so it is dropped
                // together with its count and later calls return early.
                wakeRecord.reset();
                wakePaneCount.reset();
                return std::nullopt;
            }
        }
    // The stored count wins, then the leaves of the saved tree, then 1 for a record without a
    // tree. If 3 panes are expected and one was closed, 2 differs from 3 and no record is
    // returned, though it is kept.
    int expected = wakePaneCount           ? *wakePaneCount
                   : wakeRecord->splitTree ? wakeRecord->splitTree->leafCount()
                                           : 1;
    int have = splitRoot ? splitRoot->leafCount() : 0;
    if (have != expected) return std::nullopt;
    return wakeRecord;
}

// ---- Web wiring and focus sync

void ProjectTab::syncWebBrowserWithTree(bool focusMoved) {
    if (tabKind != TabKind::webBrowser) return;
    if (splitRoot) {
        auto leaf = splitRoot->findLeaf(focusedLeafID_);
        if (leaf && leaf->content.webModel()) {
            auto M = leaf->content.webPtr();
            if (webBrowser != M)
                webBrowser = M;
            else if (!focusMoved)
                return;
            if (!hasCustomName && !M->pageTitle.empty()) {
                setName(M->pageTitle);
                // Set together with the name, so the flag describes the page that the current name
                // came from.
                nameIsFromPrivatePage = M->profileID() == WebBrowserProfile::privateProfileID();
            }
            return;
        }
    }
    std::shared_ptr<WebBrowserViewModel> candidate;
    if (splitRoot) {
        for (auto& l : splitRoot->allLeaves())
            if (auto w = l.content.webPtr()) {
                if (w == webBrowser) return;
                if (!candidate) candidate = w;
            }
    }
    if (webBrowser != candidate) webBrowser = candidate;
}

namespace {

// Looks the model up afresh on each callback, because its pane may have been moved or removed
// since the callback was installed; an empty result makes the callers stop.
std::optional<UUID> leafShowing(const std::optional<SplitNode>& tree, const WebBrowserViewModel* model) {
    if (!tree) return std::nullopt;
    for (auto& l : tree->allLeaves())
        if (l.content.webModel() == model) return l.id;
    return std::nullopt;
}

} // namespace

// The model is captured weakly too: it stores these callbacks itself, and a strong pointer would
// make it keep itself alive.
void ProjectTab::wireWebBrowserCallbacks(const std::shared_ptr<WebBrowserViewModel>& model) {
    std::weak_ptr<ProjectTab> weakTab = weak_from_this();
    std::weak_ptr<WebBrowserViewModel> weakModel = model;
    model->onCaptureStateChanged = [weakTab] {
        if (auto t = weakTab.lock()) t->refreshCaptureIndicator();
    };
    model->onWebNotification = [weakTab](const std::string& title, const std::string& body) {
        auto t = weakTab.lock();
        if (t && TabServices::shared().deliverWebNotification)
            TabServices::shared().deliverWebNotification(t->id, title, body);
    };
    model->onTitleChanged = [weakTab, weakModel](const std::string& title) {
        auto t = weakTab.lock();
        auto m = weakModel.lock();
        if (!t || !m) return;
        // Only the pane that webBrowser points to may rename the tab, so background panes in a
        // split cannot overwrite its title, and a custom name is left alone.
        if (!t->hasCustomName && !title.empty() && t->webBrowser == m) {
            t->setName(title);
            t->nameIsFromPrivatePage = m->profileID() == WebBrowserProfile::privateProfileID();
        }
    };
    model->onFaviconChanged = [weakTab] {
        if (auto t = weakTab.lock()) t->announceChange();
    };
    // Needs no tab at all: the request is broadcast with its foreground flag, so it works even
    // after the source tab is gone.
    model->onOpenURLInNewTab = [](const std::string& url, bool foreground) {
        OrvaneNotificationCenter::shared().post("orvane.openURLInNewWebTab", url,
                                                JSONValue{{"foreground", foreground}});
    };
    model->onOpenURLInSplit = [weakTab, weakModel](const std::string& url, SplitDirection direction) {
        auto t = weakTab.lock();
        auto m = weakModel.lock();
        if (!t || !m) return;
        auto leaf = leafShowing(t->splitRoot, m.get());
        if (!leaf) return;
        // The split acts on the focused pane, so focus must first move to the pane where the link
        // was opened.
        t->setFocusedLeafID(*leaf);
        if (t->tabKind == TabKind::webBrowser) t->splitFocusedWithWebPane(direction, url, std::nullopt);
    };
}

// Takes the common callbacks first and then replaces some, so the order matters. Page titles are
// dropped to keep the project's name, and links open in a split without the check for a web
// browser tab.
void ProjectTab::wireProjectWebPaneCallbacks(const std::shared_ptr<WebBrowserViewModel>& model) {
    wireWebBrowserCallbacks(model);
    model->onTitleChanged = nullptr;
    std::weak_ptr<ProjectTab> weakTab = weak_from_this();
    std::weak_ptr<WebBrowserViewModel> weakModel = model;
    model->onOpenURLInSplit = [weakTab, weakModel](const std::string& url, SplitDirection direction) {
        auto t = weakTab.lock();
        auto m = weakModel.lock();
        if (!t || !m) return;
        auto leaf = leafShowing(t->splitRoot, m.get());
        if (!leaf) return;
        t->setFocusedLeafID(*leaf);
        t->splitFocusedWithWebPane(direction, url, std::nullopt);
    };
    model->onDidBecomeFirstResponder = [weakTab, weakModel] {
        auto t = weakTab.lock();
        auto m = weakModel.lock();
        if (!t || !m) return;
        auto leaf = leafShowing(t->splitRoot, m.get());
        // Skipping the pane that already has focus avoids a needless sync and focus check.
        if (leaf && *leaf != t->focusedLeafID()) t->setFocusedLeafID(*leaf);
    };
}

std::optional<std::string> ProjectTab::webHomepageURL() {
    auto& hook = TabServices::shared().webHomepageSetting;
    if (!hook) return std::nullopt;
    auto custom = hook();
    if (!custom) return std::nullopt;
    auto text = *custom;
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && isSpace(text.front()))
        text.erase(text.begin());
    while (!text.empty() && isSpace(text.back()))
        text.pop_back();
    if (text.empty()) return std::nullopt;
    if (!text.starts_with("http://") && !text.starts_with("https://")) text = "https://" + text;
    // A URL has no spaces or control characters and a host after the scheme.
    auto rest = text.substr(text.find("://") + 3);
    if (rest.empty() || rest.front() == '/') return std::nullopt;
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    return text;
}

// Builds an ordinary web tab with the model's profile, then swaps the given model in for the one
// that was created with it.
std::shared_ptr<ProjectTab> ProjectTab::adopting(std::shared_ptr<WebBrowserViewModel> model, std::string name,
                                                 std::optional<std::string> paneName) {
    auto tab =
        makeWebBrowser(std::move(name), std::nullopt, std::nullopt, std::nullopt, false, model->profileID());
    auto own = tab->webBrowser;
    auto leaf = SplitNode::leaf(SplitNode::PaneContent::web(model), std::move(paneName));
    tab->splitRoot = leaf;
    tab->wireWebBrowserCallbacks(model);
    tab->setFocusedLeafID(leaf.nodeID());
    tab->syncWebBrowserWithTree(false);
    // Torn down last, after the tree and webBrowser have moved to the adopted model, so that
    // nothing in the tab still shows it.
    if (own && own != model) own->teardown();
    return tab;
}

// ---- Closing

void ProjectTab::releaseLeafContent(const SplitNode::LeafData& leaf, bool parkedKeepsRunning) {
    if (auto s = leaf.content.sessionPtr()) {
        if (!(parkedKeepsRunning && s->isParked)) s->stop();
    } else if (auto* w = leaf.content.webModel()) {
        w->teardown();
    } else if (auto* c = leaf.content.canvasModel()) {
        c->teardown();
    }
}

void ProjectTab::prepareForClose() {
    // The first call wins, so closing again does not release the SSH connection or terminate
    // shells a second time.
    if (isClosing) return;
    isClosing = true;
    closingFlag->store(true);
    auto& svc = TabServices::shared();
    if (svc.forgetMulvoCoreChannel) svc.forgetMulvoCoreChannel(id);
    // Only panes tied to a core terminal, or waiting for one, have a watch to forget. This runs
    // before the leaves are released, while the sessions are still intact.
    if (splitRoot && svc.forgetCoreMonitorWatch)
        for (auto& s : splitRoot->allSessions())
            if (s->coreTerminalAddress || s->coreTerminalPending) svc.forgetCoreMonitorWatch(*s);
    remoteReconnectWorkItem.cancel();
    // Replaced by an empty item after cancelling, so the tab does not hold on to the cancelled
    // work.
    remoteReconnectWorkItem = WorkItem();
    stopObservingWakeForReconnect();
    if (svc.stopReachabilityWatch) svc.stopReachabilityWatch(id);
    stopRemoteAgentHeartbeat();
    remoteAgentBootstrapInFlight = false;
    socketWatchSource.cancel();
    socketWatchSource = WorkItem();
    if (remoteWorkspaceState.is(RemoteWorkspaceState::Case::ready) && remoteWorkspaceState.agent)
        dropAgent(remoteWorkspaceState.agent);
    if (finder) {
        finder->stopFSWatcher();
        finder->stopGitWatcher();
    }
    if (splitRoot)
        for (auto& leaf : splitRoot->allLeaves())
            releaseLeafContent(leaf, true);
    // Live shells that were parked have already been moved out of this map, so this ends only what
    // stayed behind. The flag is set before the terminal is ended, and monitors are unregistered
    // even for a shell without a host.
    for (auto& [paneID, shell] : canvasSessions) {
        shell->terminated = true;
        if (shell->hasPtyHost()) shell->terminatePty();
        if (svc.unregisterPaneMonitors) svc.unregisterPaneMonitors(paneID);
    }
    // Scratch SSH tabs start their own ssh command, so only project tabs give back the shared
    // connection, identified by host, user and port.
    if (!isScratch && sshConnection) {
        auto c = *sshConnection;
        SSHConnectionManager::shared().release(SSHConnectionManager::connectionKey(c.host, c.user, c.port));
    }
}

} // namespace orvane
