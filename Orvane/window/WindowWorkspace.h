#pragma once

#include "OrvaneUUID.h"
#include "workspace/ProjectTab.h"
#include "workspace/WindowSessionStore.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace orvane {

// What a paused tab stopped, so that a resume continues exactly those processes.
struct PausedProcesses {
    std::vector<dev_t> ttys;
    std::vector<pid_t> stopped;         // in the order they were stopped
    std::set<pid_t> alreadyStopped;     // stopped before the pause; a resume leaves them so
};

// The processes whose controlling terminal is the device, read from /proc: id and state letter.
std::vector<std::pair<pid_t, char>> processesOnTerminal(dev_t tty);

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
    // Puts the tab after the active one (pinned tabs stay in front) and, when asked, activates it.
    void insert(TabRef tab, bool activate = true);
    // The window's welcome tab, made when there is none.
    TabRef presentWelcomeTab();
    // A welcome tab the user chose something on gives its slot to the new tab.
    void replace(const UUID& oldID, TabRef tab);

    // ---- Switching, renaming, pinning, closing
    bool setActive(const UUID& id);
    void activateNeighbour(int step);
    bool rename(const UUID& id, const std::string& name);
    // Only a web tab of no project can be pinned; false for any other tab.
    bool setPinned(const UUID& id, bool pinned);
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
    const PausedProcesses* pausedProcesses(const UUID& id) const;

    // ---- Session
    WindowSessionSnapshot snapshot() const;
    void save();
    // Restores the saved tabs; a record that cannot be rebuilt keeps its place in the store.
    // Returns how many tabs came back.
    std::size_t restore(const WindowSessionSnapshot& snapshot);
    static TabRef restoredTab(const SavedTabState& saved);
    // Builds a tab's saved pane tree again: terminals in their folders, tmux panes attached.
    static void applySavedTree(ProjectTab& tab, const SavedSplitNode& saved);
    // Saves are held while restoring and when another process holds the window's session.
    bool isRestoringSession = false;
    bool savesEnabled = true;
    std::optional<SavedWindowFrame> frame;

    // The terminal command that attaches a pane to a tmux session.
    static std::vector<std::string> tmuxAttachArguments(const std::string& session);

private:
    void changed(const TabRef& tab);
    void adopt(const TabRef& tab);
    void selectNeighbour(std::size_t removedAt);
    void removeAt(std::size_t index, bool closing = true);

    WindowSessionStore& store_;
    std::vector<TabRef> tabs_;
    std::optional<UUID> activeTabID_;
    std::map<UUID, PausedProcesses> paused_;
    std::vector<nlohmann::json> unreadable_;
    SavedDate createdAt_;
};

} // namespace orvane
