// Pane operations of a tab: split, close, move, zoom, resize, layouts, swaps, web and
// drawing panes, detaching and returning panes, canvas-engine shells.
#include "OrvaneStoragePaths.h"
#include "browser/WebBrowserViewModel.h"
#include "canvas/CanvasViewModel.h"
#include "ssh/RemoteShell.h"
#include "ssh/SSHCommandBuilder.h"
#include "terminal/FreeTerminal.h"
#include "workspace/ParkedSessions.h"
#include "workspace/ProjectTab.h"
#include "workspace/TerminalPane.h"

namespace orvane {

namespace fs = std::filesystem;

// ---- Split, close, move

std::optional<UUID> ProjectTab::splitFocused(SplitDirection direction,
                                             std::optional<std::string> workingDirectory,
                                             std::optional<UUID> at,
                                             std::optional<std::string> startupCommand, int spawnDepth,
                                             std::optional<UUID> spawnedBy, bool takeFocus) {
    // A web tab can have no folder, and its terminals then start in the home directory. A project
    // tab without a folder cannot be split at all.
    if (!hostsPanes() || !splitRoot) return std::nullopt;
    std::optional<fs::path> base = rootURL;
    if (!base && tabKind == TabKind::webBrowser) base = OrvaneStoragePaths::homeDirectory();
    if (!base) return std::nullopt;
    resumeIfPausedBeforePaneChange();
    // Zoom shows one pane alone, so it is dropped to make the new pane visible.
    zoomedLeafID.reset();
    auto session = TerminalPane::make();
    session->workingDirectory = workingDirectory.value_or(base->string());
    if (!sshConnection) {
        // A local shell is sent to a requested directory by a command typed at its start. The "--"
        // keeps a name beginning with a dash from being read as an option, and the quoting
        // protects spaces and other special characters.
        if (workingDirectory) session->pendingCommand = "cd -- " + RemoteShell::quote(*workingDirectory);
    } else {
        // Each pane of an SSH tab launches its own ssh command, with the directory built into it.
        // The session has to exist by now, because its ID goes into the environment handed to the
        // remote shell. The command is kept both as text and as an argument list.
        session->sshHost = sshConnection->host;
        auto cmd = SSHCommandBuilder::sshFull(*sshConnection, false, workingDirectory,
                                              sshBootstrapEnvironment(session->id));
        session->launchCommand = cmd.commandLine();
        session->launchArguments = cmd.argv;
    }
    wireSession(session, true);
    session->startupCommand = std::move(startupCommand);
    session->spawnDepth = spawnDepth;
    session->spawnedByPaneID = spawnedBy;
    // An explicit target lets a caller split beside a pane that does not have the focus, and
    // takeFocus set to false then leaves the user where they are.
    auto target = at.value_or(focusedLeafID_);
    auto tree = splitRoot->inserting(session, target, direction);
    // The new leaf is recognised by the address of its session, since the insertion returns a
    // whole tree and not the leaf's ID. If the target was missing and nothing was inserted, the
    // loop finds no match and splitRoot stays as it was.
    std::optional<UUID> newLeaf;
    for (auto& l : tree.allLeaves())
        if (l.content.session() == session.get()) newLeaf = l.id;
    if (!newLeaf) return std::nullopt;
    splitRoot = std::move(tree);
    syncWebBrowserWithTree(false);
    if (takeFocus) setFocusedLeafID(*newLeaf);
    postLayoutChange();
    return newLeaf;
}

void ProjectTab::closeLeaf(const UUID& leafID) {
    if (!splitRoot || splitRoot->leafCount() < 2) return;
    resumeIfPausedBeforePaneChange();
    if (zoomedLeafID == leafID) zoomedLeafID.reset();
    // The leaf and its neighbour are looked up before the removal, because afterwards the ID is
    // unknown to the tree.
    auto closed = splitRoot->findLeaf(leafID);
    auto next = splitRoot->nextLeaf(leafID);
    auto rest = splitRoot->removing(leafID);
    splitRoot = rest;
    syncWebBrowserWithTree(false);
    // If the search came back to the closed leaf itself, the first remaining pane takes the focus.
    if (next && next->id == leafID && splitRoot) next = splitRoot->allLeaves().front();
    if (next) setFocusedLeafID(next->id);
    // The content is released only after the tree has let go of it and the focus has moved, so
    // nothing still points to a stopped pane. A terminal also gives up its canvas shell, which is
    // filed under the session's ID.
    if (closed) {
        if (auto s = closed->content.sessionPtr()) {
            s->stop();
            canvasSessions.erase(s->id);
        } else {
            releaseLeafContent(*closed, false);
        }
    }
    if (splitRoot)
        if (auto f = splitRoot->findLeaf(focusedLeafID_)) requestFocusForLeaf(*f);
    postLayoutChange();
}

void ProjectTab::moveLeaf(const UUID& sourceLeafID, const UUID& toLeafID, SplitNode::DropZone zone) {
    if (!splitRoot || sourceLeafID == toLeafID) return;
    auto source = splitRoot->findLeaf(sourceLeafID);
    if (!source) return;
    // Taking out the sole leaf leaves no tree to drop it into, so the move ends here with
    // splitRoot unchanged.
    auto rest = splitRoot->removing(sourceLeafID);
    if (!rest) return;
    // The leaf is rebuilt with its old ID, content and name. Focus, zoom and mark go by ID, so
    // they follow the pane to its new place.
    auto moved = SplitNode::leaf(source->content, source->paneName, source->id);
    splitRoot = rest->insertingExisting(moved, toLeafID, zone);
    syncWebBrowserWithTree(false);
    setFocusedLeafID(source->id);
    if (auto f = splitRoot->findLeaf(source->id)) requestFocusForLeaf(*f);
}

// The ID is that of a split, not of a pane. Only sizes change here, so the labels are refreshed
// without the fuller work that follows a change of panes.
void ProjectTab::updateSplitRatio(const UUID& splitID, double ratio) {
    if (!splitRoot) return;
    splitRoot = splitRoot->updatingRatio(splitID, ratio);
    syncWebBrowserWithTree(false);
    scheduleLabelsTask();
}

void ProjectTab::focusNext() {
    if (!splitRoot || splitRoot->isLeaf()) return;
    if (auto n = splitRoot->nextLeaf(focusedLeafID_)) {
        setFocusedLeafID(n->id);
        requestFocusForLeaf(*n);
    }
}

void ProjectTab::focusPrevious() {
    if (!splitRoot || splitRoot->isLeaf()) return;
    if (auto p = splitRoot->previousLeaf(focusedLeafID_)) {
        setFocusedLeafID(p->id);
        requestFocusForLeaf(*p);
    }
}

void ProjectTab::jumpToPane(int index) {
    // With three panes the indexes 0, 1 and 2 are accepted and 3 is ignored, so a shortcut for a
    // missing pane does no harm.
    if (!splitRoot || index < 0 || index >= splitRoot->leafCount()) return;
    zoomedLeafID.reset();
    auto leaf = splitRoot->allLeaves()[static_cast<std::size_t>(index)];
    setFocusedLeafID(leaf.id);
    requestFocusForLeaf(leaf);
}

void ProjectTab::toggleZoom() {
    if (!hostsPanes() || !isSplit()) return;
    // Any zoom is ended, even if the focus has since moved to another pane; zooming that one takes
    // a second call.
    if (!zoomedLeafID)
        zoomedLeafID = focusedLeafID_;
    else
        zoomedLeafID.reset();
}

void ProjectTab::resizeFocusedPane(SplitDirection direction, double delta) {
    if (!splitRoot) return;
    // The function returns a pair, and only its first part, the resized tree, is needed here.
    splitRoot = splitRoot->resizingLeafInner(focusedLeafID_, direction, delta).first;
    syncWebBrowserWithTree(false);
    scheduleLabelsTask();
}

void ProjectTab::equalizeAllPanes() {
    if (!splitRoot) return;
    splitRoot = splitRoot->equalized();
    syncWebBrowserWithTree(false);
    scheduleLabelsTask();
}

void ProjectTab::applyLayout(LayoutPreset preset) {
    if (!hostsPanes() || !splitRoot || splitRoot->leafCount() < 2) return;
    // The leaves are copied out with their IDs and the splits between them are thrown away. Ratios
    // set by hand are therefore lost, while names, focus and mark stay with their panes.
    std::vector<SplitNode> leaves;
    for (auto& l : splitRoot->allLeaves())
        leaves.push_back(SplitNode::leaf(l.content, l.paneName, l.id));
    auto chain = [](std::vector<SplitNode> v, SplitDirection d) {
        return LayoutPresets::buildEvenChain(v, d);
    };
    std::vector<SplitNode> rest(leaves.begin() + 1, leaves.end());
    using D = SplitDirection;
    switch (preset) {
    case LayoutPreset::evenHorizontal:
        splitRoot = chain(leaves, D::horizontal);
        break;
    case LayoutPreset::evenVertical:
        splitRoot = chain(leaves, D::vertical);
        break;
    case LayoutPreset::mainVertical:
        // The first pane in tree order becomes the main one with half of the space, and the others
        // share the second half. At least two leaves were required above, so that chain is not
        // empty.
        splitRoot = SplitNode::split(D::horizontal, 0.5, leaves[0], chain(rest, D::vertical));
        break;
    case LayoutPreset::mainHorizontal:
        splitRoot = SplitNode::split(D::vertical, 0.5, leaves[0], chain(rest, D::horizontal));
        break;
    case LayoutPreset::tiled: {
        // Rounds up, so the upper row takes the odd pane: five panes give three above and two
        // below, and two panes give one in each row. With two or more leaves the lower row is
        // never empty.
        auto top = (leaves.size() + 1) / 2;
        std::vector<SplitNode> a(leaves.begin(), leaves.begin() + static_cast<long>(top));
        std::vector<SplitNode> b(leaves.begin() + static_cast<long>(top), leaves.end());
        splitRoot = SplitNode::split(D::vertical, 0.5, chain(a, D::horizontal), chain(b, D::horizontal));
        break;
    }
    }
    syncWebBrowserWithTree(false);
    if (!splitRoot->containsLeaf(focusedLeafID_)) setFocusedLeafID(splitRoot->allLeaves().front().id);
}

// The first call marks the focused pane. A second call on the same pane removes the mark; on
// another pane it swaps the two and clears the mark, so the next call starts afresh.
void ProjectTab::markOrSwap() {
    if (!hostsPanes() || !isSplit()) return;
    if (!markedLeafID) {
        markedLeafID = focusedLeafID_;
    } else if (*markedLeafID == focusedLeafID_) {
        markedLeafID.reset();
    } else {
        swapLeaves(*markedLeafID, focusedLeafID_);
        markedLeafID.reset();
    }
}

void ProjectTab::swapLeaves(const UUID& a, const UUID& b) {
    if (a == b || !splitRoot) return;
    splitRoot = splitRoot->swappingLeaves(a, b);
    syncWebBrowserWithTree(false);
}

void ProjectTab::rotatePanes(bool clockwise) {
    if (!splitRoot || splitRoot->leafCount() < 2) return;
    std::vector<SplitNode::PaneContent> contents;
    std::vector<std::optional<std::string>> names;
    for (auto& l : splitRoot->allLeaves()) {
        contents.push_back(l.content);
        names.push_back(l.paneName);
    }
    // Contents and names are turned by the same step so that each name stays with its pane. For
    // panes A, B, C clockwise gives C, A, B, and the other direction gives B, C, A. The splits
    // keep their shape.
    if (clockwise) {
        std::rotate(contents.rbegin(), contents.rbegin() + 1, contents.rend());
        std::rotate(names.rbegin(), names.rbegin() + 1, names.rend());
    } else {
        std::rotate(contents.begin(), contents.begin() + 1, contents.end());
        std::rotate(names.begin(), names.begin() + 1, names.end());
    }
    std::size_t index = 0;
    splitRoot = splitRoot->withReplacedContents(contents, names, index);
    syncWebBrowserWithTree(false);
}

void ProjectTab::setPaneName(const UUID& leafID, std::optional<std::string> name) {
    if (!splitRoot) return;
    splitRoot = splitRoot->updatingPaneName(leafID, std::move(name));
    syncWebBrowserWithTree(false);
}

void ProjectTab::requestFocusForLeaf(const SplitNode::LeafData& leaf) {
    if (auto* s = leaf.content.session()) {
        s->requestFocus();
        return;
    }
    // The page is focused on a later turn of the main queue. By then the pane may be closed or
    // have no host, hence the weak pointer and both checks. A drawing pane gets no request here.
    if (auto w = leaf.content.webPtr()) {
        std::weak_ptr<WebBrowserViewModel> weak = w;
        MainQueue::async([weak] {
            auto m = weak.lock();
            if (m && m->pageHost()) m->pageHost()->focus();
        });
    }
}

void ProjectTab::splitFocusedWithCanvasPane(SplitDirection direction, std::optional<std::string> filePath) {
    // Up to four drawings fit: with three present the check passes and a fourth is added, with
    // four it refuses. The web limit below works the same way.
    if (!hostsPanes() || !splitRoot || splitRoot->canvasLeafCount() > 3) return;
    resumeIfPausedBeforePaneChange();
    zoomedLeafID.reset();
    auto model = std::make_shared<CanvasViewModel>(std::move(filePath));
    auto tree = splitRoot->inserting(model, focusedLeafID_, direction);
    std::optional<UUID> leaf;
    for (auto& l : tree.allLeaves())
        if (l.content.canvasModel() == model.get()) leaf = l.id;
    if (!leaf) return;
    splitRoot = std::move(tree);
    syncWebBrowserWithTree(false);
    setFocusedLeafID(*leaf);
    postLayoutChange();
}

// ---- Canvas-engine shells

std::shared_ptr<CanvasShell> ProjectTab::canvasSession(const std::shared_ptr<TerminalPane>& session) {
    // Looks for the pane's shell in a fixed order and makes one only when the search fails: this
    // tab's own map, then the parked shells. Calling it again therefore returns the same shell
    // instead of starting another.
    if (auto it = canvasSessions.find(session->id); it != canvasSessions.end()) return it->second;
    auto& parked = ParkedSessions::shared();
    // While the pane is parked its shell is lent out but stays in the parking area, so ownership
    // does not pass to this tab.
    if (session->isParked) {
        if (auto it = parked.canvasShells.find(session->id); it != parked.canvasShells.end())
            return it->second;
    }
    // The pane is back in this tab, so its shell is taken out of parking for good. One that has
    // ended meanwhile is dropped there, and the code below makes a fresh one.
    if (session->parentTab.lock().get() == this) {
        if (auto it = parked.canvasShells.find(session->id); it != parked.canvasShells.end()) {
            auto shell = it->second;
            parked.canvasShells.erase(it);
            if (shell->isLive()) {
                adoptParkedCanvasSession(shell, session);
                return shell;
            }
        }
    }
    auto& maker = TabModelFactory::shared().makeCanvasSession;
    auto shell = maker ? maker(session) : std::make_shared<CanvasShell>();
    // Three links are set together and have to agree: the map owns the shell, the pane points to
    // it weakly, and the shell points weakly back to the pane. Neither side then keeps the other
    // alive.
    canvasSessions[session->id] = shell;
    session->canvasBacking = shell;
    shell->bridge = session;
    shell->setOutputTeeEnabled(true);
    return shell;
}

void ProjectTab::adoptCanvasSession(const std::shared_ptr<TerminalPane>& session, ProjectTab& from) {
    if (&from == this) return;
    auto it = from.canvasSessions.find(session->id);
    if (it == from.canvasSessions.end()) return;
    // The map entry owns the shell, so a copy is taken before the entry is erased; otherwise the
    // shell could be destroyed in between.
    auto shell = it->second;
    from.canvasSessions.erase(it);
    canvasSessions[session->id] = shell;
    session->canvasBacking = shell;
    shell->bridge = session;
    shell->setOutputTeeEnabled(!shell->bridge.expired());
}

void ProjectTab::adoptParkedCanvasSession(const std::shared_ptr<CanvasShell>& shell,
                                          const std::shared_ptr<TerminalPane>& session) {
    // A shell may come back to a different pane object than it left. The earlier pane's link is
    // cut, but only if it still points to this shell, so a pane that has received another one is
    // left alone.
    if (auto other = shell->bridge.lock(); other && other != session && other->canvasBacking.lock() == shell)
        other->canvasBacking.reset();
    canvasSessions[session->id] = shell;
    session->canvasBacking = shell;
    shell->bridge = session;
    shell->setOutputTeeEnabled(true);
    // The shell may carry a title the pane has not seen, so it is passed on now.
    if (!shell->title.empty()) session->applyCanvasTitle(shell->title);
    if (shell->isLive())
        if (auto& f = TabServices::shared().registerPaneMonitors) f(session);
}

void ProjectTab::adoptParkedCanvasSessions() {
    if (terminalEngine != TerminalEngine::canvas || !splitRoot) return;
    auto& parked = ParkedSessions::shared();
    for (auto& s : splitRoot->allSessions()) {
        // A shell the tab already holds wins over a parked one.
        if (canvasSessions.contains(s->id)) continue;
        auto it = parked.canvasShells.find(s->id);
        if (it == parked.canvasShells.end()) continue;
        auto shell = it->second;
        // The entry leaves the parking area whether or not the shell is alive, so ended shells do
        // not pile up there.
        parked.canvasShells.erase(it);
        if (shell->isLive()) adoptParkedCanvasSession(shell, s);
    }
}

std::shared_ptr<CanvasShell>
ProjectTab::releaseCanvasShellForWindow(const std::shared_ptr<TerminalPane>& session) {
    if (terminalEngine != TerminalEngine::canvas) return nullptr;
    // This may create the shell first, so a pane that was not shown yet can be handed to a window
    // too. The weak links between pane and shell stay in place.
    auto shell = canvasSession(session);
    canvasSessions.erase(session->id);
    return shell;
}

void ProjectTab::forgetCanvasSessions() {
    for (auto& [id, shell] : canvasSessions) {
        // The flag is set before the process is ended, so code that reacts to the exit already
        // sees the shell as terminated.
        shell->terminated = true;
        if (shell->hasPtyHost()) shell->terminatePty();
    }
    canvasSessions.clear();
}

// ---- Web panes

void ProjectTab::splitFocusedWithWebPane(SplitDirection direction, std::optional<std::string> initialURL,
                                         std::optional<UUID> profileID) {
    if (!hostsPanes() || !splitRoot || splitRoot->webLeafCount() > 3) return;
    resumeIfPausedBeforePaneChange();
    zoomedLeafID.reset();
    auto model = std::make_shared<WebBrowserViewModel>(profileID.value_or(webBrowserProfileID));
    // Web tabs and project tabs react differently to their pages, so the wiring depends on the
    // kind of tab. It is done before the pane enters the tree.
    if (tabKind == TabKind::webBrowser)
        wireWebBrowserCallbacks(model);
    else
        wireProjectWebPaneCallbacks(model);
    auto tree = splitRoot->inserting(model, focusedLeafID_, direction);
    std::optional<UUID> leaf;
    for (auto& l : tree.allLeaves())
        if (l.content.webModel() == model.get()) leaf = l.id;
    if (leaf) {
        splitRoot = std::move(tree);
        syncWebBrowserWithTree(false);
        setFocusedLeafID(*leaf);
        postLayoutChange();
    }
    // Navigation comes last, when the model is wired and the focus is settled, so early page
    // events reach the tab.
    if (initialURL) model->navigate(*initialURL);
}

void ProjectTab::splitWebFocused(SplitDirection direction, std::optional<std::string> initialURL,
                                 std::optional<UUID> profileID) {
    if (tabKind != TabKind::webBrowser) return;
    splitFocusedWithWebPane(direction, std::move(initialURL), profileID);
}

bool ProjectTab::switchWebPaneProfile(const UUID& leafID, const UUID& profileID) {
    if (isSwitchingWebProfile_) return false;
    isSwitchingWebProfile_ = true;
    // Clears the flag on every way out, including the early returns below. The test above runs
    // before this object exists, so a nested call that is turned away does not clear the flag of
    // the outer one.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{isSwitchingWebProfile_};
    if (!hostsPanes() || !splitRoot) return false;
    auto leaf = splitRoot->findLeaf(leafID);
    if (!leaf || !leaf->content.webModel()) return false;
    auto old = leaf->content.webPtr();
    if (old->profileID() == profileID) return false;
    // The address is copied first because it has to outlive the teardown. A model gets its profile
    // when it is constructed, so a switch means a new model that loads the same address.
    auto url = old->currentURL;
    old->teardown();
    auto model = std::make_shared<WebBrowserViewModel>(profileID);
    if (tabKind == TabKind::webBrowser)
        wireWebBrowserCallbacks(model);
    else
        wireProjectWebPaneCallbacks(model);
    // The new model goes into the existing leaf, so the leaf ID, and with it focus and position,
    // does not change.
    splitRoot = splitRoot->replacingWebViewModel(leafID, model);
    syncWebBrowserWithTree(false);
    if (url) model->navigate(*url);
    postLayoutChange();
    return true;
}

void ProjectTab::switchToProfile(const UUID& profileID) {
    if (tabKind != TabKind::webBrowser || !splitRoot || isSwitchingWebProfile_) return;
    isSwitchingWebProfile_ = true;
    // Set before the loop, so panes opened later use the new profile as well.
    webBrowserProfileID = profileID;
    // Replacements are collected in a copy while the loop walks the leaves of the old tree; the
    // result is stored once, after the last pane. Leaves without a web model are skipped, and
    // pages already on the profile are rebuilt too.
    auto tree = *splitRoot;
    for (auto& l : splitRoot->allLeaves()) {
        auto old = l.content.webPtr();
        if (!old) continue;
        auto url = old->currentURL;
        old->teardown();
        auto model = std::make_shared<WebBrowserViewModel>(profileID);
        wireWebBrowserCallbacks(model);
        if (url) model->navigate(*url);
        tree = tree.replacingWebViewModel(l.id, model);
    }
    splitRoot = std::move(tree);
    syncWebBrowserWithTree(false);
    isSwitchingWebProfile_ = false;
}

bool ProjectTab::mergeWebTabContent(ProjectTab& other) {
    if (&other == this || tabKind != TabKind::webBrowser || other.tabKind != TabKind::webBrowser ||
        isFrozen || other.isFrozen || !splitRoot || !other.splitRoot)
        return false;
    // The panes arrive beside the focused pane, or beside the first one when the focus points
    // nowhere.
    UUID anchor =
        splitRoot->containsLeaf(focusedLeafID_) ? focusedLeafID_ : splitRoot->allLeaves().front().id;
    resumeIfPausedBeforePaneChange();
    zoomedLeafID.reset();
    auto tree = *splitRoot;
    std::optional<UUID> lastInserted;
    for (auto& l : other.splitRoot->allLeaves()) {
        auto content = l.content;
        if (auto s = l.content.sessionPtr()) {
            // The terminal keeps running and changes its owner. Its paste handler is dropped
            // because it was installed while the pane belonged to the other tab.
            s->parentTab = weak_from_this();
            s->onFilePaste = nullptr;
            if (auto it = other.canvasSessions.find(s->id); it != other.canvasSessions.end()) {
                auto shell = it->second;
                other.canvasSessions.erase(it);
                canvasSessions[s->id] = shell;
                s->canvasBacking = shell;
                shell->bridge = s;
                shell->setOutputTeeEnabled(true);
            }
        } else if (auto* c = l.content.canvasModel()) {
            // The limit is counted on the growing tree, so panes merged a moment ago count as
            // well. With three drawings here and two arriving, the first is taken and the second
            // is torn down.
            if (tree.canvasLeafCount() > 3) {
                c->teardown();
                continue;
            }
        } else if (auto w = l.content.webPtr()) {
            if (tree.webLeafCount() > 3) {
                w->teardown();
                continue;
            }
            // A page on this tab's profile moves over live. One on another profile cannot be
            // converted, so its address is opened in a new model and the old one is torn down,
            // which loses the state of the page.
            if (w->profileID() == webBrowserProfileID) {
                wireWebBrowserCallbacks(w);
            } else {
                auto model = std::make_shared<WebBrowserViewModel>(webBrowserProfileID);
                wireWebBrowserCallbacks(model);
                if (w->currentURL) model->navigate(*w->currentURL);
                w->teardown();
                content = SplitNode::PaneContent::web(model);
            }
        }
        // Every pane is dropped to the right of the same anchor, so a later one lands between the
        // anchor and those before it. The leaf keeps its ID, which the focus change below relies
        // on.
        tree = tree.insertingExisting(SplitNode::leaf(content, l.paneName, l.id), anchor,
                                      SplitNode::DropZone::right);
        lastInserted = l.id;
    }
    splitRoot = std::move(tree);
    syncWebBrowserWithTree(false);
    if (lastInserted) setFocusedLeafID(*lastInserted);
    // The other tab lets go of its tree only after this one has stored the merged tree, so the
    // moved panes are held throughout.
    other.zoomedLeafID.reset();
    other.splitRoot.reset();
    other.syncWebBrowserWithTree(false);
    postLayoutChange();
    return true;
}

std::shared_ptr<ProjectTab> ProjectTab::breakOutWebLeaf(const UUID& leafID) {
    if (!hostsPanes() || !splitRoot) return nullptr;
    auto leaf = splitRoot->findLeaf(leafID);
    // The kind is tested before extraction, since a pane taken out by mistake would have to be put
    // back.
    if (!leaf || !leaf->content.webModel()) return nullptr;
    auto taken = extractPane(leafID);
    if (!taken) return nullptr;
    auto model = taken->content.webPtr();
    // The fallback when the page has neither a title nor an address with a host.
    std::string name = "Web Tab";
    if (!model->pageTitle.empty()) {
        name = model->pageTitle;
    } else if (model->currentURL) {
        // The host of the address.
        auto& u = *model->currentURL;
        // Cuts the host out step by step: from name@host:80/page to name@host:80, then host:80,
        // then host. An address without "://" yields an empty host and keeps the fallback name.
        auto start = u.find("://");
        auto host = start == std::string::npos ? std::string() : u.substr(start + 3);
        host = host.substr(0, host.find_first_of("/?#"));
        if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
        // A closing bracket marks an IPv6 host, which is full of colons, so it is kept whole, port
        // included.
        if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
            host = host.substr(0, colon);
        if (!host.empty()) name = host;
    }
    auto tab = adopting(model, name, taken->paneName);
    tab->accentColor = accentColor;
    return tab;
}

// The address bar serves the pane whose model is the tab's current one, compared by address. No
// value means that this model is not in the tree.
std::optional<UUID> ProjectTab::addressBarLeafID() const {
    if (!webBrowser || !splitRoot) return std::nullopt;
    for (auto& l : splitRoot->allLeaves())
        if (l.content.webModel() == webBrowser.get()) return l.id;
    return std::nullopt;
}

// ---- Detaching and returning

std::optional<PaneTaken> ProjectTab::extractPane(const UUID& leafID) {
    // The last pane cannot be taken, so a tab with panes does not end up empty this way.
    if (!splitRoot || splitRoot->leafCount() < 2) return std::nullopt;
    auto leaf = splitRoot->findLeaf(leafID);
    if (!leaf) return std::nullopt;
    resumeIfPausedBeforePaneChange();
    if (zoomedLeafID == leafID) zoomedLeafID.reset();
    auto next = splitRoot->nextLeaf(leafID);
    splitRoot = splitRoot->removing(leafID);
    syncWebBrowserWithTree(false);
    // The focus stays put when another pane holds it and is still there. Otherwise it goes to the
    // neighbour found before the removal, or failing that to the first pane left.
    if (!(focusedLeafID_ != leafID && splitRoot && splitRoot->containsLeaf(focusedLeafID_))) {
        if (next && next->id != leafID)
            setFocusedLeafID(next->id);
        else if (splitRoot)
            setFocusedLeafID(splitRoot->allLeaves().front().id);
    }
    postLayoutChange();
    // The leaf was copied before the tree changed, so its content is still held and keeps running;
    // nothing is stopped here.
    return PaneTaken{leaf->content, leaf->paneName};
}

std::optional<std::pair<std::shared_ptr<TerminalPane>, std::optional<std::string>>>
ProjectTab::extractLeaf(const UUID& leafID) {
    if (!splitRoot) return std::nullopt;
    auto leaf = splitRoot->findLeaf(leafID);
    if (!leaf || !leaf->content.session()) return std::nullopt;
    auto taken = extractPane(leafID);
    if (!taken) return std::nullopt;
    return std::make_pair(taken->content.sessionPtr(), taken->paneName);
}

std::optional<SavedScratchState> ProjectTab::paneOriginState() const {
    if (auto own = scratchState()) return own;
    if (tabKind == TabKind::project) {
        // A local project has no origin record, and breakOutLeaf reads that as a request for a
        // project tab on the same folder.
        if (!sshConnection) return std::nullopt;
        SavedScratchState s;
        s.isSSH = true;
        s.name = name;
        // The record repeats the connection field by field, control socket path included. A colour
        // is added only when the connection comes from a bookmark and the lookup service is
        // installed.
        auto& c = *sshConnection;
        if (c.bookmarkID && TabServices::shared().bookmarkColorHex)
            s.colorHex = TabServices::shared().bookmarkColorHex(*c.bookmarkID);
        s.sshBookmarkID = c.bookmarkID;
        s.sshHost = c.host;
        s.sshUser = c.user;
        s.sshPort = c.port;
        s.sshRemoteDirectory = c.remoteDirectory;
        s.sshControlSocketPath = c.controlSocketPath;
        return s;
    }
    // An empty record names no host and no folder, and breakOutLeaf then makes a free terminal
    // instead of a project tab.
    if (tabKind == TabKind::webBrowser) return SavedScratchState{};
    return std::nullopt;
}

std::shared_ptr<ProjectTab> ProjectTab::breakOutLeaf(const UUID& leafID) {
    if (tabKind != TabKind::project || !isSplit() || !rootURL) return nullptr;
    // From here on the pane is out of this tree, so both branches below have to give it a tab.
    auto taken = extractLeaf(leafID);
    if (!taken) return nullptr;
    auto origin = paneOriginState();
    std::shared_ptr<ProjectTab> tab;
    if (!origin) {
        tab = makeWithSession(*rootURL, taken->first, taken->second, terminalEngine);
    } else {
        auto target = FreeTerminal::target(*origin);
        bool local = !target || std::holds_alternative<FreeTerminalTarget::Local>(target->value);
        tab = makeFreeTerminal(target.value_or(FreeTerminalTarget::local()), taken->first, taken->second,
                               false, terminalEngine);
        // A local terminal that came from a directory keeps the name the factory gave it; in the
        // other cases the origin's name is restored.
        if (origin->name && !(origin->localDirectory && local)) tab->name = *origin->name;
        if (origin->colorHex)
            if (auto c = Color::fromHex(*origin->colorHex)) {
                tab->accentColor = *c;
                tab->hasChosenAccent = true;
            }
    }
    // The pane is in its new tab by now, and its canvas shell follows. Without this the shell
    // would stay in this tab's map and end with it.
    tab->adoptCanvasSession(taken->first, *this);
    return tab;
}

bool ProjectTab::adoptReturningSession(const std::shared_ptr<TerminalPane>& session, const UUID& beside,
                                       std::optional<std::string> paneName) {
    if (!hostsPanes()) return false;
    resumeIfPausedBeforePaneChange();
    zoomedLeafID.reset();
    if (!splitRoot) {
        // A tab without panes takes the pane as its whole tree, name and all.
        auto tree = SplitNode::leaf(SplitNode::PaneContent::terminal(session), std::move(paneName));
        auto leaf = tree.allLeaves().front().id;
        wireSession(session, true);
        splitRoot = std::move(tree);
        syncWebBrowserWithTree(false);
        setFocusedLeafID(leaf);
        postLayoutChange();
        return true;
    }
    // The pane it was detached from may be closed by now, so the focused pane stands in as the
    // neighbour.
    UUID target = splitRoot->containsLeaf(beside) ? beside : focusedLeafID_;
    auto tree = splitRoot->inserting(session, target, SplitDirection::horizontal);
    std::optional<UUID> leaf;
    for (auto& l : tree.allLeaves())
        if (l.content.session() == session.get()) leaf = l.id;
    if (!leaf) return false;
    if (paneName) tree = tree.updatingPaneName(*leaf, paneName);
    // Wiring waits until the insertion is known to have worked, so a refused pane goes back
    // without links to this tab.
    wireSession(session, true);
    splitRoot = std::move(tree);
    syncWebBrowserWithTree(false);
    setFocusedLeafID(*leaf);
    postLayoutChange();
    return true;
}

bool ProjectTab::adoptReturningProjectPane(
    const UUID& beside, std::optional<std::string> paneName,
    const std::function<SplitNode(const SplitNode&, const UUID&)>& insert,
    const std::function<std::optional<SplitNode::LeafData>(const SplitNode&)>& find,
    const std::function<void()>& wire) {
    if (!hostsPanes() || !splitRoot) return false;
    resumeIfPausedBeforePaneChange();
    zoomedLeafID.reset();
    UUID target = splitRoot->containsLeaf(beside) ? beside : focusedLeafID_;
    auto tree = insert(*splitRoot, target);
    // The leaf is looked for in the new tree before that tree is stored. If it is missing, the
    // call fails with splitRoot unchanged.
    auto leaf = find(tree);
    if (!leaf) return false;
    if (paneName) tree = tree.updatingPaneName(leaf->id, paneName);
    wire();
    splitRoot = std::move(tree);
    syncWebBrowserWithTree(false);
    setFocusedLeafID(leaf->id);
    postLayoutChange();
    return true;
}

bool ProjectTab::adoptReturningPane(const SplitNode::PaneContent& content, const UUID& beside,
                                    std::optional<std::string> paneName) {
    if (auto s = content.sessionPtr()) return adoptReturningSession(s, beside, std::move(paneName));
    if (auto w = content.webPtr()) {
        // The limit is checked before anything changes, so a page that does not fit stays with the
        // caller, still running.
        if (isAtWebPaneCap()) return false;
        // The wiring step gets the tab weakly and does nothing if it is gone, so the stored
        // function cannot extend the tab's life.
        std::weak_ptr<ProjectTab> weak = weak_from_this();
        return adoptReturningProjectPane(
            beside, std::move(paneName),
            [w](const SplitNode& t, const UUID& at) {
                return t.inserting(w, at, SplitDirection::horizontal);
            },
            [w](const SplitNode& t) -> std::optional<SplitNode::LeafData> {
                for (auto& l : t.allLeaves())
                    if (l.content.webModel() == w.get()) return l;
                return std::nullopt;
            },
            [weak, w] {
                auto tab = weak.lock();
                if (!tab) return;
                if (tab->tabKind == TabKind::webBrowser)
                    tab->wireWebBrowserCallbacks(w);
                else
                    tab->wireProjectWebPaneCallbacks(w);
            });
    }
    if (auto c = content.canvasPtr()) {
        if (isAtCanvasPaneCap()) return false;
        return adoptReturningProjectPane(
            beside, std::move(paneName),
            [c](const SplitNode& t, const UUID& at) {
                return t.inserting(c, at, SplitDirection::horizontal);
            },
            [c](const SplitNode& t) -> std::optional<SplitNode::LeafData> {
                for (auto& l : t.allLeaves())
                    if (l.content.canvasModel() == c.get()) return l;
                return std::nullopt;
            },
            [] {});
    }
    return false;
}

// ---- Notifications

void ProjectTab::clearAllNotifications() {
    if (!splitRoot) return;
    for (auto& s : splitRoot->allSessions()) {
        s->hasUnreadNotification = false;
        s->notificationMessage.reset();
        s->notificationSource.reset();
        s->notificationFromIPC = false;
        // Announced once for each pane that had finished unseen: two such panes among three give
        // two signals, and a tab without any gives none.
        if (s->finishedUnseen) {
            s->finishedUnseen = false;
            announceChange();
        }
    }
}

} // namespace orvane
