#pragma once

// A main window's side of projects and tasks: the project hub tabs with their dashboards,
// task tabs opened, bound and closed with their tasks, the new-task sheet and settings panel,
// project creation from a chosen folder and removal, and the socket coordinator's project
// and task slots. The window's content view owns one and forwards a few events to it.
#include "OrvaneUUID.h"
#include "platform/OrvaneNotificationCenter.h"
#include "projects/NewTaskRequest.h"
#include "projects/TaskCreation.h"
#include "projects/worktrees/WorktreeFamilies.h"
#include "projects/worktrees/WorktreeHub.h"
#include "shell/OrvaneAppStateCoordinator.h"
#include "window/WindowWorkspace.h"

#include <gtkmm.h>

#include <functional>
#include <expected>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class WarmTerminalTab;

class WindowProjects {
public:
    using TabRef = WindowWorkspace::TabRef;
    WindowProjects(Gtk::Window& window, WindowWorkspace& workspace, OrvaneAppStateCoordinator& coordinator,
                   std::function<bool()> isKeyMain);
    ~WindowProjects();

    // ---- Hooks of the content view
    // The window's spare terminal tab, which a task's terminal claims when it can.
    WarmTerminalTab* warmTab = nullptr;
    // The page of a project hub tab.
    Gtk::Widget* makeHubPage(const TabRef& tab);
    // A tab left the window: the task it showed is closed.
    void tabClosed(const TabRef& tab);
    // Restored task tabs are bound to their tasks again.
    void adoptRestoredTabs();

    // ---- Operations
    bool openTask(const UUID& projectID, const UUID& taskID,
                  const std::optional<std::string>& typedCommand = std::nullopt);
    std::optional<UUID> createTask(const NewTaskRequest& request, const UUID& projectID);
    void deleteTask(const UUID& projectID, const UUID& taskID);
    // Asks first; a worktree the application made here can go too, with its branch.
    void confirmDeleteTask(const UUID& projectID, const UUID& taskID);
    // Closes the task's tab here and archives the task.
    void archiveTask(const UUID& projectID, const UUID& taskID);
    TabRef openProjectHub(const UUID& projectID);
    void removeProject(const UUID& projectID);
    void confirmRemoveProject(const UUID& projectID);
    void createProjectFromPicker();
    void presentNewTaskSheet(const UUID& projectID);
    void presentSettings(const UUID& projectID);
    // The tab menu's project items: make a task of the tab in a project that accepts it, or
    // detach the tab from its task.
    std::vector<std::pair<std::string, std::function<void()>>> tabMenuItems(const TabRef& tab);
    // The tab becomes a new task of the project, working in the project's folder; its terminal
    // keeps running.
    void promoteTabToTask(const UUID& tabID, const UUID& projectID);
    // The task's record goes (its worktree stays on disk); the tab stays as a loose tab.
    void detachTaskToLooseTab(const UUID& tabID);
    // "new-project", "new-task", "dashboard", "settings", "remove-project".
    void handleCommand(const std::string& command);

    // ---- Worktrees
    // The repository the tab works in, as the worktree sheet needs it; or why it has none.
    std::expected<WorktreeContext, std::string> worktreeContext(const TabRef& tab) const;
    // The sheet for the active tab's repository.
    void presentWorktrees();
    // A tab in the worktree folder beside the tab the context came from; a worktree of the
    // context's local project becomes one of its tasks.
    TabRef openWorktree(const std::string& path, const std::string& branch, WorktreeOpenMode mode,
                        const WorktreeContext& context);
    // Every worktree of the tab's repository that no tab shows yet, each in its own tab.
    void openAllWorktrees(const TabRef& tab, std::optional<WorktreeOpenMode> mode = std::nullopt);
    // The tabs of the tab's repository become one project, a task per tab, once the user agrees.
    void makeProjectOfWorktreeFamily(const TabRef& tab);

private:
    TabRef worktreeTab(const std::string& path, const std::string& branch, const WorktreeContext& context);
    // Beside its family, in the context's space; a task of the source tab's project when it can be.
    TabRef placeWorktreeTab(const TabRef& tab, const std::string& path, const std::string& branch,
                            const WorktreeContext& context);
    // The tab becomes a task of the local project, in its folder or in the worktree at path.
    bool joinProject(const TabRef& tab, const OrvaneProject& project, const std::string& path,
                     const std::string& branch);
    // A pane split off the tab shows the terminal mulvo opens for the worktree.
    TabRef openWorktreeInMulvo(const std::string& path, const WorktreeContext& context);
    // The tabs on host (none: this computer) that work in the worktree at path.
    std::vector<TabRef> tabsShowing(const std::string& path, const std::vector<std::string>& allPaths,
                                    const std::optional<std::string>& host) const;
    void planWorktreeProject(const WorktreeListing& listing,
                             const std::vector<WorktreeProjectPlan::Candidate>& candidates, const UUID& selectedID);
    void applyWorktreeProject(const std::vector<WorktreeProjectPlan::Member>& members, const std::string& mainPath,
                              const std::string& name, const UUID& spaceID);
    void installCoordinator();
    void taskCreated(const TaskCreationOutcome& outcome, bool madeWorktree);
    // The project a command acts on: the active tab's, else the one holding its folder, else
    // the only one, else the user's choice.
    void withProject(const std::string& title, std::function<void(const UUID&)> act);
    void followStore();
    void showError(const std::string& title, const std::string& text);
    std::size_t taskInsertionSlot(const UUID& projectID) const;
    TabRef tabShowingTask(const UUID& taskID) const;

    Gtk::Window& window_;
    WindowWorkspace& workspace_;
    OrvaneAppStateCoordinator& coordinator_;
    std::function<bool()> isKeyMain_;
    std::vector<OrvaneObservation> observations_;
    // The chip row over each decorated page, by tab.
    bool followQueued_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane
