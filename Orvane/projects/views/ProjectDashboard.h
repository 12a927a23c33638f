#pragma once

// A project's dashboard: its tasks (active, recently closed, archived) with their branches,
// a New Task button, and the repository's worktrees that no task owns.
#include "OrvaneUUID.h"
#include "platform/OrvaneNotificationCenter.h"
#include "projects/OrvaneProjectStore.h"
#include "projects/worktrees/WorktreeHub.h"

#include <gtkmm.h>

#include <functional>
#include <expected>
#include <memory>
#include <vector>

namespace orvane {

class ProjectTab;

class ProjectDashboard : public Gtk::Box {
public:
    // The worktree context of a project on a host: the first of tabs on that host whose remote
    // agent is ready and works in the project (its own tab, or one opened in its folder). The
    // message says what is missing otherwise. Main thread.
    static std::expected<WorktreeContext, std::string>
    hostContext(const OrvaneProject& project, const std::vector<std::shared_ptr<ProjectTab>>& tabs);

    ProjectDashboard(OrvaneProjectStore& store, const UUID& projectID);
    ~ProjectDashboard() override;
    // What the window does when a task row's Open is pressed; the settings button's action.
    std::function<void(const UUID& taskID)> onOpenTask;
    std::function<void()> onOpenSettings;
    // New Task's action; without it the dashboard shows the new-task sheet itself.
    std::function<void()> onNewTask;
    // Delete's and Archive's actions; without them the dashboard acts on the store itself.
    std::function<void(const UUID& taskID)> onDeleteTask;
    std::function<void(const UUID& taskID)> onArchiveTask;
    void reload();

private:
    void appendTaskRow(const OrvaneTask& task, const OrvaneProject& project);
    void loadForeignWorktrees();
    void showForeign(const std::vector<ForeignWorktree>& found, const std::string& note);
    OrvaneProjectStore& store_;
    UUID projectID_;
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label title_;
    Gtk::Button newTask_;
    Gtk::Button settings_;
    Gtk::Label status_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box rows_{Gtk::Orientation::VERTICAL, 4};
    Gtk::Box tasks_{Gtk::Orientation::VERTICAL, 4};
    Gtk::Box foreign_{Gtk::Orientation::VERTICAL, 4};
    OrvaneObservation changes_;
    // A host's agent becoming ready fills in a dashboard that was waiting for one.
    OrvaneObservation agentReady_;
    bool waitingForAgent_ = false;
    bool reloadQueued_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane
