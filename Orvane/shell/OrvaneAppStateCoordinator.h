/*
 * Connects callers that know only the provider interface to code that a window supplies at run
 * time. Each operation is a std::function member with a matching override that tests it and
 * forwards the call, because calling an empty std::function throws. With nothing filled in,
 * queries give an empty or null result, actions report false or do nothing, and the active space
 * comes from the base class. Operations can be filled in any order, and assigning nullptr brings
 * the default back.
 */
#pragma once

#include "ipc/OrvaneAppStateProvider.h"
#include "shell/TabSnapshot.h"

#include <functional>

namespace orvane {

// The one state provider of a main window: a window id and replaceable operations that the
// window's content fills with its own code. Until filled, each answers its default.
class OrvaneAppStateCoordinator : public OrvaneAppStateProvider {
public:
    // The id is fixed here and has no setter, so ipcWindowID answers before any operation is
    // filled.
    explicit OrvaneAppStateCoordinator(UUID windowID) : windowID_(windowID) {}

    // What these functions capture is kept as long as they stay assigned. A lambda that captures
    // the window's content by pointer must be replaced or cleared before that content is
    // destroyed.
    std::function<std::vector<TabRef>()> tabs;
    std::function<std::vector<UUID>()> tabIDs;
    std::function<std::optional<UUID>()> activeTabID;
    std::function<void(const UUID&)> setActiveTabID;
    std::function<bool(const UUID&)> closeTab;
    std::function<void(const UUID&, const std::string&)> renameTab;
    std::function<TabRef(const std::filesystem::path&)> addProjectTab;
    std::function<TabRef(const FreeTerminalTarget&)> addFreeTerminal;
    std::function<TabRef(const std::optional<std::string>&, const std::optional<UUID>&)> addWebTab;
    std::function<void(const UUID&, bool)> setTabPinned;
    // The bool is the force flag that freezeTabsHandler passes on.
    std::function<std::vector<std::string>(const std::vector<UUID>&, bool)> freezeTabs;
    std::function<void(const std::vector<UUID>&)> pauseTabs;
    std::function<std::map<UUID, bool>(const std::vector<UUID>&)> wakeTabs;
    std::function<bool(const UUID&, const std::optional<UUID>&)> detachPane;
    // Puts a tab made from another tab's pane into the window, in front.
    std::function<void(const TabRef&)> insertTab;
    // What the quit question and the close guard count: one snapshot per tab.
    std::function<std::vector<TabSnapshot>()> tabSnapshots;
    // Projects and tasks, filled by the window's project flows.
    std::function<bool(const UUID&)> openProjectHub;
    // Takes the project first, then the task. Both are UUIDs, so the compiler does not catch a
    // swap; deleteTask uses the same order.
    std::function<bool(const UUID&, const UUID&)> openTask;
    // Here the project comes second, after the request.
    std::function<std::optional<UUID>(const NewTaskRequest&, const UUID&)> createTask;
    std::function<void(const UUID&)> removeProject;
    std::function<void(const UUID&, const UUID&)> deleteTask;
    // The three strings are path, branch and mode, in that order.
    std::function<std::optional<std::string>(const std::string&, const std::string&, const std::string&)> openWorktree;
    // The window's shown space and switching it (the sidebar fills them).
    std::function<UUID()> activeSpaceID;
    std::function<bool(const UUID&)> switchSpace;

    // The one override that does not depend on a replaceable operation.
    UUID ipcWindowID() const override { return windowID_; }
    std::vector<TabRef> tabsGetter() override { return tabs ? tabs() : std::vector<TabRef>{}; }
    std::vector<UUID> tabIDsGetter() override { return tabIDs ? tabIDs() : std::vector<UUID>{}; }
    // Nullopt can mean that the operation is unset or that it found no active tab; the caller
    // cannot tell which.
    std::optional<UUID> activeTabIDGetter() override { return activeTabID ? activeTabID() : std::nullopt; }
    void activeTabIDSetter(const UUID& id) override {
        if (setActiveTabID) setActiveTabID(id);
    }
    UUID activeSpaceIDHandler() override {
        // Falls back to the base class instead of making up an id, so the provider's own default
        // decides.
        return activeSpaceID ? activeSpaceID() : OrvaneAppStateProvider::activeSpaceIDHandler();
    }
    bool switchSpaceHandler(const UUID& id) override { return switchSpace ? switchSpace(id) : false; }
    // False also covers an operation that was never filled, so it does not prove that the tab
    // exists and refused to close.
    bool closeTabHandler(const UUID& id) override { return closeTab ? closeTab(id) : false; }
    void renameTabHandler(const UUID& id, const std::string& name) override {
        if (renameTab) renameTab(id, name);
    }
    TabRef addProjectTabHandler(const std::filesystem::path& folder) override {
        // A caller must check the returned tab for null, which is the result until the window
        // fills the operation; the other two add handlers do the same.
        return addProjectTab ? addProjectTab(folder) : nullptr;
    }
    TabRef addFreeTerminalHandler(const FreeTerminalTarget& target) override {
        return addFreeTerminal ? addFreeTerminal(target) : nullptr;
    }
    TabRef addWebTabHandler(const std::optional<std::string>& url, const std::optional<UUID>& profile) override {
        return addWebTab ? addWebTab(url, profile) : nullptr;
    }
    void setTabPinnedHandler(const UUID& id, bool pinned) override {
        // With no operation set the request is dropped silently, as in the other handlers that
        // return nothing.
        if (setTabPinned) setTabPinned(id, pinned);
    }
    std::vector<std::string> freezeTabsHandler(const std::vector<UUID>& ids, bool force) override {
        return freezeTabs ? freezeTabs(ids, force) : std::vector<std::string>{};
    }
    void pauseTabsHandler(const std::vector<UUID>& ids) override {
        if (pauseTabs) pauseTabs(ids);
    }
    std::map<UUID, bool> wakeTabsHandler(const std::vector<UUID>& ids) override {
        // Unset, this gives an empty map and not false for each id, so a caller should look an id
        // up without assuming that it is there.
        return wakeTabs ? wakeTabs(ids) : std::map<UUID, bool>{};
    }
    bool openProjectHubHandler(const UUID& projectID) override {
        return openProjectHub ? openProjectHub(projectID) : false;
    }
    bool openTaskHandler(const UUID& projectID, const UUID& taskID) override {
        return openTask ? openTask(projectID, taskID) : false;
    }
    std::optional<UUID> createTaskHandler(const NewTaskRequest& request, const UUID& projectID) override {
        // The arguments keep the order of the operation, request before project.
        return createTask ? createTask(request, projectID) : std::nullopt;
    }
    void removeProjectHandler(const UUID& projectID) override {
        if (removeProject) removeProject(projectID);
    }
    void deleteTaskHandler(const UUID& projectID, const UUID& taskID) override {
        if (deleteTask) deleteTask(projectID, taskID);
    }
    std::optional<std::string> openWorktreeHandler(const std::string& path, const std::string& branch,
                                                   const std::string& mode) override {
        return openWorktree ? openWorktree(path, branch, mode) : std::nullopt;
    }
    bool detachPaneHandler(const UUID& tabID, const std::optional<UUID>& leafID) override {
        return detachPane ? detachPane(tabID, leafID) : false;
    }
    // Not part of the provider interface, so it needs a reference to this class. It gives
    // tabSnapshots the same guard as the overrides; insertTab has no such wrapper, so its caller
    // must test it before calling.
    std::vector<TabSnapshot> snapshots() {
        return tabSnapshots ? tabSnapshots() : std::vector<TabSnapshot>{};
    }

private:
    UUID windowID_;
};

} // namespace orvane
