/*
 * Keeps one window's ordered tabs, tracks the active one and saves the lot as a snapshot. Changes
 * to the list go through tabs_, tell the listeners and usually end in save(), which hands a
 * snapshot to the store. restore() rebuilds tabs from such a snapshot while saves are held back,
 * and queues local pane trees that applyPendingTree() builds later, or at once when a tab is
 * activated, frozen, paused or taken out. Freezing swaps a project tab for a placeholder with the
 * same id and wake() swaps it back, while pausing only stops its processes. Two free functions at
 * the end list tmux sessions and parse SSH targets.
 */
#include "window/WindowWorkspace.h"

#include "projects/worktrees/WorktreeFamilies.h"

#include "browser/WebBrowserProfile.h"
#include "browser/WebBrowserViewModel.h"
#include "canvas/CanvasViewModel.h"
#include "finder/FinderViewModel.h"
#include "observability/OrvaneAnalytics.h"
#include "platform/OrvaneLog.h"
#include "plugins/PluginManager.h"
#include "projects/OrvaneProjectStore.h"
#include "workspace/SpaceStore.h"
#include "window/CapturedAgentRun.h"
#include "projects/ProjectPreferencesStore.h"
#include "ssh/SSHBookmarkStore.h"
#include "ssh/SSHConnectionManager.h"
#include "ssh/SSHTabHooks.h"
#include "ssh/Subprocess.h"
#include "terminal/FreeTerminal.h"
#include "terminal/FrozenScrollback.h"
#include "terminal/GhosttySession.h"
#include "terminal/TTYProcessSuspender.h"
#include "terminal/patches/TerminalSurface.h"
#include "workspace/RestoredSession.h"
#include "workspace/SavedDate.h"
#include "workspace/TabScrollback.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

#include <glib.h>
#include <sys/stat.h>

namespace orvane {
namespace fs = std::filesystem;

namespace {

// The saved tree with each page of a deleted browser profile moved to the default profile.
SavedSplitNodePtr withKnownProfiles(const SavedSplitNodePtr& node) {
    // Recursion ends at a null child. Each node is copied before it is edited, so the saved record
    // that shares these nodes keeps its original profile ids.
    if (!node) return node;
    auto copy = std::make_shared<SavedSplitNode>(*node);
    if (copy->webProfileID && !WebBrowserProfile::exists(*copy->webProfileID))
        copy->webProfileID = WebBrowserProfile::defaultProfileID();
    copy->first = withKnownProfiles(node->first);
    copy->second = withKnownProfiles(node->second);
    return copy;
}

// Text of nothing but blanks becomes empty instead of failing in substr; " Zsh\n" becomes "zsh".
std::string trimmedLower(std::string s) {
    auto b = s.find_first_not_of(" \t\r\n");
    auto e = s.find_last_not_of(" \t\r\n");
    s = b == std::string::npos ? "" : s.substr(b, e - b + 1);
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// A job with one of these names does not count as work in runningJobs(). The whole name has to
// match once blanks and case are removed, so "bash" matches and "bash-build" does not.
bool isShellName(const std::string& job) {
    static const std::set<std::string> shells = {"bash", "zsh", "sh", "fish", "dash", "ksh", "tcsh", "csh",
                                                 "login", "tmux", "ssh"};
    return shells.contains(trimmedLower(job));
}

// A tab without a split tree gives an empty list, so callers can loop over the result without a
// test of their own.
std::vector<std::shared_ptr<TerminalPane>> sessionsOf(const ProjectTab& tab) {
    return tab.splitRoot ? tab.splitRoot->allSessions() : std::vector<std::shared_ptr<TerminalPane>>{};
}

} // namespace

WindowWorkspace::WindowWorkspace(UUID id, WindowSessionStore& store)
    : windowID(id), store_(store), createdAt_(SavedDates::now()) {}

// The queued timers capture this as a bare pointer, so they are cancelled before the members go.
// paused_ is copied for the loop because resume() erases from it. resume() also runs the window's
// callbacks and save(), so whatever those reach, the store included, must still exist when a
// window is destroyed.
WindowWorkspace::~WindowWorkspace() {
    idleUnmountWork_.cancel();
    for (auto& [id, pending] : pendingTrees_)
        pending.work.cancel();
    // Stopped processes never outlive their window stopped.
    for (auto& id : std::set(paused_))
        resume(id);
}

// Null both when no tab is active and when the active id is no longer in the list.
WindowWorkspace::TabRef WindowWorkspace::activeTab() const {
    return activeTabID_ ? tab(*activeTabID_) : nullptr;
}

WindowWorkspace::TabRef WindowWorkspace::tab(const UUID& id) const {
    for (auto& t : tabs_)
        if (t->id == id) return t;
    return nullptr;
}

// The index holds only until tabs_ next changes; methods that call out to others in between look
// it up again.
std::optional<std::size_t> WindowWorkspace::indexOf(const UUID& id) const {
    for (std::size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i]->id == id) return i;
    return std::nullopt;
}

void WindowWorkspace::changed(const TabRef& tab) {
    if (tabChanged) tabChanged(tab);
}

// Hooks a tab to this window, and has to run for each tab object put into tabs_, replacements
// included. The hooks hold the tab weakly because the tab itself owns them; a strong reference
// would keep it alive for good.
void WindowWorkspace::adopt(const TabRef& tab) {
    std::weak_ptr<ProjectTab> weak = tab;
    tab->onChange = [this, weak] {
        if (auto t = weak.lock()) changed(t);
    };
    // A web tab named by its page follows the page's title.
    if (auto& model = tab->webBrowser) {
        // The hook that was there before is called first, so the tab's own handling of titles goes
        // on working. removeAt() does not unhook this one, so the indexOf test makes it ignore
        // titles of a tab that has left the list.
        auto previous = model->onTitleChanged;
        model->onTitleChanged = [this, weak, previous](const std::string& title) {
            if (previous) previous(title);
            if (auto t = weak.lock(); t && indexOf(t->id)) {
                changed(t);
                save();
            }
        };
    }
}

// Puts a tab into the list, tells the listeners and then activates or saves. A null tab, or one
// whose id is already here, is ignored. With no active tab the new one becomes active even when
// activate is false, so a list with tabs does not stay without an active one.
void WindowWorkspace::insert(TabRef tab, bool activate, std::optional<std::size_t> index) {
    if (!tab || indexOf(tab->id)) return;
    std::size_t at = tabs_.size();
    // A restore keeps the saved order; anything else opens beside the active tab.
    if (index)
        at = std::min(*index, tabs_.size());
    else if (!isRestoringSession && insertionSpace && spaceOf) {
        // A tab its opener already placed in a space (a new space's welcome tab) stays there.
        bool placed = !tab->projectID && tab->spaceID;
        // The tab goes behind the last tab of its space, found by searching from the end. With
        // spaces A, A, B and a new tab for A, the match is at index 1 and the tab lands at 2. A
        // space without tabs leaves the position at the end of the list.
        auto space = placed ? *tab->spaceID : insertionSpace();
        if (!tab->projectID) tab->spaceID = space;
        for (std::size_t i = tabs_.size(); i-- > 0;)
            if (spaceOf(*tabs_[i]) == space) {
                at = i + 1;
                break;
            }
    } else if (!isRestoringSession)
        if (auto active = activeTabID_ ? indexOf(*activeTabID_) : std::nullopt) at = *active + 1;
    // An unpinned tab may not stand in front of a pinned one, so the position slides past pinned
    // tabs. With two pinned tabs and index 0 it ends up at 2.
    if (!tab->isPinned())
        while (at < tabs_.size() && tabs_[at]->isPinned())
            ++at;
    tabs_.insert(tabs_.begin() + static_cast<long>(at), tab);
    adopt(tab);
    if (tabsChanged) tabsChanged();
    if (announce) announce("tab.created", tab);
    // setActive() saves by itself, so only the other branch has to.
    if (activate || !activeTabID_)
        setActive(tab->id);
    else
        save();
}

// Reuses a welcome tab if reusesWelcome is unset or accepts it; otherwise it makes one. This is
// also how a list that has become empty gets a tab again.
WindowWorkspace::TabRef WindowWorkspace::presentWelcomeTab() {
    for (auto& t : tabs_)
        if (t->tabKind == TabKind::welcome && (!reusesWelcome || reusesWelcome(*t))) {
            setActive(t->id);
            return t;
        }
    auto welcome = ProjectTab::makeWelcome();
    insert(welcome, true);
    return welcome;
}

// Swaps a tab in place, so the new one takes over the old one's position. If the old id is
// unknown, the new tab is inserted and activated instead.
void WindowWorkspace::replace(const UUID& oldID, TabRef tab) {
    auto at = indexOf(oldID);
    if (!at) return insert(std::move(tab), true);
    bool wasActive = activeTabID_ == oldID;
    auto old = tabs_[*at];
    old->prepareForClose();
    renderedTabIDs.erase(oldID);
    adopt(tab);
    tabs_[*at] = tab;
    if (tabsChanged) tabsChanged();
    if (announce) {
        announce("tab.closed", old);
        announce("tab.created", tab);
    }
    if (wasActive) {
        // Cleared first because setActive() returns early, without any event, when the id is
        // already the active one, and the new tab may carry the old id.
        activeTabID_.reset();
        setActive(tab->id);
    } else {
        save();
    }
}

WindowWorkspace::TabRef WindowWorkspace::openLocalTmuxTab(const std::string& command, const std::string& session,
                                                           const fs::path& directory) {
    std::error_code ec;
    // Both folders are resolved through symbolic links, so that the comparison with the home
    // folder holds for two spellings of one path. If that fails, the path is only tidied as text.
    auto folder = fs::weakly_canonical(directory, ec);
    if (ec) folder = directory.lexically_normal();
    const char* home = std::getenv("HOME");
    auto homeFolder = home ? fs::weakly_canonical(home, ec) : fs::path();
    // A folder is treated as a project if it holds ".orvane", except for the home folder.
    // Otherwise the tab is named after the tmux session, and that name counts as custom.
    bool isProject = folder != homeFolder && fs::exists(folder / ".orvane", ec);
    auto tab = ProjectTab::makeProject(folder, isProject ? std::nullopt : std::optional(session));
    if (!isProject) tab->hasCustomName = true;
    if (auto pane = tab->focusedSession()) {
        // Set before insert(), whose callbacks can already look at the tab and its pane.
        pane->tmuxSessionName = session;
        pane->pendingCommand = command;
    }
    insert(tab, true);
    return tab;
}

// Only a request for the default profile gives way to the space's own profile; an explicit choice
// stands. A space whose profile has been deleted falls back to the request.
UUID WindowWorkspace::profileForNewWebTab(const UUID& requested) const {
    if (requested != WebBrowserProfile::defaultProfileID()) return requested;
    if (spaceBrowserProfile)
        if (auto own = spaceBrowserProfile(); own && WebBrowserProfile::exists(*own)) return *own;
    return requested;
}

UUID WindowWorkspace::restoredProfile(const std::optional<UUID>& saved) {
    if (!saved) return WebBrowserProfile::defaultProfileID();
    if (WebBrowserProfile::exists(*saved)) return *saved;
    OrvaneLog::console("[Session] browser profile " + saved->uuidString() + " is gone; the tab uses the default profile");
    return WebBrowserProfile::defaultProfileID();
}

std::optional<std::string> WindowWorkspace::parsedURL(const std::optional<std::string>& text) {
    if (text && g_uri_is_valid(text->c_str(), G_URI_FLAGS_NONE, nullptr)) return text;
    return std::nullopt;
}

// Opens a recent web tab again, either in place of the welcome tab it was chosen from or as a new
// active tab, and then stores a fresh recent record for it.
WindowWorkspace::TabRef WindowWorkspace::reopenWebTab(const WebTabInfo& record, std::optional<UUID> replacingWelcome) {
    auto stored = parsedURL(record.lastURL);
    std::optional<Color> color;
    if (record.colorHex) color = Color::fromHex(*record.colorHex);
    auto requested = record.profileID.value_or(WebBrowserProfile::defaultProfileID());
    auto initial = stored ? stored : ProjectTab::webHomepageURL();
    auto tab = ProjectTab::makeWebBrowser(record.name, initial, color, record.id, true, profileForNewWebTab(requested));
    if (replacingWelcome)
        replace(*replacingWelcome, tab);
    else
        insert(tab, true);
    OrvaneAnalytics::shared().track("tab_opened", JSONValue{{"kind", "web"}});
    if (tab->webTabStoreID) {
        WebTabInfo fresh;
        fresh.id = *tab->webTabStoreID;
        fresh.name = record.name;
        fresh.lastURL = initial;
        if (color) fresh.colorHex = color->toHex(false);
        fresh.lastOpenedAt = std::time(nullptr);
        // The profile that was asked for is stored, not the one the space put in its place, so
        // that reopening the record in another space is decided afresh.
        fresh.profileID = requested;
        RecentStores::addWebTab(std::move(fresh));
    }
    return tab;
}

// Does nothing for tabs that are not web tabs or have no store id, so callers can pass any tab.
// With refresh the record goes to updateWebTab, without it to addWebTab.
void WindowWorkspace::recordRecentWebTab(const ProjectTab& tab, bool refresh) {
    if (tab.tabKind != TabKind::webBrowser || !tab.webTabStoreID) return;
    WebTabInfo info;
    info.id = *tab.webTabStoreID;
    info.name = tab.name;
    // Before a page has an address of its own, the requested one is recorded.
    if (tab.webBrowser) info.lastURL = tab.webBrowser->currentURL ? tab.webBrowser->currentURL : tab.webBrowser->requestedURL();
    // A colour is stored only if one was chosen; otherwise the record says nothing about it.
    if (tab.hasChosenAccent) info.colorHex = tab.accentColor.toHex(false);
    info.lastOpenedAt = std::time(nullptr);
    info.profileID = tab.webBrowserProfileID;
    if (refresh)
        RecentStores::updateWebTab(std::move(info));
    else
        RecentStores::addWebTab(std::move(info));
}

// The text offered in a canvas rename: the file's name without its extension, or the tab's name if
// there is no file.
std::string WindowWorkspace::canvasRenameText(const ProjectTab& tab) {
    if (!tab.canvas || !tab.canvas->filePath) return tab.name;
    auto name = fs::path(*tab.canvas->filePath).filename().string();
    auto lower = [](std::string s) {
        std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    // Every ".excalidraw", in any letter case.
    for (auto pos = lower(name).find(".excalidraw"); pos != std::string::npos; pos = lower(name).find(".excalidraw"))
        name.erase(pos, 11);
    return name;
}

// Returns an error text only when renaming the file fails. None means success, but also that
// nothing was done because the tab is no canvas or the text is blank.
std::optional<std::string> WindowWorkspace::commitCanvasRename(const UUID& id, const std::string& text,
                                                             const Color& color) {
    auto t = tab(id);
    if (!t || t->tabKind != TabKind::canvas || !t->canvas) return std::nullopt;
    auto b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::nullopt;
    auto name = text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
    // The file is renamed before anything else, so a failure leaves the tab's name, its colour and
    // the preferences as they were. The preferences below are stored under the new path that this
    // call returns.
    auto renamed = t->canvas->renameCurrentFile(name);
    if (!renamed) return renamed.error();
    t->setName(name);
    t->hasCustomName = true;
    t->accentColor = color;
    t->updateCanvasFileURL(*renamed);
    ProjectPreferencesStore::shared().setName(name, *renamed);
    ProjectPreferencesStore::shared().setColor(color, *renamed);
    changed(t);
    if (announce) announce("tab.renamed", t);
    save();
    return std::nullopt;
}

std::size_t WindowWorkspace::projectSpanEnd(const UUID& projectID) const {
    return WorktreeFamilies::projectSpanEnd(tabs_, projectID);
}

bool WindowWorkspace::isWorktreeFamilyMember(const ProjectTab& tab, const std::string& familyKey) {
    // Task tabs, remote tabs and tabs of other kinds are ruled out before the family is looked up,
    // so even a task's worktree tab is no member here.
    if (tab.taskID || tab.tabKind != TabKind::project || tab.sshConnection) return false;
    auto family = WorktreeFamilies::family(tab);
    return family && family->common == familyKey;
}

// Finds where a project's next task tab goes: behind the first tab without a task and the task
// pages that directly follow it. For hub, page, page, terminal the slot is 3, ahead of the older
// task's terminal, which agrees with the latest-first order of normalizeProjectSpans(). Without a
// tab of its own, the project's span end is used.
std::size_t WindowWorkspace::projectTaskInsertionSlot(const UUID& projectID) const {
    auto own = std::ranges::find_if(tabs_, [&](const TabRef& t) { return t->projectID == projectID && !t->taskID; });
    if (own == tabs_.end()) return projectSpanEnd(projectID);
    auto i = static_cast<std::size_t>(own - tabs_.begin()) + 1;
    while (i < tabs_.size() && tabs_[i]->projectID == projectID && tabs_[i]->taskID &&
           (tabs_[i]->tabKind == TabKind::webBrowser || tabs_[i]->tabKind == TabKind::canvas))
        ++i;
    return i;
}

// Makes a tab active and tells the view, the event listeners and the plug-ins, in that order,
// before saving. An unknown id gives false. A tab that is already active gives true without any
// event, so code that needs the events again has to clear activeTabID_ first or send them itself,
// as wake() does.
bool WindowWorkspace::setActive(const UUID& id) {
    auto t = tab(id);
    if (!t) return false;
    if (activeTabID_ == id) return true;
    auto old = activeTabID_;
    // The tab's panes are built before its view is.
    if (!isRestoringSession) applyPendingTree(id);
    activeTabID_ = id;
    renderedTabIDs.insert(id);
    // Only a switch away from another tab can leave a view idle, so the first activation starts no
    // timer.
    if (old) scheduleIdleUnmount();
    if (activeChanged) activeChanged();
    if (announce) announce("tab.activated", t);
    notifyPluginsOfTabChange(*t);
    save();
    return true;
}

void WindowWorkspace::activateNeighbour(int step) {
    if (tabs_.empty()) return;
    auto at = activeTabID_ ? indexOf(*activeTabID_).value_or(0) : 0;
    auto n = static_cast<long>(tabs_.size());
    // The remainder of a negative number is negative in C++, hence the added n and the second
    // remainder. With three tabs, from index 0 and step -1: -1, then 2, then 2, the last tab.
    auto next = ((static_cast<long>(at) + step) % n + n) % n;
    setActive(tabs_[static_cast<std::size_t>(next)]->id);
}

// False for an unknown tab or a name of nothing but blanks, which leaves the old name in place.
bool WindowWorkspace::rename(const UUID& id, const std::string& name) {
    auto t = tab(id);
    if (!t) return false;
    auto trimmed = name;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back())))
        trimmed.pop_back();
    trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
    if (trimmed.empty()) return false;
    t->setName(trimmed);
    t->hasCustomName = true;
    // A project folder's name is the folder's preference: every tab on it, now and after a restart.
    // A task's tab is named by its task instead.
    if (t->tabKind == TabKind::project && !t->isScratch && !t->sshConnection && t->rootURL && !t->taskID)
        ProjectPreferencesStore::shared().setName(trimmed, t->rootURL->string());
    changed(t);
    // Updates the recent list for a web tab and does nothing for other kinds.
    recordRecentWebTab(*t, true);
    if (announce) announce("tab.renamed", t);
    save();
    return true;
}

// Only web tabs outside a project can be pinned. True means the tab is now in the state asked for,
// even if it was before; in that case there is no event and no save.
bool WindowWorkspace::setPinned(const UUID& id, bool pinned) {
    auto t = tab(id);
    if (!t || t->tabKind != TabKind::webBrowser || t->projectID) return false;
    if (t->isPinned() == pinned) return true;
    if (pinned) {
        t->capturePinnedFavicon();
        t->setIsPinned(true);
        t->setGroupID(std::nullopt);
        // Pinned tabs stand in front of the others.
        auto at = *indexOf(id);
        tabs_.erase(tabs_.begin() + static_cast<long>(at));
        // Counted after the tab has been taken out, so the count is the slot right behind the
        // pinned tabs. Pinning B in pinned P, A, B gives P, B, A. Unpinning moves nothing.
        std::size_t front = 0;
        while (front < tabs_.size() && tabs_[front]->isPinned())
            ++front;
        tabs_.insert(tabs_.begin() + static_cast<long>(front), t);
        if (tabsChanged) tabsChanged();
    } else {
        t->setIsPinned(false);
    }
    changed(t);
    if (announce) announce(pinned ? "tab.pinned" : "tab.unpinned", t);
    save();
    return true;
}

// Picks the next active tab after a removal. removedAt is the index the tab had, so the tab that
// stood to its right is now at that index. Removing B from A, B, C picks C; removing C picks B,
// since nothing follows. Pinned tabs are chosen only if there are no others.
void WindowWorkspace::selectNeighbour(std::size_t removedAt) {
    if (tabs_.empty()) {
        activeTabID_.reset();
        presentWelcomeTab();
        return;
    }
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < tabs_.size(); ++i)
        if (!tabs_[i]->isPinned()) candidates.push_back(i);
    if (candidates.empty())
        for (std::size_t i = 0; i < tabs_.size(); ++i)
            candidates.push_back(i);
    auto pick = candidates.back();
    for (auto i : candidates)
        if (i >= removedAt) {
            pick = i;
            break;
        }
    // The id still names the removed tab; clearing it makes setActive() treat this as a first
    // activation.
    activeTabID_.reset();
    setActive(tabs_[pick]->id);
}

// Takes a tab out for good, or, with closing false, hands it on alive: its scrollback, its failure
// note and its panes are then left alone. The index must be valid.
void WindowWorkspace::removeAt(std::size_t index, bool closing) {
    auto t = tabs_[index];
    // The agent's run is read from the tab while its panes still exist. The tab is then resumed
    // while it is still in the list, because resume() looks it up by id to set it back to live.
    keepAgentRunOfTask(*t);
    resume(t->id);
    bool wasActive = activeTabID_ == t->id;
    tabs_.erase(tabs_.begin() + static_cast<long>(index));
    renderedTabIDs.erase(t->id);
    if (closing) {
        forgetScrollback(*t);
        restoreFailures_.erase(t->id);
        t->prepareForClose();
    }
    // This hook captures the window, which a tab that moves elsewhere may outlive.
    t->onChange = nullptr;
    if (tabsChanged) tabsChanged();
    if (announce) announce("tab.closed", t);
    if (wasActive)
        selectNeighbour(index);
    else if (tabs_.empty())
        presentWelcomeTab();
    else
        save();
}

// True only if the tab was removed. For a pinned tab the answer is false although the tab may have
// been frozen and another one activated.
bool WindowWorkspace::closeTab(const UUID& id) {
    auto at = indexOf(id);
    if (!at) return false;
    auto t = tabs_[*at];
    if (t->isPinned()) {
        // A pinned tab is deactivated, never removed.
        if (t->canFreeze() && !t->isFrozen) {
            t->freeze();
            changed(t);
        }
        if (activeTabID_ == id) {
            // The first unpinned tab takes over; if there is none, a welcome tab does, so that a
            // pinned tab does not stay active after being closed.
            std::optional<std::size_t> other;
            for (std::size_t i = 0; i < tabs_.size(); ++i)
                if (!tabs_[i]->isPinned()) {
                    other = i;
                    break;
                }
            if (other)
                setActive(tabs_[*other]->id);
            else
                presentWelcomeTab();
        }
        save();
        return false;
    }
    // Written before removeAt() tears the tab down, since the address comes from its page.
    recordRecentWebTab(*t, true);
    removeAt(*at);
    return true;
}

// The index names a gap in the list as it was before the move, so it drops by one when the tab
// moves right. Moving A to 2 in A, B, C gives to = 1 and the order B, A, C. Indexes past the end
// mean the end.
bool WindowWorkspace::move(const UUID& id, std::size_t index) {
    auto at = indexOf(id);
    if (!at) return false;
    auto t = tabs_[*at];
    auto to = std::min(index, tabs_.size());
    if (to > *at) --to;
    tabs_.erase(tabs_.begin() + static_cast<long>(*at));
    if (!t->isPinned())
        while (to < tabs_.size() && tabs_[to]->isPinned()) ++to;
    tabs_.insert(tabs_.begin() + static_cast<long>(to), t);
    // By now the tab is back in its old slot, so the list is unchanged and no event or save is
    // needed. False thus means "not moved", for an unknown id as well.
    if (to == *at) return false;
    if (tabsChanged) tabsChanged();
    save();
    return true;
}

// Gives up a tab so that it can live on elsewhere; null for unknown and pinned tabs. The waiting
// tree is built first because it belongs to this window and its timer, and the tab would otherwise
// leave without its saved panes.
WindowWorkspace::TabRef WindowWorkspace::takeOut(const UUID& id) {
    applyPendingTree(id);
    auto at = indexOf(id);
    if (!at || tabs_[*at]->isPinned()) return nullptr;
    auto t = tabs_[*at];
    removeAt(*at, false);
    return t;
}

// Names the foreground jobs that closing the tab would end, such as "make in api". Panes showing a
// shell, panes that know no job and panes with a session name from mulvoSessionName() are left
// out. A pane without a name is described by its tab's.
std::vector<std::string> WindowWorkspace::runningJobs(const ProjectTab& tab) const {
    std::vector<std::string> jobs;
    if (!tab.splitRoot) return jobs;
    for (auto& leaf : tab.splitRoot->allLeaves()) {
        auto* session = dynamic_cast<GhosttySession*>(leaf.content.session());
        if (!session || session->mulvoSessionName() || !session->foregroundJobName) continue;
        if (isShellName(*session->foregroundJobName)) continue;
        jobs.push_back(*session->foregroundJobName + " in " + leaf.paneName.value_or(tab.name));
    }
    return jobs;
}

// ---- Sleeping

bool WindowWorkspace::canHibernate(const ProjectTab& tab) const {
    // Web tabs are not covered by this: freeze() handles them before it asks, and pause() refuses
    // them.
    return tab.tabKind == TabKind::project && !tab.taskID;
}

// Lists reasons not to freeze a tab. A canvas is reported whether or not it was changed, so a tab
// holding a drawing is never frozen by freeze().
std::vector<std::string> WindowWorkspace::unsavedWork(const ProjectTab& tab) const {
    std::vector<std::string> out;
    if (tab.finder && tab.finder->isEditorDirty) out.push_back("unsaved editor changes in " + tab.name);
    if (tab.splitRoot)
        for (auto& leaf : tab.splitRoot->allLeaves())
            if (leaf.content.canvasModel()) out.push_back("unsaved drawing in " + leaf.paneName.value_or(tab.name));
    if (tab.tabKind == TabKind::canvas) out.push_back("unsaved drawing in " + tab.name);
    return out;
}

// Puts tabs to sleep and returns why some were refused. Web tabs are frozen in place. A project
// tab is written to a record, closed and replaced by a placeholder with the same id. Tabs that are
// already frozen, or of a kind that cannot sleep, are passed over without a message.
std::vector<std::string> WindowWorkspace::freeze(const std::vector<UUID>& ids) {
    // A tab sleeps with the panes it was restored with.
    for (auto& id : ids)
        applyPendingTree(id);
    std::vector<std::string> refused;
    bool any = false;
    for (auto& id : ids) {
        auto t = tab(id);
        if (!t) {
            refused.push_back("no tab " + id.uuidString());
            continue;
        }
        // Unsaved work is never thrown away, whatever the caller asked.
        if (auto unsaved = unsavedWork(*t); !unsaved.empty()) {
            for (auto& u : unsaved)
                refused.push_back(t->name + ": " + u);
            continue;
        }
        if (t->tabKind == TabKind::webBrowser) {
            if (t->isFrozen || !t->canFreeze()) continue;
            t->freeze();
            t->hibernation = TabHibernation::frozen;
            changed(t);
            any = true;
            continue;
        }
        if (!canHibernate(*t) || t->hibernation == TabHibernation::frozen) continue;
        // A paused tab is continued first, so that neither paused_ nor the stopped state outlasts
        // the processes about to end.
        resume(id);
        // The panes' text, colours included, is written before their processes end.
        auto files = TabScrollback::capture(*t, t->id);
        auto record = SavedSessionState::savedState(*t);
        if (!record) {
            // The tab goes on running in this case, so the text just captured for its sleep is
            // deleted again.
            FrozenScrollback::removeAll(t->id);
            refused.push_back(t->name + ": its state cannot be kept");
            continue;
        }
        // This mark has two uses in wake(): it says where and from when the scrollback is, and it
        // tells a tab that was put to sleep from a placeholder left by a failed restore.
        record->frozen = SavedFrozenState{SavedDates::now(), t->id};
        if (record->splitTree) {
            record->splitTree = TabScrollback::withFiles(record->splitTree, files);
        } else if (auto first = t->terminal(); first && files.contains(first->id)) {
            // A tab with a single pane may have no tree in its record. A one-leaf tree is made up
            // to carry the name of the scrollback file, or wake() would have nothing to replay
            // from.
            auto leaf = std::make_shared<SavedSplitNode>();
            leaf->sessionID = first->id;
            leaf->scrollbackFile = files[first->id];
            record->splitTree = leaf;
        }
        // The old tab is not marked frozen, so this deletes only the window's checkpoints of its
        // panes. The files captured above for the sleep remain.
        forgetScrollback(*t);
        auto at = *indexOf(id);
        // The next tab made takes this id, so activeTabID_ and the scrollback folder stay valid
        // across the swap. It has to be reset right after, or a later tab would take the same id.
        ProjectTab::pendingIdentity = t->id;
        auto placeholder = ProjectTab::makeFrozenPlaceholder(*record, t->id, t->name,
                                                             t->accentColor.toHex(false));
        ProjectTab::pendingIdentity.reset();
        placeholder->setIsPinned(t->isPinned());
        t->prepareForClose();
        t->onChange = nullptr;
        adopt(placeholder);
        tabs_[at] = placeholder;
        // The view belonged to the old tab object; the placeholder counts as not rendered.
        renderedTabIDs.erase(id);
        if (tabsChanged) tabsChanged();
        if (announce) announce("tab.frozen", placeholder);
        any = true;
    }
    if (any) save();
    return refused;
}

// Brings a tab back by the way it went to sleep: a web tab is thawed, a paused one resumed, a
// frozen one rebuilt from its record. False means an unknown id or a failed rebuild, after which
// the placeholder is still there to be tried again.
bool WindowWorkspace::wake(const UUID& id, bool activate) {
    auto t = tab(id);
    if (!t) return false;
    if (t->tabKind == TabKind::webBrowser) {
        if (t->isFrozen) {
            t->thaw();
            t->hibernation = TabHibernation::live;
            // Adopted again so that the title hook sits on the page model the tab has after
            // thawing.
            adopt(t);
            changed(t);
            if (announce) announce("tab.woken", t);
            save();
        }
        if (activate) setActive(id);
        return true;
    }
    if (t->hibernation == TabHibernation::paused) {
        resume(id);
        if (activate) setActive(id);
        return true;
    }
    if (t->hibernation != TabHibernation::frozen || !t->frozenRecord) return t->hibernation == TabHibernation::live;
    auto record = *t->frozenRecord;
    auto frozenMarker = record.frozen;
    // With the mark left in, restoredTab() would only build another placeholder. The mark was
    // copied first because it is needed for the replay below.
    record.frozen.reset();
    // Group and space may have changed during the sleep, so the placeholder's values win over
    // those in the record.
    record.groupID = t->groupID();
    record.spaceID = t->spaceID;
    ProjectTab::pendingIdentity = t->id;
    auto woken = restoredTab(record);
    ProjectTab::pendingIdentity.reset();
    // A tab with another id would leave activeTabID_ and other references pointing at nothing, so
    // it is closed and treated as a failure.
    if (!woken || woken->id != t->id) {
        if (woken) woken->prepareForClose();
        OrvaneLog::console("[Wake] can't wake " + t->name + ": " + wakeFailureReason(record));
        return false;
    }
    // Each pane first prints what it showed; a placeholder of a failed restore replays the
    // window's checkpoint.
    if (frozenMarker)
        TabScrollback::applyReplay(t->frozenRecord->splitTree, *woken, id,
                                   std::chrono::system_clock::time_point(frozenMarker->frozenAt));
    else
        TabScrollback::applyReplay(record.splitTree, *woken, windowID, std::nullopt);
    restoreFailures_.erase(id);
    // Name and colour are taken from the placeholder, which may have been renamed or recoloured
    // while asleep.
    woken->setName(t->name);
    woken->hasCustomName = t->hasCustomName;
    woken->accentColor = t->accentColor;
    auto at = *indexOf(id);
    adopt(woken);
    t->onChange = nullptr;
    tabs_[at] = woken;
    if (tabsChanged) tabsChanged();
    if (announce) announce("tab.woken", woken);
    if (activate && activeTabID_ != id) {
        setActive(id);
    } else {
        // setActive() would return early for a tab that is already active, although the object
        // behind the id is new. The view and the plug-ins are therefore told here directly.
        if (activeTabID_ == id) {
            renderedTabIDs.insert(id);
            if (activeChanged) activeChanged();
            notifyPluginsOfTabChange(*woken);
        }
        if (!isRestoringSession) save();
    }
    return true;
}

// Stops the processes of tabs but keeps their panes. Unlike freeze(), it gives a reason for each
// id it does not pause, including tabs that are already asleep.
std::vector<std::string> WindowWorkspace::pause(const std::vector<UUID>& ids) {
    // A tab sleeps with the panes it was restored with.
    for (auto& id : ids)
        applyPendingTree(id);
    std::vector<std::string> skipped;
    bool any = false;
    for (auto& id : ids) {
        auto t = tab(id);
        if (!t || !canHibernate(*t) || t->sshConnection || t->hibernation != TabHibernation::live) {
            skipped.push_back((t ? t->name : id.uuidString()) + ": cannot be paused");
            continue;
        }
        auto sessions = sessionsOf(*t);
        if (!t->canPause()) {
            skipped.push_back(t->name + ": its panes run in a session manager");
            continue;
        }
        // One process on each terminal names it; the ledger records what was stopped, so a
        // crashed run's stopped processes are continued at the next launch.
        std::vector<pid_t> shells;
        // Values of 1 and below cannot be a pane's shell: 1 is the init process, and to kill()
        // zero and negative numbers mean whole groups.
        for (auto& s : sessions)
            if (auto* g = dynamic_cast<GhosttySession*>(s.get()); g && g->surface() && g->surface()->childPID() > 1)
                shells.push_back(g->surface()->childPID());
        bool stopped = false;
        t->pausedTTYs.clear();
        if (!shells.empty()) {
            pauseTabProcesses(id, shells);
            // The ledger holds only what this pause stopped; jobs stopped before it are left out.
            for (auto& e : PausedProcessLedger::load(PausedProcessLedger::defaultPath()).entries)
                if (e.tabID == id && !e.terminals.empty()) {
                    stopped = true;
                    for (auto& term : e.terminals) t->pausedTTYs.push_back(term.tty);
                }
        }
        // With nothing stopped, the tab stays live and out of paused_, so no later resume() has
        // anything to undo.
        if (!stopped) {
            OrvaneLog::console("[Pause] " + t->name + ": no process found on any pane's terminal, left running");
            skipped.push_back(t->name + ": no process found");
            continue;
        }
        // resume() and the destructor go by this set alone; a tab missing from it would not be
        // continued.
        paused_.insert(id);
        std::weak_ptr<ProjectTab> weak = t;
        // Changing the panes of a paused tab continues its processes first. The weak reference
        // avoids a cycle, since the tab owns this callback.
        t->resumeBeforePaneChange = [this, weak] {
            if (auto tab = weak.lock()) resume(tab->id);
        };
        if (t->finder) {
            t->finder->stopFSWatcher();
            t->finder->stopGitWatcher();
        }
        t->hibernation = TabHibernation::paused;
        changed(t);
        if (announce) announce("tab.paused", t);
        any = true;
    }
    if (any) save();
    return skipped;
}

// Continues a paused tab; false, with no effect, if this window has not paused it, so callers need
// not check first. The id leaves paused_ before anything else, so a callback that calls resume()
// again finds nothing to do.
bool WindowWorkspace::resume(const UUID& id) {
    if (!paused_.erase(id)) return false;
    // Continues what the pause stopped, shell first; jobs stopped before it stay stopped.
    resumeTabProcesses(id);
    auto t = tab(id);
    // The processes are continuing by now, even if the tab is no longer in the list.
    if (!t) return true;
    // The output clock restarts at the moment of waking, so the time spent stopped does not count
    // as silence. The changed clock also makes the next checkpoint write these panes again.
    for (auto& s : sessionsOf(*t))
        if (auto* g = dynamic_cast<GhosttySession*>(s.get())) g->lastOutputAt = GhosttySession::Clock::now();
    t->pausedTTYs.clear();
    t->pausedPreStoppedPIDs.clear();
    t->hibernation = TabHibernation::live;
    t->resumeBeforePaneChange = nullptr;
    // pause() stopped the folder watcher; only the active tab gets it back here, after its Git
    // status has been refreshed.
    if (t->finder && activeTabID_ == id) {
        t->finder->refreshGitStatus();
        t->finder->startFSWatcher();
    }
    changed(t);
    if (announce) announce("tab.resumed", t);
    save();
    return true;
}

// ---- Scrollback

void WindowWorkspace::forgetScrollback(const ProjectTab& tab) {
    // The folder under the tab's own id exists for a real sleep, shown by the mark in its record.
    // A placeholder of a failed restore has no such mark, so this step passes it by.
    if (tab.hibernation == TabHibernation::frozen && tab.frozenRecord && tab.frozenRecord->frozen)
        FrozenScrollback::removeAll(tab.id);
    for (auto& s : sessionsOf(tab)) {
        std::error_code ec;
        // Checkpoints lie in the window's folder, one file for each session. The error code is
        // ignored because a pane may never have been written.
        fs::remove(TabScrollback::folder(windowID) / (s->id.uuidString() + ".ansi"), ec);
        checkpointed_.erase(s->id);
    }
}

// Writes the text of live and paused project panes to the window's folder, so that a restart can
// show it again. Returns whether a file was written.
bool WindowWorkspace::checkpointScrollback() {
    bool wrote = false;
    for (auto& t : tabs_) {
        if (t->tabKind != TabKind::project || t->hibernation == TabHibernation::frozen) continue;
        for (auto& s : sessionsOf(*t)) {
            auto* g = dynamic_cast<GhosttySession*>(s.get());
            // Panes without a surface have no text to capture, and a tmux pane gets its screen
            // back from tmux when it attaches again.
            if (!g || !g->surface() || s->tmuxSessionName) continue;
            // Output reaches the screen and the clock on different turns: a session is written
            // again on the tick after its last output, so its latest lines are always kept.
            auto& last = checkpointed_[s->id];
            if (g->lastOutputAt == last.output && last.settled) continue;
            // Say output came at time 5 after an older checkpoint. The first tick sees a new time,
            // stores 5 as unsettled and writes; the second sees 5 again, marks it settled and
            // writes once more; the third skips the pane.
            last.settled = g->lastOutputAt == last.output;
            last.output = g->lastOutputAt;
            if (TabScrollback::captureSession(*s, windowID)) wrote = true;
        }
    }
    // snapshot() names the transcript files it finds, so new files reach the saved session only
    // through another save.
    if (wrote) save();
    return wrote;
}

// Collects the ids whose scrollback folders this window still needs: its own for checkpoints, and
// those of its tabs for frozen text. The id inside a frozen record is added too, because that is
// the folder its text was written to.
std::set<UUID> WindowWorkspace::scrollbackOwners() const {
    std::set<UUID> out{windowID};
    for (auto& t : tabs_) {
        out.insert(t->id);
        if (t->frozenRecord && t->frozenRecord->frozen && t->frozenRecord->frozen->tabID)
            out.insert(*t->frozenRecord->frozen->tabID);
    }
    return out;
}

// ---- Idle unmount

void WindowWorkspace::scheduleIdleUnmount() {
    // Each switch restarts the wait, so the work runs only once no switch has happened for the
    // whole delay.
    idleUnmountWork_.cancel();
    idleUnmountWork_ = MainQueue::after(idleUnmountDelay, [this] { unmountIdleTabs(); });
}

// Removes sleeping tabs from the rendered set and reports them; dropping the views is left to
// tabsUnmounted. The active tab is kept even when it is asleep.
std::vector<UUID> WindowWorkspace::unmountIdleTabs() {
    std::vector<UUID> out;
    for (const auto& t : tabs_) {
        if (t->id == activeTabID_ || !renderedTabIDs.contains(t->id)) continue;
        bool idle = (t->tabKind == TabKind::project && t->hibernation == TabHibernation::frozen) ||
                    (t->tabKind == TabKind::webBrowser && t->isFrozen);
        // Live and paused tabs, welcome and hub tabs keep their views; drawings have no editor
        // in this build to give up.
        if (!idle) continue;
        renderedTabIDs.erase(t->id);
        out.push_back(t->id);
    }
    if (!out.empty() && tabsUnmounted) tabsUnmounted(out);
    return out;
}

// ---- Plug-ins and tasks

namespace {

// The host is added only for the tab that became active; in the list of all tabs the records go
// without it. A local tab has an empty host.
JSONValue pluginTabRecord(const ProjectTab& tab, bool withHost) {
    JSONValue r = {{"id", tab.id.uuidString()},
                   {"name", tab.name},
                   {"kind", std::string(toRaw(tab.tabKind))},
                   {"isSSH", tab.sshConnection.has_value()}};
    if (withHost) r["sshHost"] = tab.sshConnection ? tab.sshConnection->host : "";
    return r;
}

// An empty string stands for "no tmux session", and the callers turn it into the flag they send.
std::string tmuxSessionOf(const ProjectTab& tab) {
    auto focused = tab.focusedSession();
    return focused && focused->tmuxSessionName ? *focused->tmuxSessionName : "";
}

} // namespace

// Describes the newly active tab to the plug-ins: folder, tabs, SSH, tmux, then Git and the
// selected file.
void WindowWorkspace::notifyPluginsOfTabChange(const ProjectTab& tab) {
    // A sleeping tab sends nothing, so the plug-ins keep what they last heard until wake() calls
    // this for the active tab.
    if (tab.hibernation != TabHibernation::live) return;
    auto& plugins = PluginManager::shared();
    // A scratch tab has no project folder of its own, so its context root is used. With neither,
    // the current root becomes empty and no project is reported as opened.
    std::optional<fs::path> folder = tab.isScratch ? tab.mulvoContextRoot : tab.rootURL;
    std::string root = folder ? folder->string() : "";
    if (plugins.registry().currentProjectRoot != root) plugins.registry().currentProjectRoot = root;
    if (!root.empty()) plugins.notifyProjectOpened(root, tab.name);
    auto list = JSONValue::array();
    for (const auto& t : tabs_)
        list.push_back(pluginTabRecord(*t, false));
    plugins.notifyTabChanged(pluginTabRecord(tab, true), list);
    const auto& ssh = tab.sshConnection;
    plugins.notifySSHChanged(ssh.has_value(), ssh ? ssh->host : "", ssh && ssh->user ? *ssh->user : "");
    auto session = tmuxSessionOf(tab);
    plugins.notifyTmuxChanged(!session.empty(), session);
    if (auto* finder = FinderViewModel::of(tab.finder)) {
        plugins.notifyGitChanged(finder->gitBranch.value_or(""), finder->gitProbeOutcome == GitProbeOutcome::repo,
                                 finder->gitStatus.staged, finder->gitStatus.modified, finder->gitStatus.untracked);
        notifyPluginsOfSelectedFile(*finder);
    }
}

void WindowWorkspace::notifyPluginsOfSelectedFile(const FinderViewModel& finder) {
    // With nothing selected no event is sent, and the last reported file stands.
    if (finder.selectedItem) PluginManager::shared().notifyEditorChanged(finder.selectedItem->url.string(), "preview");
}

// A focus change inside a tab can alter only the tmux session and the selected file, so just these
// two are sent again.
void WindowWorkspace::notifyPluginsOfFocusedPane() {
    auto t = activeTab();
    if (!t) return;
    auto session = tmuxSessionOf(*t);
    PluginManager::shared().notifyTmuxChanged(!session.empty(), session);
    if (auto* finder = FinderViewModel::of(t->finder)) notifyPluginsOfSelectedFile(*finder);
}

// Stores the agent's run with the tab's task. When no run is captured, the one stored earlier is
// left as it is.
void WindowWorkspace::keepAgentRunOfTask(const ProjectTab& tab) {
    if (!tab.taskID || !tab.projectID) return;
    auto& projects = OrvaneProjectStore::shared();
    if (auto run = capturedAgentRun(tab, projects)) projects.setAgentRun(*tab.taskID, *tab.projectID, run);
}

void WindowWorkspace::recordAgentRun(const UUID& sessionID) {
    for (const auto& t : tabs_) {
        if (!t->splitRoot) continue;
        auto sessions = t->splitRoot->allSessions();
        // The session identifies its tab; the search ends at the first tab that holds it, and an
        // unknown session changes nothing.
        if (std::ranges::none_of(sessions, [&](const auto& s) { return s->id == sessionID; })) continue;
        keepAgentRunOfTask(*t);
        save();
        return;
    }
}

// ---- Session

WindowSessionSnapshot WindowWorkspace::snapshot() const {
    // The position of the active tab is worked out together with the saved tabs, so the index
    // belongs to this saved list.
    auto states = SavedSessionState::makeStates(tabs_, activeTabID_);
    WindowSessionSnapshot s;
    s.windowID = windowID;
    s.frame = frame;
    // The live frame wins over the stored one, which remains in use while the callback is unset or
    // has no answer.
    if (currentFrame)
        if (auto now = currentFrame()) s.frame = now;
    s.tabs = std::move(states.tabs);
    s.activeTabIndex = states.activeTabIndex;

    // Live tabs name the checkpointed transcripts that still wait to be replayed or were written.
    std::map<UUID, std::string> files;
    // With the error code, a missing folder gives an empty loop instead of an exception; a window
    // without checkpoints is normal.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(TabScrollback::folder(windowID), ec)) {
        auto name = entry.path().filename().string();
        if (!name.ends_with(".ansi")) continue;
        // Cutting the five characters of ".ansi" leaves the session id. Files with any other name
        // are passed over.
        if (auto session = UUID::parse(name.substr(0, name.size() - 5))) files[*session] = name;
    }
    // Frozen tabs are left out because their trees already name files in a folder of their own.
    if (!files.empty())
        for (auto& tab : s.tabs)
            if (!tab.frozen && tab.splitTree) tab.splitTree = TabScrollback::withFiles(tab.splitTree, files);
    s.createdAt = createdAt_;
    s.updatedAt = SavedDates::now();
    // Records that could not be rebuilt are written back, so that saving does not lose them.
    s.unreadableTabs = unreadable_;
    return s;
}

void WindowWorkspace::save() {
    // Until every restored tree is built, the session on disk stays the one that was read; the
    // last tree's turn saves.
    if (isRestoringSession || !savesEnabled || !pendingTrees_.empty()) return;
    // The whole window is recorded each time, so calling save() twice for one change does no harm
    // beyond the work.
    store_.record(snapshot());
}

std::vector<std::string> WindowWorkspace::tmuxAttachArguments(const std::string& session) {
    // "=" asks tmux for that exact session name, never a prefix match.
    return {"tmux", "attach-session", "-t", "=" + session};
}

// Replaces a tab's panes with those of a saved tree. The new tree is built completely first, and
// if nothing comes of it the tab keeps the panes it has.
void WindowWorkspace::applySavedTree(ProjectTab& tab, const SavedSplitNode& saved) {
    auto fallbackFolder = tab.rootURL ? tab.rootURL->string() : std::string();
    auto self = tab.shared_from_this();
    // At most four web pages come back in one tab; the later ones stay closed.
    int webBudget = 4;
    // Builds depth first, first child before second, so the limit on web pages falls on the last
    // ones in that order. An empty result means that the leaf cannot come back.
    std::function<std::optional<SplitNode>(const SavedSplitNode&)> build =
        [&](const SavedSplitNode& node) -> std::optional<SplitNode> {
        if (node.isLeaf) {
            if (node.paneKind == "web") {
                if (webBudget <= 0) return std::nullopt;
                --webBudget;
                auto model = std::make_shared<WebBrowserViewModel>(node.webProfileID.value_or(tab.webBrowserProfileID));
                tab.wireProjectWebPaneCallbacks(model);
                if (node.webURL && !node.webURL->empty()) model->navigate(*node.webURL);
                return SplitNode::leaf(SplitNode::PaneContent::web(model), node.paneName);
            }
            if (node.paneKind) return std::nullopt; // no drawing editor is bundled
            // The pane keeps its saved session id, because checkpoint files are named by it and
            // are matched to panes that way.
            auto pane = TerminalPane::make(node.sessionID.value_or(UUID::random()));
            pane->workingDirectory = node.workingDirectory.value_or(fallbackFolder);
            pane->parentTab = self;
            if (node.tmuxSessionName) {
                pane->tmuxSessionName = node.tmuxSessionName;
                // A tmux pane starts by attaching to its session again instead of opening a new
                // shell.
                pane->launchArguments = tmuxAttachArguments(*node.tmuxSessionName);
            }
            return SplitNode::leaf(SplitNode::PaneContent::terminal(pane), node.paneName);
        }
        std::optional<SplitNode> a, b;
        if (node.first) a = build(*node.first);
        if (node.second) b = build(*node.second);
        if (a && b)
            return SplitNode::split(node.direction.value_or(SplitDirection::horizontal), node.ratio.value_or(0.5),
                                    *a, *b);
        // If only one side could be built it takes the place of the whole split; with neither, the
        // gap passes upward.
        return a ? a : b;
    };
    auto tree = build(saved);
    if (!tree) return;
    // The default panes being replaced are cut from the tab if they have not started yet.
    if (tab.splitRoot)
        for (auto& s : tab.splitRoot->allSessions())
            if (!s->isStarted()) s->parentTab.reset();
    tab.splitRoot = std::move(*tree);
    tab.syncWebBrowserWithTree(false);
    // A tree that was built has at least one leaf, so front() is valid here.
    tab.setFocusedLeafID(tab.splitRoot->allLeaves().front().id);
    for (auto& session : tab.splitRoot->allSessions())
        RestoredSession::configure(*session, tab);
}

// Builds a tab from its record, or returns null when that cannot be done now. The order of the
// tests matters: a project hub is recognised before the frozen mark, and the mark before the kind.
// With deferTree, a local tab comes back without its saved panes, which applyPendingTree() adds
// later.
WindowWorkspace::TabRef WindowWorkspace::restoredTab(const SavedTabState& s, bool deferTree) {
    // A record of a project without a task is that project's hub; a removed project's is dropped.
    if (s.projectID && !s.taskID) {
        const auto* p = OrvaneProjectStore::shared().project(s.projectID);
        if (!p) return nullptr;
        auto tab = ProjectTab::makeProjectHub({p->id, p->name, p->primaryPath, p->colorHex, p->isRemote()});
        tab->spaceID = s.spaceID;
        return tab;
    }
    if (s.frozen) return placeholder(s, s.frozen->tabID.value_or(UUID::random()));
    switch (s.kind) {
    case TabKind::webBrowser: {
        std::optional<std::string> url = s.webURL;
        // An address from a page that is not private is preferred to the one in the record, which
        // serves as fallback.
        if (s.splitTree)
            if (auto first = s.splitTree->firstNonPrivateWebURL()) url = first;
        std::optional<Color> color;
        if (s.webColorHex) color = Color::fromHex(*s.webColorHex);
        // A frozen web tab comes back frozen: its pages load only when it is woken. A tab of
        // several pages is built from its tree, each page at its address and each split at its ratio.
        bool asleep = s.webIsFrozen.value_or(false);
        bool severalPages = s.splitTree && s.splitTree->webLeafCount() > 1;
        // A single awake page needs only its address, so the tree is handed over just for sleeping
        // tabs and for several pages. For several awake pages, thaw() then opens them from that
        // tree.
        SavedSplitNodePtr tree = asleep || severalPages ? s.splitTree : nullptr;
        auto tab = ProjectTab::makeWebBrowser(s.webName.value_or("Web"), url, color, s.webStoreID,
                                              s.webHasCustomName.value_or(false), restoredProfile(s.webProfileID),
                                              withKnownProfiles(tree));
        if (asleep)
            tab->hibernation = TabHibernation::frozen;
        else if (severalPages)
            tab->thaw();
        if (s.webIsPinned.value_or(false)) {
            tab->restorePinnedFavicon(s.webPinnedFavicon);
            tab->setIsPinned(true);
        }
        tab->spaceID = s.spaceID;
        return tab;
    }
    case TabKind::canvas: {
        // Without a file there is nothing to open; restore() then keeps the record among the
        // unreadable ones.
        if (!s.canvasFilePath) return nullptr;
        std::optional<Color> color;
        if (s.canvasColorHex) color = Color::fromHex(*s.canvasColorHex);
        auto tab = ProjectTab::makeCanvas(*s.canvasFilePath, s.canvasName, color);
        tab->spaceID = s.spaceID;
        return tab;
    }
    case TabKind::project:
        break;
    default:
        return nullptr;
    }
    TabRef tab;
    if (s.scratch) {
        // A scratch record that no longer leads to a target gives null, which restore() turns into
        // a placeholder.
        auto target = FreeTerminal::target(*s.scratch);
        if (!target) return nullptr;
        tab = ProjectTab::makeFreeTerminal(FreeTerminal::existing(*target), nullptr, std::nullopt, false,
                                           s.terminalEngine);
        if (s.scratch->name) tab->name = *s.scratch->name;
        if (s.scratch->colorHex)
            if (auto c = Color::fromHex(*s.scratch->colorHex)) {
                tab->accentColor = *c;
                tab->hasChosenAccent = true;
            }
        if (s.splitTree && !s.scratch->isSSH && !deferTree) applySavedTree(*tab, *s.splitTree);
    } else if (s.sshHost) {
        SSHConnectionInfo info;
        info.host = *s.sshHost;
        info.user = s.sshUser;
        info.port = s.sshPort;
        info.remoteDirectory = s.sshRemoteDirectory;
        // The record keeps no key or jump host: its bookmark, matched strictly, gives the connection
        // back. The tab's own folder and name stay (a worktree's tab is not its project's).
        if (auto b = FreeTerminal::resolveForRestore(s.sshBookmarkID, info.host, info.user, info.port)) {
            info.bookmarkID = b->id;
            // User and port come from the bookmark where it has them, while its folder only fills
            // a gap in the record.
            if (b->user) info.user = b->user;
            if (b->port) info.port = b->port;
            if (!info.remoteDirectory) info.remoteDirectory = b->remoteDirectory;
            info.identityFile = b->identityFile;
            info.jumpHost = b->jumpHost;
        }
        // Worked out after the bookmark has been applied, since user and port are part of the
        // connection key.
        info.controlSocketPath = SSHConnectionManager::uniqueSocketPath(
            SSHConnectionManager::connectionKey(info.host, info.user, info.port));
        tab = ProjectTab::makeSSH(info, s.sshName.value_or(info.host));
        if (s.sshTmuxSessionName) SSHTabHooks::attachTmuxOnHost(*tab, *s.sshTmuxSessionName);
    } else if (s.rootPath) {
        std::error_code ec;
        // A folder that is gone, perhaps on a drive not mounted now, gives null, so that the tab
        // is kept as a placeholder and not opened somewhere else.
        if (!fs::is_directory(*s.rootPath, ec)) return nullptr;
        // A task's worktree keeps the tab's own state in the project's folder, as when it opened.
        std::optional<fs::path> stateRoot;
        std::optional<std::string> title;
        if (s.projectID && s.taskID)
            if (const auto* p = OrvaneProjectStore::shared().project(s.projectID))
                if (const auto* t = p->task(*s.taskID)) {
                    // A task's tab takes the task's present title, which may have changed since
                    // the session was saved.
                    title = t->title;
                    if (t->workspace.worktree) stateRoot = fs::path(p->primaryPath);
                }
        tab = ProjectTab::makeProject(*s.rootPath, title, false, false, stateRoot, s.terminalEngine);
        if (title) tab->hasCustomName = true;
        if (s.splitTree && !deferTree) applySavedTree(*tab, *s.splitTree);
        tab->activeWorkspaceName = s.activeWorkspaceName;
        tab->isSyncInputEnabled = s.isSyncInputEnabled.value_or(false);
    } else {
        return nullptr;
    }
    // Shared by the project, SSH and scratch branches above, which only build the tab itself.
    tab->spaceID = s.spaceID;
    tab->setGroupID(s.groupID);
    tab->projectID = s.projectID;
    tab->taskID = s.taskID;
    return tab;
}

// Makes a sleeping tab that carries the whole record, so the next save can write it back and
// wake() can try it later.
WindowWorkspace::TabRef WindowWorkspace::placeholder(const SavedTabState& s, const UUID& id) {
    std::string name;
    // The name comes from the scratch name or host, then the SSH name or host, then the folder:
    // its preferred name, or the last part of its path, so "/srv/api" shows as "api".
    if (s.scratch)
        name = s.scratch->name ? *s.scratch->name : s.scratch->isSSH && s.scratch->sshHost ? *s.scratch->sshHost : "Terminal";
    else if (s.sshHost)
        name = s.sshName.value_or(*s.sshHost);
    else if (!s.rootPath)
        name = "Terminal";
    else
        name = ProjectPreferencesStore::shared().name(*s.rootPath).value_or(fs::path(*s.rootPath).filename().string());
    std::optional<std::string> accent = s.scratch && s.scratch->colorHex ? s.scratch->colorHex : s.sshColorHex;
    // Set just for the next call and then cleared, so that no later tab takes over this id.
    ProjectTab::pendingIdentity = id;
    auto tab = ProjectTab::makeFrozenPlaceholder(s, id, name, accent);
    ProjectTab::pendingIdentity.reset();
    // Asleep, it still belongs to its project and task.
    tab->projectID = s.projectID;
    tab->taskID = s.taskID;
    return tab;
}

// Works out from the record afterwards why a tab did not come back, since restoredTab() only
// returns null. An SSH tab is checked for its bookmark, a local one for its folder; anything else
// gets the general sentence.
std::string WindowWorkspace::wakeFailureReason(const SavedTabState& r) {
    std::optional<std::string> host = r.scratch ? (r.scratch->isSSH ? r.scratch->sshHost : std::nullopt) : r.sshHost;
    if (host && !host->empty()) {
        // Takes the field from the scratch part if that has a value, otherwise the field of the
        // same meaning in the record. Member pointers let one lambda serve id, user and port.
        auto pick = [&](auto scratchField, auto recordField) {
            return r.scratch && ((*r.scratch).*scratchField) ? (*r.scratch).*scratchField : r.*recordField;
        };
        auto bookmark = FreeTerminal::resolveForRestore(pick(&SavedScratchState::sshBookmarkID, &SavedTabState::sshBookmarkID),
                                                        *host, pick(&SavedScratchState::sshUser, &SavedTabState::sshUser),
                                                        pick(&SavedScratchState::sshPort, &SavedTabState::sshPort));
        if (!bookmark) return "The SSH host " + *host + " is not in your bookmarks any more.";
        return "Its saved state could not be restored.";
    }
    std::error_code ec;
    if (!r.scratch && r.rootPath && !fs::exists(*r.rootPath, ec))
        return "The folder " + *r.rootPath + " no longer exists.";
    return "Its saved state could not be restored.";
}

std::optional<std::string> WindowWorkspace::restoreFailure(const UUID& id) const {
    auto it = restoreFailures_.find(id);
    return it == restoreFailures_.end() ? std::nullopt : std::optional(it->second);
}

void WindowWorkspace::installSavedBookmarks() {
    // The list is read from the store on each call, so bookmarks changed later are seen without
    // installing this again.
    FreeTerminal::savedBookmarks = [] {
        std::vector<FreeTerminal::Bookmark> out;
        for (auto& b : SSHBookmarkStore::shared().bookmarks())
            out.push_back({b.id, b.name, b.host, b.user,
                           b.port ? std::optional<int>(static_cast<int>(*b.port)) : std::nullopt, b.remoteDirectory,
                           b.identityFile, b.jumpHost});
        return out;
    };
}

// Rebuilds the window from a snapshot and returns how many tabs it shows, placeholders included.
// While isRestoringSession is set, insert() appends in saved order, setActive() builds no trees
// and save() writes nothing, so the session on disk stays whole until the end.
std::size_t WindowWorkspace::restore(const WindowSessionSnapshot& snapshot) {
    isRestoringSession = true;
    unreadable_ = snapshot.unreadableTabs;
    createdAt_ = snapshot.createdAt;
    frame = snapshot.frame;
    std::size_t restored = 0;
    std::optional<UUID> active;
    for (std::size_t i = 0; i < snapshot.tabs.size(); ++i) {
        auto saved = snapshot.tabs[i];
        // Two frozen records of one tab: the second gets an identity and scrollback of its own.
        if (saved.frozen && saved.frozen->tabID && tab(*saved.frozen->tabID)) {
            // The text is copied to a folder under the new id, so that waking or closing one of
            // the two tabs does not take the other's text away. If the copy fails, the second tab
            // simply has no text.
            auto fresh = UUID::random();
            std::error_code ec;
            fs::copy(TabScrollback::folder(*saved.frozen->tabID), TabScrollback::folder(fresh),
                     fs::copy_options::recursive, ec);
            saved.frozen->tabID = fresh;
        }
        TabRef t;
        // Only local trees wait: an SSH tab's builder settles its panes itself.
        bool defer = !saved.frozen && saved.kind == TabKind::project && saved.splitTree && !saved.sshHost &&
                     !(saved.scratch && saved.scratch->isSSH) && !(saved.projectID && !saved.taskID);
        // One bad record must not cost the remaining tabs; after an exception t is null and is
        // handled like any tab that could not be built.
        try {
            t = restoredTab(saved, defer);
        } catch (const std::exception& e) {
            OrvaneLog::console(std::string("[Restore] a tab could not be rebuilt: ") + e.what());
        }
        if (!t && (saved.kind == TabKind::project)) {
            // Shown as a placeholder that says why, and saved as it was for a later launch,
            // where its folder or host may be back.
            t = placeholder(saved, UUID::random());
            restoreFailures_[t->id] = wakeFailureReason(saved);
            OrvaneLog::console("[Restore] " + t->name + " is kept as a placeholder: " + restoreFailures_[t->id]);
        } else if (!t) {
            // Kept as JSON for the next snapshot. Project records do not come here, as they become
            // placeholders above.
            unreadable_.push_back(nlohmann::json::parse(saved.toJSON().dump()));
            continue;
        } else if (defer) {
            // The work is left empty for now; scheduleRestoredTrees() fills it in once all tabs
            // are in the list.
            pendingTrees_[t->id] = {saved, {}};
        } else if (!saved.frozen && saved.kind == TabKind::project) {
            TabScrollback::applyReplay(saved.splitTree, *t, windowID, std::nullopt);
        }
        insert(t, false);
        if (!saved.frozen) recordRecentWebTab(*t);
        ++restored;
        // The saved index counts the records, not the tabs that came back. If the record at 1 is
        // dropped, the active index 2 belongs to the tab now at 1, so it is compared with i and
        // remembered as an id.
        if (snapshot.activeTabIndex && static_cast<std::size_t>(*snapshot.activeTabIndex) == i) active = t->id;
    }
    reconcileProjectsAfterRestore(snapshot.tabs);
    auto count = snapshot.tabs.size();
    const char* bucket = count == 0 ? "zero" : count == 1 ? "one" : count <= 5 ? "2_to_5" : count <= 10 ? "6_to_10" : "11_plus";
    OrvaneAnalytics::shared().track("session_restored", JSONValue{{"tab_count", bucket}});
    // Cleared before setActive(), which may now build the tree of the tab it switches to. The
    // first tab inserted is already active, so if that is the wanted one setActive() returns at
    // once and its tree leads the queue below.
    isRestoringSession = false;
    if (active)
        setActive(*active);
    else if (!tabs_.empty())
        setActive(tabs_.front()->id);
    scheduleRestoredTrees();
    // Writes only if no trees are waiting; otherwise the last of them saves.
    save();
    return restored;
}

// Brings tabs and the project store back into agreement after a restart, then puts the tabs in
// order.
void WindowWorkspace::reconcileProjectsAfterRestore(const std::vector<SavedTabState>& saved) {
    auto& projects = OrvaneProjectStore::shared();
    for (auto& t : tabs_)
        if (t->projectID && !projects.project(*t->projectID)) {
            // A tab of a deleted project stays open as an ordinary tab.
            t->projectID.reset();
            t->taskID.reset();
        }
    for (const auto& record : saved) {
        if (!record.taskID || !record.projectID) continue;
        const auto* project = projects.project(*record.projectID);
        const auto* task = project ? project->task(*record.taskID) : nullptr;
        if (!task) continue;
        std::error_code ec;
        bool missing = task->workspace.worktree && !fs::exists(task->workspace.worktree->path, ec);
        // A tab kept as a placeholder still holds its task; the flag says what is on disk.
        if (std::ranges::any_of(tabs_, [&](const TabRef& t) { return t->taskID == record.taskID; })) {
            projects.markWorktreeMissing(*record.taskID, *record.projectID, missing);
            continue;
        }
        if (missing) projects.markWorktreeMissing(*record.taskID, *record.projectID, true);
        // The task's tab did not come back, so nothing is running for it: its binding goes, and an
        // active task becomes closed. A closing time that is already there is kept.
        projects.removeLiveBinding(*record.taskID);
        if (task->status == TaskStatus::active) {
            auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
            projects.updateTask(*record.taskID, *record.projectID, [&](OrvaneTask& t) {
                t.status = TaskStatus::closed;
                if (!t.closedAt) t.closedAt = now;
            });
        }
    }
    // Spaces come first. The project step only reorders tabs within one run of a project, so it
    // works on the order the spaces have settled.
    normalizeSpaceSpans(OrvaneSpaceStore::shared());
    normalizeProjectSpans(projects);
}

namespace {
bool sameOrder(const std::vector<WindowWorkspace::TabRef>& a, const std::vector<WindowWorkspace::TabRef>& b) {
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) { return x->id == y->id; });
}
} // namespace

// Groups the tabs by space, in the order of the spaces, and keeps their order within each space.
// With fewer than two tabs or spaces there is nothing to do.
void WindowWorkspace::normalizeSpaceSpans(OrvaneSpaceStore& spaces) {
    if (tabs_.size() < 2) return;
    auto order = spaces.spaces();
    std::ranges::stable_sort(order, {}, &OrvaneSpace::order);
    if (order.size() < 2) return;
    std::map<UUID, std::size_t> rank;
    for (std::size_t i = 0; i < order.size(); ++i) rank.emplace(order[i].id, i);
    std::vector<std::size_t> ranks;
    // A space that is not in the list gets rank 0 from the map, so its tabs join the first space.
    for (const auto& t : tabs_) ranks.push_back(rank[spaces.spaceID(t->projectID, t->spaceID)]);
    if (std::ranges::is_sorted(ranks)) return;
    std::vector<std::size_t> index(tabs_.size());
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
    // Indexes are sorted instead of tabs, so the ranks need no moving. Ranks 1, 0, 1, 0 give the
    // indexes 1, 3, 0, 2: both tabs of the first space, then both of the second, each pair in its
    // old order.
    std::ranges::stable_sort(index, {}, [&](std::size_t i) { return ranks[i]; });
    std::vector<TabRef> sorted;
    for (auto i : index) sorted.push_back(tabs_[i]);
    if (sameOrder(sorted, tabs_)) return;
    tabs_ = std::move(sorted);
    if (tabsChanged) tabsChanged();
}

// Orders each project's tabs as tabs without a task, then web and canvas pages of tasks, then the
// other task tabs with the latest first. Hub, old terminal, page, new terminal becomes hub, page,
// new terminal, old terminal.
void WindowWorkspace::normalizeProjectSpans(const OrvaneProjectStore& projects) {
    std::vector<UUID> seen;
    for (const auto& t : tabs_)
        if (t->projectID && std::ranges::find(seen, *t->projectID) == seen.end()) seen.push_back(*t->projectID);
    bool changedAny = false;
    for (const auto& projectID : seen) {
        // Only the unbroken run from the project's first tab is ordered; tabs of the project that
        // stand further away stay where they are.
        auto begin = std::size_t(std::ranges::find_if(tabs_, [&](const TabRef& t) { return t->projectID == projectID; }) -
                                 tabs_.begin());
        auto end = begin;
        while (end < tabs_.size() && tabs_[end]->projectID == projectID) ++end;
        // A run of two keeps its order, whichever comes first.
        if (end - begin < 3) continue;
        std::vector<TabRef> own, taskPages, taskTabs;
        for (auto i = begin; i < end; ++i) {
            const auto& t = tabs_[i];
            if (!t->taskID)
                own.push_back(t);
            else if (t->tabKind == TabKind::webBrowser || t->tabKind == TabKind::canvas)
                taskPages.push_back(t);
            else
                taskTabs.push_back(t);
        }
        const auto* project = projects.project(projectID);
        auto recency = [&](const TabRef& t) -> std::optional<OrvaneDate> {
            const auto* task = project ? project->task(*t->taskID) : nullptr;
            if (!task) return std::nullopt;
            // A task that was never opened again counts from its creation.
            return task->lastOpenedAt.value_or(task->createdAt);
        };
        // Latest first; tabs of unknown tasks last, in their order.
        std::ranges::stable_sort(taskTabs, [&](const TabRef& a, const TabRef& b) {
            auto ka = recency(a), kb = recency(b);
            // Two tabs of unknown tasks compare as equal, which the stable sort needs to keep
            // their order.
            if (ka && kb) return *ka > *kb;
            return ka.has_value() && !kb.has_value();
        });
        std::vector<TabRef> run = std::move(own);
        run.insert(run.end(), taskPages.begin(), taskPages.end());
        run.insert(run.end(), taskTabs.begin(), taskTabs.end());
        if (std::ranges::equal(run, std::span(tabs_).subspan(begin, end - begin),
                               [](const auto& x, const auto& y) { return x->id == y->id; }))
            continue;
        // The run holds the same tabs in another order, so it fits exactly over the old one and no
        // other tab moves.
        std::ranges::copy(run, tabs_.begin() + long(begin));
        changedAny = true;
    }
    if (changedAny && tabsChanged) tabsChanged();
}

// Spreads the building of restored panes over time, so that the window does not start them all in
// one turn.
void WindowWorkspace::scheduleRestoredTrees() {
    std::vector<UUID> order;
    for (auto& t : tabs_)
        if (pendingTrees_.contains(t->id)) order.push_back(t->id);
    // The active tab moves to the front and the others keep their order: A, B, C with C active
    // becomes C, A, B. C then waits only the base delay, A one spacing more and B two.
    if (activeTabID_)
        if (auto it = std::ranges::find(order, *activeTabID_); it != order.end()) std::rotate(order.begin(), it, it + 1);
    for (std::size_t k = 0; k < order.size(); ++k) {
        auto delay = restoreTreeDelay + (order[k] == activeTabID_ ? 0.0 : restoreTreeSpacing * double(k));
        pendingTrees_[order[k]].work = MainQueue::after(delay, [this, id = order[k]] { applyPendingTree(id); });
    }
}

// Builds a tab's waiting panes and replays their text. It is called by the timer, or earlier by
// code that needs the panes now; a second call finds no entry and does nothing.
void WindowWorkspace::applyPendingTree(const UUID& id) {
    auto it = pendingTrees_.find(id);
    if (it == pendingTrees_.end()) return;
    // Moved out and erased before any building, so a callback that leads back here cannot build
    // the tree twice. An early call also cancels the timer that is no longer needed.
    auto pending = std::move(it->second);
    pendingTrees_.erase(it);
    pending.work.cancel();
    // A tab closed in the meantime is not found, and its tree is just dropped.
    if (auto t = tab(id); t && t->hibernation == TabHibernation::live) {
        applySavedTree(*t, *pending.record.splitTree);
        TabScrollback::applyReplay(pending.record.splitTree, *t, windowID, std::nullopt);
        changed(t);
    }
    // save() was held back while trees were waiting, so the last one out writes the session, even
    // if its own tab is gone.
    if (pendingTrees_.empty()) save();
}

} // namespace orvane

namespace orvane {

std::vector<std::string> tmuxSessions() {
    // tmux also fails when no server is running, so a failure and the absence of sessions both
    // give an empty list. The time limit keeps a hanging tmux from blocking the caller for good.
    auto r = Subprocess::run({"tmux", "list-sessions", "-F", "#{session_name}"}, std::chrono::seconds(5));
    std::vector<std::string> names;
    if (r.exitStatus != 0) return names;
    std::istringstream in(r.standardOutput);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.push_back(line);
    return names;
}

// Reads "[user@]host[:port]" and returns none for anything malformed. Blanks around the text are
// removed first; blanks inside it are refused at the end.
std::optional<SSHConnectionInfo> parseSSHTarget(const std::string& raw) {
    auto b = raw.find_first_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    auto text = raw.substr(b, raw.find_last_not_of(" \t") - b + 1);
    SSHConnectionInfo info;
    // The last "@" divides, so a user name may contain one: "a@b@host" gives the user "a@b".
    if (auto at = text.rfind('@'); at != std::string::npos) {
        info.user = text.substr(0, at);
        text = text.substr(at + 1);
        if (info.user->empty()) return std::nullopt;
    }
    // "[::1]:22" and "host:22"; a bare IPv6 address has more than one colon and no port.
    if (text.starts_with('[')) {
        auto close = text.find(']');
        if (close == std::string::npos) return std::nullopt;
        auto rest = text.substr(close + 1);
        // For "[::1]:22" the bracket closes at 4, so three characters from position 1 give "::1",
        // and the rest ":22" becomes the port 22.
        text = text.substr(1, close - 1);
        if (rest.starts_with(':')) rest = rest.substr(1);
        if (!rest.empty()) {
            if (!std::ranges::all_of(rest, ::isdigit) || rest.size() > 5) return std::nullopt;
            info.port = std::stoi(rest);
        }
    } else if (auto colon = text.find(':'); colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        auto port = text.substr(colon + 1);
        // At most five digits keep std::stoi within range; a value such as 99999 gets through here
        // and is refused by the range test below.
        if (port.empty() || port.size() > 5 || !std::ranges::all_of(port, ::isdigit)) return std::nullopt;
        info.port = std::stoi(port);
        text = text.substr(0, colon);
    }
    if (info.port && (*info.port < 1 || *info.port > 65535)) return std::nullopt;
    // A part that begins with "-" would be read by ssh as an option instead of a name.
    auto bad = [](const std::string& s) {
        return s.empty() || s.front() == '-' ||
               std::ranges::any_of(s, [](unsigned char c) { return std::isspace(c) || c < 0x20; });
    };
    if (bad(text) || (info.user && bad(*info.user))) return std::nullopt;
    info.host = text;
    return info;
}

} // namespace orvane
