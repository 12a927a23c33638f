// A free terminal taking on a folder (for good, or following a Mulvo context), and
// applying a workspace template to a project tab.
#include "OrvaneStoragePaths.h"
#include "browser/WebBrowserViewModel.h"
#include "canvas/CanvasViewModel.h"
#include "platform/OrvaneNotificationCenter.h"
#include "workspace/ProjectTab.h"
#include "workspace/RestoredSession.h"
#include "workspace/TerminalPane.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Works on the text alone, without touching the disk: "/work/app/../lib//" becomes "/work/lib",
// and a symbolic link stays distinct from its target. The length check keeps the root "/" from
// being stripped to nothing, which the comparison with "/" below depends on.
fs::path standardisedURL(const fs::path& p) {
    auto s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

void wireAttachmentsToGutter(const std::shared_ptr<ProjectTab>& tab) {
    if (!tab->attachments) return;
    // The tab owns the attachments and they own this callback, so a strong pointer here would form
    // a cycle and keep the tab alive.
    std::weak_ptr<ProjectTab> weak = tab;
    tab->attachments->onFilesAdded = [weak] {
        if (auto t = weak.lock(); t && t->gutter) t->gutter->revealAttachmentCard();
    };
}

} // namespace

bool ProjectTab::becomeFolderTerminal(const fs::path& root, std::optional<fs::path> stateRoot) {
    if (!isScratch || sshConnection || tabKind != TabKind::project) return false;
    auto folder = standardisedURL(root);
    // A frozen tab gets no new models. Changing the record and the folder fields is enough, and
    // without a record there is nothing to change, so the call fails before touching any state.
    if (hibernation == TabHibernation::frozen) {
        if (!frozenRecord) return false;
        frozenRecord->scratch.reset();
        frozenRecord->rootPath = folder.string();
        isScratch = false;
        rootURL = folder;
        stateRootURL = stateRoot;
        announceChange();
        return true;
    }
    // The watchers are stopped while finder still refers to the old folder's model, ahead of the
    // models being installed for the new one.
    if (finder) {
        finder->stopFSWatcher();
        finder->stopGitWatcher();
    }
    mulvoContextRoot.reset();
    githubStateRoot.reset();
    githubRepoRef.reset();
    isScratch = false;
    rootURL = folder;
    stateRootURL = stateRoot;
    auto stateFolder = stateRoot.value_or(folder);
    installFolderModels(folder, stateFolder);
    auto& f = TabModelFactory::shared();
    workspaceStore = f.makeWorkspaceStore ? f.makeWorkspaceStore(stateFolder) : nullptr;
    if (workspaceStore) workspaceStore->load();
    notesStore = f.notesStore ? f.notesStore(stateFolder) : nullptr;
    gutter = f.makeGutter ? f.makeGutter(f.gutterLayout ? f.gutterLayout(stateFolder.string()) : std::nullopt)
                          : nullptr;
    wireAttachmentsToGutter(shared_from_this());
    // The panes outlive the change of folder, so they are wired again to meet the models just
    // installed.
    if (splitRoot)
        for (auto& s : splitRoot->allSessions())
            wireSession(s, true);
    probeGitHubRemote();
    announceChange();
    // Posted last, so a listener that reads the tab at once finds the new folder and models in
    // place.
    OrvaneNotificationCenter::shared().post("orvane.tabContextChanged", id);
    return true;
}

bool ProjectTab::adoptMulvoContext(const fs::path& root) {
    if (!isScratch || sshConnection || tabKind != TabKind::project) return false;
    auto folder = standardisedURL(root);
    std::error_code ec;
    // Home and the root are refused because they are where a shell happens to be, not a project.
    // The disk is asked last, and the error_code overload turns a missing or unreadable folder
    // into a plain refusal instead of an exception.
    if ((mulvoContextRoot && standardisedURL(*mulvoContextRoot) == folder) ||
        folder == standardisedURL(OrvaneStoragePaths::homeDirectory()) || folder == "/" ||
        !fs::is_directory(folder, ec))
        return false;
    if (finder) {
        finder->stopFSWatcher();
        finder->stopGitWatcher();
    }
    rootURL = folder;
    mulvoContextRoot = folder;
    auto stateFolder = mulvoStateRoot(folder);
    installFolderModels(folder, stateFolder);
    wireAttachmentsToGutter(shared_from_this());
    if (splitRoot)
        for (auto& s : splitRoot->allSessions())
            wireSession(s, true);
    auto& f = TabModelFactory::shared();
    notesStore = f.notesStore ? f.notesStore(stateFolder) : nullptr;
    if (standardisedURL(stateFolder) != folder)
        githubStateRoot = stateFolder;
    else
        githubStateRoot.reset();
    // A gutter made for a context starts hidden, since the user did not ask for it; one that is
    // already there keeps its visibility.
    if (!gutter && f.makeGutter) {
        gutter = f.makeGutter(f.gutterLayout ? f.gutterLayout(stateFolder.string()) : std::nullopt);
        if (gutter) gutter->setVisible(false, "simulator");
    }
    githubRepoRef.reset();
    probeGitHubRemote();
    OrvaneNotificationCenter::shared().post("orvane.tabContextChanged", id);
    return true;
}

void ProjectTab::updateCanvasFileURL(const fs::path& fileURL) {
    if (tabKind == TabKind::canvas) rootURL = fileURL;
}

void ProjectTab::activateWorkspace(const WorkspaceTemplate& workspace) {
    if (tabKind != TabKind::project || !rootURL) return;
    resumeIfPausedBeforePaneChange();
    auto& svc = TabServices::shared();
    if (svc.trackAnalytics) svc.trackAnalytics("workspace_activated");
    // The old panes are released while the old tree still lists them. Assigning the new tree first
    // would lose the way to reach them.
    if (splitRoot)
        for (auto& l : splitRoot->allLeaves())
            releaseLeafContent(l, true);
    forgetCanvasSessions();
    zoomedLeafID.reset();
    isSyncInputEnabled = false;
    markedLeafID.reset();
    if (finder) finder->isEditorDirty = false;
    auto store = workspaceStore;
    if (!store) {
        auto& f = TabModelFactory::shared();
        store = f.makeWorkspaceStore ? f.makeWorkspaceStore(*rootURL) : nullptr;
        if (store) store->load();
    }
    if (!store) return;
    // Addresses wait here until the tree is installed. The lambda below holds this list by
    // reference, so it may run only within this call and must not be stored by the workspace
    // store.
    std::vector<std::pair<std::shared_ptr<WebBrowserViewModel>, std::string>> pendingLoads;
    std::weak_ptr<ProjectTab> weak = weak_from_this();
    auto makeWebPane = [weak, &pendingLoads](std::optional<std::string> url) {
        auto tab = weak.lock();
        static const UUID fallback = *UUID::parse("00000000-0000-0000-0000-000000000001");
        auto model = std::make_shared<WebBrowserViewModel>(tab ? tab->webBrowserProfileID : fallback);
        if (tab) tab->wireProjectWebPaneCallbacks(model);
        if (url) pendingLoads.emplace_back(model, *url);
        return model;
    };
    auto [tree, focus] = store->toSplitNode(workspace, *rootURL, makeWebPane, 4);
    // Sessions are configured before the tree becomes visible through splitRoot, so the tab does
    // not show a pane that is not set up.
    if (tree)
        for (auto& s : tree->allSessions())
            RestoredSession::configure(*s, *this);
    splitRoot = std::move(tree);
    syncWebBrowserWithTree(false);
    activeWorkspaceName = workspace.name;
    if (focus) setFocusedLeafID(*focus);
    // Loading starts once the panes are in the tree and the focus is settled, so callbacks from a
    // page can find their leaf.
    for (auto& [model, url] : pendingLoads)
        model->navigate(url);
    postLayoutChange();
}

} // namespace orvane
