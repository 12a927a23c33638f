#pragma once

#include "OrvaneUUID.h"
#include "shell/RecentStores.h"
#include "platform/MainQueue.h"
#include "workspace/ProjectTab.h"
#include "workspace/WindowSessionStore.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace orvane {

class FinderViewModel;
class OrvaneProjectStore;
class OrvaneSpaceStore;

// The session names `tmux list-sessions` gives; empty without a server.
std::vector<std::string> tmuxSessions();
// "user@host:port", "host:port", "user@host" or "host"; none for text that names no host or
// could be read as an option of ssh.
std::optional<SSHConnectionInfo> parseSSHTarget(const std::string& text);

// One main window's tabs: the only writer of the window's tab list and active tab. Views and
// the socket coordinator observe it and call its operations; every change that a restore
// must see is recorded in the window's session store. Main thread only.
class WindowWorkspace {
public:
    using TabRef = std::shared_ptr<ProjectTab>;

    WindowWorkspace(UUID windowID, WindowSessionStore& store);
    ~WindowWorkspace();

    const UUID windowID;
    const std::vector<TabRef>& tabs() const { return tabs_; }
    std::optional<UUID> activeTabID() const { return activeTabID_; }
    TabRef activeTab() const;
    TabRef tab(const UUID& id) const;
    std::optional<std::size_t> indexOf(const UUID& id) const;
    // Tabs whose content was built; switching never builds a mounted tab again.
    std::set<UUID> renderedTabIDs;

    // What the views follow. tabsChanged: the list, its order or a slot's object; tabChanged: a
    // field of one tab (name, pin, sleep state); activeChanged: the active tab.
    std::function<void()> tabsChanged;
    std::function<void(const TabRef&)> tabChanged;
    std::function<void()> activeChanged;
    // Announcements for the socket's subscribers (event name and parameters).
    std::function<void(const std::string& event, const TabRef& tab)> announce;

    // ---- Opening
    // Puts the tab at the index asked for, else after the last tab of the insertion space (a
    // tab of no project and no space joins that space; one with a space goes after that
    // space's tabs), else at the end; pinned tabs stay in front. Without
    // spaces it opens beside the active tab. When asked, activates it.
    void insert(TabRef tab, bool activate = true, std::optional<std::size_t> index = std::nullopt);
    // The window's spaces, as its sidebar keeps them: where new tabs go and where a tab lives.
    std::function<UUID()> insertionSpace;
    std::function<UUID(const ProjectTab&)> spaceOf;
    // The window's welcome tab, made when there is none.
    TabRef presentWelcomeTab();
    // Which existing welcome tab may be shown again (the sidebar: only one of the space shown).
    std::function<bool(const ProjectTab&)> reusesWelcome;
    // A welcome tab the user chose something on gives its slot to the new tab.
    void replace(const UUID& oldID, TabRef tab);

    // A tab on this machine whose terminal types the command once its shell is ready: the
    // folder's project when the folder holds ".orvane" (the home folder never counts), else a
    // tab named after the session. Opened beside the active tab and made active.
    TabRef openLocalTmuxTab(const std::string& command, const std::string& session,
                            const std::filesystem::path& directory);

    // ---- Web tabs
    // The profile a new web tab uses: a requested default gives way to the space's own profile
    // while that profile exists.
    UUID profileForNewWebTab(const UUID& requested) const;
    // The browser profile of the space new tabs go to; none uses the default.
    std::function<std::optional<UUID>()> spaceBrowserProfile;
    // A profile that was deleted since the tab was saved gives way to the default one.
    static UUID restoredProfile(const std::optional<UUID>& saved);
    // Opens a recent web tab again under the record's identity, active, and puts the refreshed
    // record first in the recent list. A record without an address opens on the home page.
    // It takes the place of the welcome tab named.
    TabRef reopenWebTab(const WebTabInfo& record, std::optional<UUID> replacingWelcome = std::nullopt);
    // A web tab's entry in the recent web tabs: first when the tab opens or comes back, refreshed
    // where it stands when the tab is renamed or closed. Private tabs are never recorded.
    static void recordRecentWebTab(const ProjectTab& tab, bool refresh = false);
    // The address as a URL; none for no text or text that is not a URL.
    static std::optional<std::string> parsedURL(const std::optional<std::string>& text);

    // ---- Drawing tabs
    // The base name a drawing tab's rename starts from: its file's name without ".excalidraw".
    static std::string canvasRenameText(const ProjectTab& tab);
    // Renames the drawing tab's file and the tab with it, takes the colour and keeps both in the
    // folder's preferences; the message of a failed rename. Blank names change nothing.
    std::optional<std::string> commitCanvasRename(const UUID& id, const std::string& text, const Color& color);

    // ---- Task tabs
    // Where a new task tab of the project goes: after the project's own tab and the web and
    // drawing tabs of tasks right behind it; the end of the project's run without its own tab.
    std::size_t projectTaskInsertionSlot(const UUID& projectID) const;
    // Whether the tab is a local project tab of no task in the git family (the main checkout
    // and its linked worktrees) whose common folder is the key: who joins a project made of it.
    static bool isWorktreeFamilyMember(const ProjectTab& tab, const std::string& familyKey);
    // The index just after the project's first run of tabs; the end of the list when it has none.
    std::size_t projectSpanEnd(const UUID& projectID) const;

    // ---- Switching, renaming, pinning, closing
    bool setActive(const UUID& id);
    void activateNeighbour(int step);
    bool rename(const UUID& id, const std::string& name);
    // Only a web tab of no project can be pinned; false for any other tab.
    bool setPinned(const UUID& id, bool pinned);
    // Moves a tab so it stands before the tab now at index (the end past the last); pinned tabs
    // stay in front. False when nothing moved.
    bool move(const UUID& id, std::size_t index);
    // Removes the tab; a pinned tab is only deactivated (frozen when it can be) and stays.
    // True when the tab left the window.
    bool closeTab(const UUID& id);
    // Takes the tab out of the window without closing it: its shells keep running wherever it goes
    // next (another tab, a satellite window). Pinned tabs stay. Answers the tab taken.
    TabRef takeOut(const UUID& id);
    // What a close must confirm: running jobs of the tab's terminals ("vim in Terminal").
    std::vector<std::string> runningJobs(const ProjectTab& tab) const;

    // ---- Sleeping
    // Reasons a freeze would lose work: unsaved drawings and editors. They stop a freeze even
    // with force.
    std::vector<std::string> unsavedWork(const ProjectTab& tab) const;
    // Freezes the tabs that can sleep; the texts are why some tab was not frozen.
    std::vector<std::string> freeze(const std::vector<UUID>& ids);
    bool wake(const UUID& id, bool activate);
    std::vector<std::string> pause(const std::vector<UUID>& ids);
    bool resume(const UUID& id);
    bool canHibernate(const ProjectTab& tab) const;
    bool isPaused(const UUID& id) const { return paused_.contains(id); }
    // Why a placeholder's saved state cannot be rebuilt now, in a sentence for the user.
    static std::string wakeFailureReason(const SavedTabState& record);
    // The reason a restored tab is only a placeholder (its folder is gone, for instance); none
    // for a tab that came back or was frozen by the user.
    std::optional<std::string> restoreFailure(const UUID& id) const;

    // ---- Scrollback
    // Writes the transcripts of live terminals whose output changed since the last call, so a
    // relaunch after a crash shows them. True when a file was written.
    bool checkpointScrollback();
    // Tabs whose scrollback files this window still needs (its tabs and the frozen ones).
    std::set<UUID> scrollbackOwners() const;

    // ---- Idle unmount
    // A few seconds after the user leaves a tab, inactive tabs whose content has nothing live
    // to show (frozen project tabs, web tabs whose pages were let go) leave renderedTabIDs, so
    // the deck can drop their views. Each switch away restarts the wait.
    double idleUnmountDelay = 4.0;
    void scheduleIdleUnmount();
    std::vector<UUID> unmountIdleTabs();
    std::function<void(const std::vector<UUID>& ids)> tabsUnmounted;

    // ---- Plug-ins and tasks
    // Tells the plug-in APIs about the tab the user is in now; nothing for a sleeping tab.
    void notifyPluginsOfTabChange(const ProjectTab& tab);
    // The active tab's focused pane changed: only its tmux state is news.
    void notifyPluginsOfFocusedPane();
    // The file the tab's finder has selected, as the editor's preview shows it.
    static void notifyPluginsOfSelectedFile(const FinderViewModel& finder);
    // A terminal named a new agent run: the task of its tab keeps it, so the task reopens into
    // that conversation.
    void recordAgentRun(const UUID& sessionID);

    // ---- Session
    WindowSessionSnapshot snapshot() const;
    void save();
    // Restores the saved tabs; a record that cannot be rebuilt keeps its place in the store.
    // Returns how many tabs came back.
    std::size_t restore(const WindowSessionSnapshot& snapshot);
    // deferTree leaves a local tab's saved panes for applyPendingTree; the tab keeps the one
    // pane its builder made until then.
    static TabRef restoredTab(const SavedTabState& saved, bool deferTree = false);
    // After a restore: tabs of removed projects let their project go; a saved task that came
    // back here has its worktree found again, one that did not is closed and unbound.
    void reconcileProjectsAfterRestore(const std::vector<SavedTabState>& saved);
    // After a restore: each space's tabs become one run, the runs in the spaces' order; then in
    // each project's first run its own tabs come first, its tasks' web and drawing tabs next and
    // its other task tabs last, the most recently opened task first. A list already in order is
    // left alone.
    void normalizeSpaceSpans(OrvaneSpaceStore& spaces);
    void normalizeProjectSpans(const OrvaneProjectStore& projects);
    // Restored trees wait for later main-loop turns, the active tab's first, so the restore's
    // own turn stays short; a tab shown before its turn gets its tree at once.
    double restoreTreeDelay = 0.3;
    double restoreTreeSpacing = 0.05;
    std::size_t pendingRestoreCount() const { return pendingTrees_.size(); }
    void applyPendingTree(const UUID& id);
    // Restored and woken SSH tabs find their host's bookmark (identity file, jump host).
    static void installSavedBookmarks();
    // A frozen placeholder for the record, named as its tab was.
    static TabRef placeholder(const SavedTabState& saved, const UUID& id);
    // Builds a tab's saved pane tree again: terminals in their folders, tmux panes attached.
    static void applySavedTree(ProjectTab& tab, const SavedSplitNode& saved);
    // Saves are held while restoring and when another process holds the window's session.
    bool isRestoringSession = false;
    bool savesEnabled = true;
    std::optional<SavedWindowFrame> frame;
    // The window's frame as it is now, read at each save; none keeps the last one.
    std::function<std::optional<SavedWindowFrame>()> currentFrame;

    // The terminal command that attaches a pane to a tmux session.
    static std::vector<std::string> tmuxAttachArguments(const std::string& session);

private:
    void changed(const TabRef& tab);
    void adopt(const TabRef& tab);
    void selectNeighbour(std::size_t removedAt);
    void removeAt(std::size_t index, bool closing = true);
    void keepAgentRunOfTask(const ProjectTab& tab);

    WindowSessionStore& store_;
    std::vector<TabRef> tabs_;
    std::optional<UUID> activeTabID_;
    void forgetScrollback(const ProjectTab& tab);

    std::set<UUID> paused_;
    std::map<UUID, std::string> restoreFailures_;
    struct PendingTree {
        SavedTabState record;
        WorkItem work;
    };
    std::map<UUID, PendingTree> pendingTrees_;
    void scheduleRestoredTrees();
    struct Checkpoint {
        std::chrono::system_clock::time_point output{};
        bool settled = true;
    };
    std::map<UUID, Checkpoint> checkpointed_;
    std::vector<nlohmann::json> unreadable_;
    SavedDate createdAt_;
    WorkItem idleUnmountWork_;
};

} // namespace orvane
