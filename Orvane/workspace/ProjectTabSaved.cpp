// Writing a window's tabs to their saved records and the tab's share of reading them
// back: browser trees, pinned favicons, freezing and thawing browser tabs.
#include "OrvaneStoragePaths.h"
#include "browser/WebBrowserProfile.h"
#include "browser/WebBrowserViewModel.h"
#include "canvas/CanvasViewModel.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "projects/ProjectPreferencesStore.h"
#include "workspace/ProjectTab.h"
#include "workspace/TerminalPane.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// makeStates walks a window's tabs in order, and savedState turns each into one record according
// to its kind, or into nothing when there isn't enough to reopen it from. Browser tabs go through
// browserRecord, which reads the live split tree or, for a frozen tab, the snapshot that freeze
// left behind. Saving also has a side effect: gutter layouts of some tabs are written out by
// folder path, through the factory's hook if one is set and otherwise through the preferences
// store. In the other direction, thaw rebuilds live pages from the snapshot with buildWebLeaves,
// while restoreSplitTree takes a tree that is already built.
std::function<void(const std::optional<SavedGutterState>&, const std::string&)> gutterWriter() {
    if (auto& f = TabModelFactory::shared().setGutterLayout) return f;
    return [](const std::optional<SavedGutterState>& g, const std::string& path) {
        ProjectPreferencesStore::shared().setGutterLayout(g, path);
    };
}

std::optional<SavedGutterState> gutterOf(const ProjectTab& tab) {
    return tab.gutter ? tab.gutter->toSaved() : std::nullopt;
}

std::string standardised(const fs::path& p) {
    return ProjectPreferencesStore::standardisedPath(p.string());
}

SavedTabState browserRecord(ProjectTab& tab) {
    SavedTabState r;
    r.kind = TabKind::webBrowser;
    SavedSplitNodePtr tree;
    if (tab.isFrozen) {
        tree = tab.frozenSnapshot;
    } else if (tab.splitRoot) {
        auto* leaf = tab.splitRoot->leafData();
        // A lone web or canvas leaf gets no split tree; for a single page, the address, name and
        // profile fields below carry the tab.
        bool singlePage = leaf && (leaf->content.webModel() || leaf->content.canvasModel());
        if (!singlePage) tree = SavedSplitNode::from(*tab.splitRoot);
    }
    bool isPrivate = tab.webBrowserProfileID == WebBrowserProfile::privateProfileID();
    // A tab on the private profile never gets a webURL. Otherwise the current page's address is
    // preferred, unless that page is itself private, and the fallback is the first non-private
    // address in the tree. The last branch covers the single-page case, where no tree was kept and
    // a temporary one is built just to be searched.
    if (!isPrivate) {
        if (!tab.isFrozen && tab.webBrowser &&
            tab.webBrowser->profileID() != WebBrowserProfile::privateProfileID() &&
            tab.webBrowser->currentURL) {
            r.webURL = tab.webBrowser->currentURL;
        } else if (tree) {
            r.webURL = tree->firstNonPrivateWebURL();
        } else if (tab.splitRoot) {
            r.webURL = SavedSplitNode::from(*tab.splitRoot)->firstNonPrivateWebURL();
        }
    }
    if (tab.hasCustomName) {
        r.webName = tab.name;
    } else if (isPrivate) {
        // The tab's own name may be a private page's title, so the profile's name is written
        // instead. A name the user chose is kept even here.
        r.webName = WebBrowserProfile::privateProfile().name;
    } else if (tab.nameIsFromPrivatePage) {
        // The current name came from a private page and must not reach the record. The first
        // non-private page with a title supplies a replacement, and "New Tab" stands if there is
        // none.
        r.webName = "New Tab";
        if (tab.splitRoot)
            for (auto& l : tab.splitRoot->allLeaves())
                if (auto* w = l.content.webModel();
                    w && w->profileID() != WebBrowserProfile::privateProfileID() && !w->pageTitle.empty()) {
                    r.webName = w->pageTitle;
                    break;
                }
    } else {
        r.webName = tab.name;
    }
    r.spaceID = tab.spaceID;
    r.webColorHex = tab.accentColor.toHex(false);
    r.webStoreID = tab.webTabStoreID;
    r.webHasCustomName = tab.hasCustomName;
    r.webProfileID = tab.webBrowserProfileID;
    if (tab.isFrozen) r.webIsFrozen = true;
    if (tab.isPinned()) {
        r.webIsPinned = true;
        r.webPinnedFavicon = tab.pinnedFaviconData;
    }
    // A private tab keeps the shape of its splits but loses the addresses. Private panes inside an
    // ordinary tab are not handled here; makeStates strips those afterwards.
    r.splitTree = tree && isPrivate ? tree->withoutWebURLs() : tree;
    r.groupID = tab.groupID();
    r.projectID = tab.projectID;
    r.taskID = tab.taskID;
    return r;
}

} // namespace

std::optional<SavedTabState> SavedSessionState::savedState(ProjectTab& tab) {
    bool fromFrozen = tab.frozenRecord.has_value();
    std::optional<SavedTabState> stored = fromFrozen ? tab.frozenRecord : tab.unstartedWakeRecord();
    // A tab that still holds a stored record is saved from a copy of it, not from its live fields.
    // Only what can differ from the copy is refreshed: group, space, tab id and, when both are
    // set, project and task.
    if (stored) {
        auto r = *stored;
        r.groupID = tab.groupID();
        r.spaceID = tab.spaceID;
        if (tab.taskID && tab.projectID) {
            r.projectID = tab.projectID;
            r.taskID = tab.taskID;
        }
        if (r.frozen) r.frozen->tabID = tab.id;
        // Only a record still waiting to be woken takes the tab's present scratch state; a frozen
        // record keeps the one it was stored with.
        if (!fromFrozen && r.scratch)
            if (auto now = tab.scratchState()) r.scratch = now;
        return r;
    }
    SavedTabState r;
    switch (tab.tabKind) {
    case TabKind::welcome:
    case TabKind::unknown:
        return std::nullopt;
    case TabKind::projectHub:
        if (!tab.projectID || !tab.rootURL) return std::nullopt;
        r.kind = TabKind::project;
        r.rootPath = tab.rootURL->string();
        r.spaceID = tab.spaceID;
        r.projectID = tab.projectID;
        return r;
    case TabKind::webBrowser:
        return browserRecord(tab);
    case TabKind::canvas:
        if (!tab.canvas || !tab.canvas->filePath) return std::nullopt;
        r.kind = TabKind::canvas;
        r.spaceID = tab.spaceID;
        if (tab.hasCustomName) r.canvasName = tab.name;
        r.canvasColorHex = tab.accentColor.toHex(false);
        r.canvasFilePath = tab.canvas->filePath;
        r.groupID = tab.groupID();
        r.projectID = tab.projectID;
        r.taskID = tab.taskID;
        return r;
    case TabKind::project:
        break;
    }
    r.kind = TabKind::project;
    // This comes before the rootURL check, so a scratch tab with no folder is still saved.
    if (auto scratch = tab.scratchState()) {
        if (tab.mulvoContextRoot) {
            auto stateRoot = ProjectTab::mulvoStateRoot(*tab.mulvoContextRoot);
            // The two paths are equal when the folder has its own .orvane entry, and then no
            // gutter is written. It is written only when the state lives under the storage root.
            if (standardised(stateRoot) != standardised(*tab.mulvoContextRoot))
                gutterWriter()(gutterOf(tab), stateRoot.string());
        }
        r.scratch = scratch;
        r.spaceID = tab.spaceID;
        r.groupID = tab.groupID();
        if (tab.splitRoot) r.splitTree = SavedSplitNode::from(*tab.splitRoot);
        if (tab.isSyncInputEnabled) r.isSyncInputEnabled = true;
        if (tab.terminalEngine == TerminalEngine::canvas) r.terminalEngine = TerminalEngine::canvas;
        return r;
    }
    if (!tab.rootURL) return std::nullopt;
    r.rootPath = tab.rootURL->string();
    r.spaceID = tab.spaceID;
    if (tab.sshConnection) {
        auto& c = *tab.sshConnection;
        r.sshBookmarkID = c.bookmarkID;
        r.sshHost = c.host;
        r.sshUser = c.user;
        r.sshPort = c.port;
        r.sshRemoteDirectory = c.remoteDirectory;
        r.sshName = tab.name;
        r.sshColorHex = tab.accentColor.toHex(false);
        if (auto t = tab.terminal()) {
            r.sshTmuxSessionName = t->tmuxSessionName;
            r.sshMulvoSessionName = t->mulvoSessionName;
            if (t->mulvoSessionName) r.sshMulvoTerminalID = t->mulvoTerminalID;
        }
        r.gutter = gutterOf(tab);
        r.groupID = tab.groupID();
        r.projectID = tab.projectID;
        r.taskID = tab.taskID;
        // A remote tab's split tree is saved only if some session's core terminal address contains
        // a slash. One match is enough, because the whole tree is stored at once.
        if (tab.splitRoot)
            for (auto& s : tab.splitRoot->allSessions())
                if (s->coreTerminalAddress && s->coreTerminalAddress->find('/') != std::string::npos) {
                    r.splitTree = SavedSplitNode::from(*tab.splitRoot);
                    break;
                }
        return r;
    }
    // A local project's gutter is stored twice, by folder path here and in the record below. The
    // SSH branch above puts it in the record only.
    gutterWriter()(gutterOf(tab), tab.rootURL->string());
    if (tab.splitRoot) r.splitTree = SavedSplitNode::from(*tab.splitRoot);
    if (tab.isSyncInputEnabled) r.isSyncInputEnabled = true;
    r.activeWorkspaceName = tab.activeWorkspaceName;
    r.gutter = gutterOf(tab);
    r.groupID = tab.groupID();
    r.projectID = tab.projectID;
    r.taskID = tab.taskID;
    if (tab.terminalEngine == TerminalEngine::canvas) r.terminalEngine = TerminalEngine::canvas;
    return r;
}

SavedSessionState SavedSessionState::makeStates(const std::vector<std::shared_ptr<ProjectTab>>& tabs,
                                                const std::optional<UUID>& activeID) {
    SavedSessionState out;
    for (auto& tab : tabs) {
        if (!tab || tab->tabKind == TabKind::welcome || tab->tabKind == TabKind::unknown) continue;
        auto record = savedState(*tab);
        if (!record) continue;
        if (record->splitTree) record->splitTree = SavedSplitNode::withoutPrivateWebURLs(record->splitTree);
        // The index counts records already kept, not tabs. With a welcome tab, a project and an
        // active browser tab, the welcome tab is skipped and the index is 1. If the active tab
        // itself yields no record, activeTabIndex keeps its default.
        if (activeID && *activeID == tab->id) out.activeTabIndex = static_cast<int>(out.tabs.size());
        out.tabs.push_back(std::move(*record));
    }
    return out;
}

std::optional<SavedScratchState> ProjectTab::scratchState() const {
    if (!isScratch) return std::nullopt;
    SavedScratchState s;
    s.name = name;
    if (hasChosenAccent) s.colorHex = accentColor.toHex(false);
    if (!sshConnection) {
        s.isSSH = false;
        if (rootURL) {
            auto dir = standardised(*rootURL);
            // The home directory is left out, so a missing localDirectory means either home or no
            // folder at all.
            if (dir != standardised(OrvaneStoragePaths::homeDirectory())) s.localDirectory = dir;
        }
        return s;
    }
    auto& c = *sshConnection;
    s.isSSH = true;
    s.sshBookmarkID = c.bookmarkID;
    s.sshHost = c.host;
    s.sshUser = c.user;
    s.sshPort = c.port;
    s.sshRemoteDirectory = c.remoteDirectory;
    s.sshControlSocketPath = c.controlSocketPath;
    return s;
}

fs::path ProjectTab::mulvoStateRoot(const fs::path& folder) {
    std::error_code ec;
    // The error_code overload doesn't throw; a folder that can't be examined counts as having no
    // .orvane entry and gets the encoded path.
    if (fs::exists(folder / ".orvane", ec)) return folder;
    std::string encoded;
    static const char* hex = "0123456789ABCDEF";
    // Every byte except ASCII letters and digits becomes % and two hex digits, so "/a b" turns
    // into "%2Fa%20b". With no separators left, the whole path fits in one directory name. The
    // bytes must be unsigned, or c >> 4 could be a negative index for non-ASCII names.
    for (unsigned char c : folder.string()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    if (encoded.empty()) encoded = folder.filename().string();
    return OrvaneStorageIdentity::storageRoot() / "mulvo-workspaces" / encoded;
}

// ---- Browser trees

std::optional<SplitNode> ProjectTab::buildWebLeaves(const SavedSplitNode& saved, int& budget) {
    // The budget is shared by reference across the recursion and spent left to right, one per web
    // leaf. Leaves of another kind, or past the budget, yield nothing.
    if (saved.isLeaf) {
        if (saved.paneKind != "web" || budget <= 0) return std::nullopt;
        --budget;
        auto model = std::make_shared<WebBrowserViewModel>(saved.webProfileID.value_or(webBrowserProfileID));
        wireWebBrowserCallbacks(model);
        if (saved.webURL && !saved.webURL->empty()) model->navigate(*saved.webURL);
        return SplitNode::leaf(SplitNode::PaneContent::web(model), saved.paneName);
    }
    std::optional<SplitNode> a, b;
    if (saved.first) a = buildWebLeaves(*saved.first, budget);
    if (saved.second) b = buildWebLeaves(*saved.second, budget);
    // A split survives only if both sides do; otherwise the remaining side takes its place, so no
    // split has an empty half.
    if (a && b)
        return SplitNode::split(saved.direction.value_or(SplitDirection::horizontal),
                                saved.ratio.value_or(0.5), *a, *b);
    return a ? a : b;
}

void ProjectTab::restoreSplitTree(SplitNode tree) {
    if (tabKind != TabKind::webBrowser) return;
    // The old pages are torn down before their tree is replaced. The incoming tree must bring its
    // own models, since one shared with the old tree would be torn down too.
    if (splitRoot)
        for (auto& l : splitRoot->allLeaves())
            if (auto* w = l.content.webModel()) w->teardown();
    for (auto& l : tree.allLeaves())
        if (auto w = l.content.webPtr()) wireWebBrowserCallbacks(w);
    splitRoot = std::move(tree);
    syncWebBrowserWithTree(false);
    auto leaves = splitRoot->allLeaves();
    // Focus goes to the first web leaf, or to the very first leaf if none is a web page.
    auto focus = leaves.front().id;
    for (auto& l : leaves)
        if (l.isWeb()) {
            focus = l.id;
            break;
        }
    setFocusedLeafID(focus);
}

void ProjectTab::capturePinnedFavicon() {
    if (webBrowser && webBrowser->faviconRawData && !webBrowser->faviconRawData->empty())
        restorePinnedFavicon(webBrowser->faviconRawData);
}

void ProjectTab::restorePinnedFavicon(const std::optional<std::string>& bytes) {
    if (!bytes || bytes->empty()) return;
    pinnedFaviconData = bytes;
    // The image itself is decoded by the views; here only whether the bytes look like one.
    auto& b = *bytes;
    // The icon signature starts with a zero byte, so its length is given explicitly; as a plain C
    // string it would be empty and match everything. Unrecognised bytes stay stored, and only the
    // flag is false.
    hasPinnedFavicon = b.starts_with("\x89PNG") || b.starts_with("GIF8") || b.starts_with("\xff\xd8") ||
                       b.starts_with("<svg") || b.starts_with("<?xml") ||
                       b.starts_with(std::string("\0\0\1\0", 4)) || b.starts_with("RIFF");
}

// ---- Freezing

bool ProjectTab::canFreeze() const {
    if (tabKind != TabKind::webBrowser) return false;
    if (!splitRoot) return true;
    // One non-web pane rules out freezing, because buildWebLeaves can only bring back web leaves.
    for (auto& l : splitRoot->allLeaves())
        if (!l.isWeb()) return false;
    return true;
}

void ProjectTab::freeze() {
    if (tabKind != TabKind::webBrowser || !canFreeze() || isFrozen || !splitRoot) return;
    // The favicon and the snapshot must both be taken while the pages are live, before teardown
    // and before the tree is dropped.
    capturePinnedFavicon();
    auto saved = SavedSplitNode::from(*splitRoot);
    for (auto& l : splitRoot->allLeaves())
        if (auto* w = l.content.webModel()) w->teardown();
    frozenSnapshot = saved;
    zoomedLeafID.reset();
    splitRoot.reset();
    syncWebBrowserWithTree(false);
    isFrozen = true;
}

void ProjectTab::thaw() {
    if (tabKind != TabKind::webBrowser || !isFrozen || !frozenSnapshot) return;
    // At most four pages come back. From five web leaves the last is dropped and its sibling fills
    // the split.
    int budget = 4;
    auto tree = buildWebLeaves(*frozenSnapshot, budget);
    // If nothing could be rebuilt, a blank page in the tab's profile stands in, so the tree always
    // has the leaf that is focused at the end.
    if (!tree) {
        auto model = std::make_shared<WebBrowserViewModel>(webBrowserProfileID);
        wireWebBrowserCallbacks(model);
        tree = SplitNode::leaf(SplitNode::PaneContent::web(model));
    }
    frozenSnapshot.reset();
    isFrozen = false;
    splitRoot = std::move(tree);
    syncWebBrowserWithTree(false);
    setFocusedLeafID(splitRoot->allLeaves().front().id);
}

} // namespace orvane
