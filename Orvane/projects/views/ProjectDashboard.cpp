/*
 * Builds one project's page: task rows in three groups, and below them the worktrees no task owns.
 * reload() empties and refills the task rows from the store on the main thread, then calls
 * loadForeignWorktrees(), which lists worktrees on a detached thread and brings the result back
 * through MainQueue to showForeign(). For a project on a host, hostContext() must first find an
 * open tab with a usable connection; until then waitingForAgent_ stays set and the agent's
 * notification starts another try. Callbacks that can run late hold a weak pointer to alive_ and
 * check it before touching the widget.
 */
#include "projects/views/ProjectDashboard.h"

#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "projects/TaskCreation.h"
#include "projects/views/NewTaskSheet.h"
#include "projects/views/ProjectViewSupport.h"
#include "projects/worktrees/LocalGitWorktreeService.h"
#include "ssh/RemoteAgentConnection.h"
#include "ssh/SSHTabWorktrees.h"
#include "workspace/ProjectTab.h"

#include <thread>

namespace orvane {

namespace {

Gtk::Label* sectionLabel(const std::string& text) {
    auto* l = Gtk::make_managed<Gtk::Label>();
    // The text goes through a markup parser, so a plain ampersand or angle bracket in it has to be
    // escaped.
    l->set_markup("<b>" + Glib::Markup::escape_text(text) + "</b>");
    l->set_xalign(0);
    l->set_margin_top(10);
    return l;
}

std::vector<std::shared_ptr<ProjectTab>> allTabs() {
    std::vector<std::shared_ptr<ProjectTab>> out;
    for (const auto& provider : OrvaneIPCServer::shared().allProviders())
        for (auto& tab : provider->tabsGetter()) out.push_back(std::move(tab));
    return out;
}

// Equal bookmarks settle it at once. Otherwise host and port must agree, an unset port counting as
// 22, and a user missing on either side matches any user: no user fits "deploy", but "root" does
// not.
bool sameHost(const ProjectRemoteRef& remote, const SSHConnectionInfo& info) {
    if (remote.bookmarkID && info.bookmarkID && *remote.bookmarkID == *info.bookmarkID) return true;
    auto user = [](const std::optional<std::string>& u) { return u.value_or(""); };
    return remote.host == info.host && remote.port.value_or(22) == info.port.value_or(22) &&
           (!remote.user || !info.user || user(remote.user) == user(info.user));
}

} // namespace

std::expected<WorktreeContext, std::string>
ProjectDashboard::hostContext(const OrvaneProject& project, const std::vector<std::shared_ptr<ProjectTab>>& tabs) {
    if (!project.remote) return std::unexpected("This project is not on a host.");
    const auto& remote = *project.remote;
    // The first tab that passes every test wins, so the order of tabs decides between several
    // connections to the same host.
    for (const auto& tab : tabs) {
        if (!tab || tab->tabKind != TabKind::project || !tab->sshConnection || !sameHost(remote, *tab->sshConnection))
            continue;
        WorktreeContext context;
        if (!SSHTabWorktrees::fillContext(*tab, context)) continue;
        // A tab that belongs to another project, or to none, still serves when its directory lies
        // in this project's folder.
        bool ours = tab->projectID == project.id || WorktreeHub::liesIn(context.directory, project.primaryPath, true);
        if (!ours) continue;
        // The tab may have been opened under a different project, so the context is pointed at the
        // one asked for.
        context.project = project;
        return context;
    }
    return std::unexpected("The worktrees on " + remote.host +
                           " are listed by its Orvane agent: open a terminal tab on the host in this project "
                           "and they appear here once it connects.");
}

// The on... hooks are empty while this runs and are set by the owner afterwards; the handlers
// therefore look at them at the moment of the click. The first reload() comes last, when the
// widgets it fills are in place.
ProjectDashboard::ProjectDashboard(OrvaneProjectStore& store, const UUID& projectID)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6), store_(store), projectID_(projectID) {
    set_margin(14);
    title_.set_xalign(0);
    title_.set_hexpand(true);
    header_.append(title_);
    namedButton(newTask_, "New Task");
    namedButton(settings_, "Project Settings");
    header_.append(newTask_);
    header_.append(settings_);
    append(header_);
    status_.set_xalign(0);
    status_.set_wrap(true);
    append(status_);
    rows_.append(tasks_);
    rows_.append(foreign_);
    scroller_.set_child(rows_);
    scroller_.set_vexpand(true);
    append(scroller_);
    newTask_.signal_clicked().connect([this] {
        if (onNewTask) return onNewTask();
        auto* window = dynamic_cast<Gtk::Window*>(get_root());
        // The sheet can finish after the dashboard is gone. alive_ is the last member declared, so
        // it is destroyed first and the weak pointer expires before any other member goes.
        std::weak_ptr<bool> weak = alive_;
        presentNewTaskSheet(window, projectID_, [this, weak](const TaskCreationOutcome& o) {
            if (weak.expired()) return;
            status_.set_text(o.error ? "Task could not be created: " + *o.error : "");
            reload();
        });
    });
    settings_.signal_clicked().connect([this] {
        if (onOpenSettings) onOpenSettings();
    });
    std::weak_ptr<bool> weak = alive_;
    // A burst of changes costs one reload: three notifications before the queue runs find
    // reloadQueued_ set after the first. Waiting for a later turn also keeps the rows from being
    // removed inside the handler of a row that caused the change.
    changes_ = OrvaneObservation("orvane.projects.didChange", [this, weak](const OrvaneNotification&) {
        if (weak.expired() || reloadQueued_) return;
        reloadQueued_ = true;
        MainQueue::async([this, weak] {
            if (weak.expired()) return;
            // Cleared before the reload, so a change announced while it runs queues another one.
            reloadQueued_ = false;
            reload();
        });
    });
    agentReady_ = OrvaneObservation(SSHTabWorktrees::kAgentReadyNotification, [this, weak](const OrvaneNotification&) {
        if (weak.expired() || !waitingForAgent_) return;
        // waitingForAgent_ is tested again inside the queued call, because an earlier one may have
        // found the agent in the meantime.
        MainQueue::async([this, weak] {
            if (!weak.expired() && waitingForAgent_) loadForeignWorktrees();
        });
    });
    reload();
}

ProjectDashboard::~ProjectDashboard() { *alive_ = false; }

void ProjectDashboard::reload() {
    while (auto* child = tasks_.get_first_child()) tasks_.remove(*child);
    auto* project = store_.project(projectID_);
    if (!project) {
        title_.set_text("This project was removed.");
        return;
    }
    title_.set_markup("<big><b>" + Glib::Markup::escape_text(project->name) + "</b></big>  " +
                      Glib::Markup::escape_text(project->primaryPath));
    // One reading of the clock serves both lists below, so they are cut at the same moment.
    auto now = nowSeconds();
    tasks_.append(*sectionLabel("Active (" + std::to_string(project->activeTasks().size()) + ")"));
    for (const auto& t : project->activeTasks()) appendTaskRow(t, *project);
    auto closed = project->recentlyClosedTasks(now);
    tasks_.append(*sectionLabel("Recently closed (" + std::to_string(closed.size()) + ")"));
    for (const auto& t : closed) appendTaskRow(t, *project);
    auto archived = project->archivedTasks(now);
    tasks_.append(*sectionLabel("Archived (" + std::to_string(archived.size()) + ")"));
    for (const auto& t : archived) appendTaskRow(t, *project);
    loadForeignWorktrees();
}

// Appends one row to tasks_. The row's widgets are managed, so they live until reload() removes
// the row.
void ProjectDashboard::appendTaskRow(const OrvaneTask& task, const OrvaneProject& project) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* title = Gtk::make_managed<Gtk::Entry>();
    title->set_text(task.title);
    title->set_hexpand(true);
    setAccessibleName(*title, "Title of " + task.title);
    // The handlers outlast this call and the references passed to it, so they keep copies of the
    // IDs and leave the lookup to the store.
    UUID taskID = task.id, projectID = project.id;
    title->signal_activate().connect(
        [this, title, taskID, projectID] { store_.renameTask(taskID, projectID, title->get_text()); });
    row->append(*title);
    auto* branch = Gtk::make_managed<Gtk::Label>(task.displayBranch().value_or(
        task.kind == TaskKind::terminal ? "project folder" : toRaw(task.kind)));
    branch->add_css_class("dim-label");
    setAccessibleName(*branch, "Branch of " + task.title + ": " + branch->get_text());
    row->append(*branch);
    // Captures row and task by reference, so it may only be used while this function runs. The
    // title in the accessible name tells the same button apart from row to row, as in "Open Fix
    // login".
    auto button = [&](const std::string& label, const std::string& name) {
        auto* b = Gtk::make_managed<Gtk::Button>(label);
        setAccessibleName(*b, name + " " + task.title);
        row->append(*b);
        return b;
    };
    button("Open", "Open")->signal_clicked().connect([this, taskID] {
        if (onOpenTask) onOpenTask(taskID);
    });
    if (task.isArchived(project.archiveDays(), nowSeconds()))
        button("Restore", "Restore")->signal_clicked().connect(
            [this, taskID, projectID] { store_.unarchiveTask(taskID, projectID, nowSeconds()); });
    else
        button("Archive", "Archive")->signal_clicked().connect([this, taskID, projectID] {
            if (onArchiveTask) return onArchiveTask(taskID);
            store_.archiveTask(taskID, projectID, nowSeconds());
        });
    auto* del = button("Delete", "Delete");
    del->signal_clicked().connect([this, taskID, projectID, del] {
        if (onDeleteTask) return onDeleteTask(taskID);
        // Blocks a second click while the deletion runs. The row is not re-enabled by hand: the
        // callback reloads after failure as well as success, which builds new rows.
        del->set_sensitive(false);
        std::weak_ptr<bool> weak = alive_;
        TaskCreation::deleteWithWorktreeAsync(store_, taskID, projectID, true, false,
                                              [this, weak](const std::optional<std::string>& error) {
                                                  if (weak.expired()) return;
                                                  status_.set_text(error ? "Task was kept: " + *error : "");
                                                  reload();
                                              });
    });
    tasks_.append(*row);
}

// Main thread only, since it reads the store. What the worker threads need is copied beforehand;
// they never see the project pointer.
void ProjectDashboard::loadForeignWorktrees() {
    auto* project = store_.project(projectID_);
    if (!project) return;
    auto taskPaths = ForeignWorktreeFinder::taskPaths(*project);
    std::weak_ptr<bool> weak = alive_;
    // Called from a worker thread. It only passes this along, and the check and the use both
    // happen on the main thread, where the dashboard is shown and changed.
    auto show = [this, weak](std::vector<ForeignWorktree> found, std::string note) {
        MainQueue::async([this, weak, found = std::move(found), note = std::move(note)] {
            if (!weak.expired()) showForeign(found, note);
        });
    };
    if (project->isRemote()) {
        auto context = hostContext(*project, allTabs());
        // Recomputed on each load, so a found context stops later agent notifications from loading
        // again.
        waitingForAgent_ = !context;
        if (!context) return showForeign({}, context.error());
        // Listing goes through the agent and blocks.
        std::thread([context = *context, taskPaths, show] {
            auto listing = WorktreeHub::load(context);
            if (!listing)
                return show({}, "The worktrees on " + context.ssh->host +
                                    " could not be listed: " + listing.error().description());
            std::vector<WorktreeInfo> others;
            // The main checkout is the project itself, not a stray worktree, so it is left out.
            for (const auto& row : listing->rows)
                if (!row.isMain) others.push_back(row.info);
            show(ForeignWorktreeFinder::find(others, listing->repoRoot, taskPaths), "");
        }).detach();
        return;
    }
    std::string primary = project->primaryPath;
    std::thread([primary, taskPaths, show] {
        LocalGitWorktreeService git;
        std::vector<ForeignWorktree> found;
        // A folder without a repository, or a listing that fails, ends as an empty list with no
        // note.
        if (auto root = git.repoRoot(primary))
            if (auto all = git.list(*root)) found = ForeignWorktreeFinder::find(*all, *root, taskPaths);
        show(found, "");
    }).detach();
}

// Replaces the whole section, heading included, so repeated results do not pile up. A worktree
// without a branch is shown as "detached".
void ProjectDashboard::showForeign(const std::vector<ForeignWorktree>& found, const std::string& note) {
    while (auto* child = foreign_.get_first_child()) foreign_.remove(*child);
    foreign_.append(*sectionLabel("Other worktrees (" + std::to_string(found.size()) + ")"));
    if (!note.empty()) {
        auto* l = Gtk::make_managed<Gtk::Label>(note);
        l->set_xalign(0);
        l->set_wrap(true);
        l->add_css_class("dim-label");
        foreign_.append(*l);
    }
    for (const auto& w : found) {
        auto* l = Gtk::make_managed<Gtk::Label>(w.path + "  " + w.branch.value_or("detached"));
        l->set_xalign(0);
        setAccessibleName(*l, "Worktree " + w.path);
        foreign_.append(*l);
    }
}

} // namespace orvane
