/*
 * Ties one window's tabs to the projects and tasks in the shared store. Requests arrive as
 * notifications, coordinator callbacks, tab menu items and dashboard callbacks, and end in store
 * changes paired with tab changes in the workspace. A task and its tab are joined twice: the tab
 * carries the task and project ids, and the store holds a live binding back to the tab, so both
 * sides must change together and in the right order. Slow work on git or folders runs on detached
 * threads and comes back through the main queue, where a weak copy of alive_ tells whether this
 * object still exists.
 */
#include "projects/views/WindowProjects.h"

#include "agents/AgentCatalog.h"
#include "platform/MainQueue.h"
#include "projects/OrvaneProjectStore.h"
#include "projects/ProjectFolderScan.h"
#include "projects/views/NewTaskSheet.h"
#include "projects/views/ProjectDashboard.h"
#include "projects/views/ProjectSettingsPanel.h"
#include "projects/views/WarmTerminalTab.h"
#include "projects/views/WorktreeSheet.h"
#include "browser/WebBrowserViewModel.h"
#include "projects/worktrees/LocalGitWorktreeService.h"
#include "projects/worktrees/MulvoWorktrees.h"
#include "projects/worktrees/WorktreeFamilies.h"
#include "workspace/SpaceStore.h"
#include "ssh/SSHConnectionManager.h"
#include "ssh/SSHTabWorktrees.h"
#include "terminal/GhosttySession.h"
#include "terminal/patches/TerminalSurface.h"
#include "window/views/WindowSheets.h"
#include "workspace/ProjectTab.h"
#include "workspace/TerminalPane.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace orvane {

namespace {

constexpr const char* kWorktreeErrorTitle = "Task could not be created";

OrvaneProjectStore& store() { return OrvaneProjectStore::shared(); }

// Only a count of exactly one takes the singular, so zero reads as "0 tasks", one as "1 task" and
// two as "2 tasks". The plural is a bare "s", so a word passed in must form its plural that way.
std::string plural(std::size_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

} // namespace

// The coordinator's callbacks are installed first, then the notification handlers. Most handlers
// only decide whether this window is the one meant, either because it is in front or because it
// holds the named tab, and then hand over to a method below.
WindowProjects::WindowProjects(Gtk::Window& window, WindowWorkspace& workspace,
                               OrvaneAppStateCoordinator& coordinator, std::function<bool()> isKeyMain)
    : window_(window), workspace_(workspace), coordinator_(coordinator), isKeyMain_(std::move(isKeyMain)) {
    installCoordinator();
    observations_.emplace_back("orvane.projectCommand", [this](const OrvaneNotification& n) {
        // Every window hears the notification, so only the one in front may act, or one command
        // would run once per window. With no isKeyMain_ function set, the window counts as being
        // in front.
        if (isKeyMain_ && !isKeyMain_()) return;
        if (auto* c = std::any_cast<std::string>(&n.object)) handleCommand(*c);
    });
    observations_.emplace_back("orvane.openWorktrees", [this](const OrvaneNotification&) {
        if (isKeyMain_ && !isKeyMain_()) return;
        presentWorktrees();
    });
    // The window's own tab named by "tabID"; other windows leave the request alone.
    auto ownTab = [this](const OrvaneNotification& n) -> TabRef {
        // The id has to be present, a string and a valid UUID; anything else gives null, just as a
        // tab held by another window does. Callers can therefore treat null as "not ours" and do
        // nothing.
        if (auto id = n.userInfo.find("tabID"); id != n.userInfo.end() && id->is_string())
            if (auto uuid = UUID::parse(id->get<std::string>())) return workspace_.tab(*uuid);
        return nullptr;
    };
    auto text = [](const OrvaneNotification& n, const char* key) -> std::optional<std::string> {
        auto v = n.userInfo.find(key);
        return v != n.userInfo.end() && v->is_string() ? std::optional(v->get<std::string>()) : std::nullopt;
    };
    observations_.emplace_back("orvane.openAllWorktrees", [this, ownTab, text](const OrvaneNotification& n) {
        auto mode = text(n, "mode");
        // A missing mode and a mode name that is not recognised both arrive as nullopt, and
        // openAllWorktrees then uses the default mode of the tab's context.
        if (auto tab = ownTab(n)) openAllWorktrees(tab, mode ? WorktreeOpenModes::fromRawValue(*mode) : std::nullopt);
    });
    observations_.emplace_back("orvane.makeProjectOfWorktreeFamily", [this, ownTab](const OrvaneNotification& n) {
        if (auto tab = ownTab(n)) makeProjectOfWorktreeFamily(tab);
    });
    observations_.emplace_back("orvane.openWorktreePath", [this, ownTab, text](const OrvaneNotification& n) {
        auto path = text(n, "path"), branch = text(n, "branch"), raw = text(n, "mode");
        auto mode = raw ? WorktreeOpenModes::fromRawValue(*raw) : std::nullopt;
        // There is no default here: a request lacking its path or branch, or naming no known mode,
        // is dropped without a message.
        if (!path || !branch || !mode) return;
        // Without a tab of its own, only the window in front opens it beside its active tab.
        auto tab = ownTab(n);
        if (!tab && isKeyMain_ && !isKeyMain_()) return;
        if (!tab) tab = workspace_.activeTab();
        if (!tab) return;
        auto context = worktreeContext(tab);
        if (!context) return showError(kWorktreeErrorTitle, context.error());
        openWorktree(*path, *branch, *mode, *context);
    });
    // Titles, deletions and removals made anywhere (dashboard, socket) reach the tabs.
    observations_.emplace_back("orvane.projects.didChange", [this](const OrvaneNotification&) {
        // One user action can announce many changes. The flag folds them into a single pass: if
        // five arrive before the main queue gets to run, the first queues followStore and the
        // other four return here.
        if (followQueued_) return;
        followQueued_ = true;
        std::weak_ptr<bool> weak = alive_;
        MainQueue::async([this, weak] {
            if (weak.expired()) return;
            // Cleared before the pass rather than after it, so a change announced while
            // followStore is renaming or closing tabs queues another pass instead of being lost.
            followQueued_ = false;
            followStore();
        });
    });
}

// The coordinator's callbacks hold a bare pointer to this object and make no check of alive_, so
// each one has to be taken back here. A callback added in installCoordinator needs its own line in
// this list.
WindowProjects::~WindowProjects() {
    *alive_ = false;
    coordinator_.openProjectHub = nullptr;
    coordinator_.openTask = nullptr;
    coordinator_.createTask = nullptr;
    coordinator_.removeProject = nullptr;
    coordinator_.deleteTask = nullptr;
    coordinator_.openWorktree = nullptr;
}

// Lets callers outside the window reach its project actions. The callbacks run without a check of
// alive_ and depend on the destructor clearing them.
void WindowProjects::installCoordinator() {
    coordinator_.openProjectHub = [this](const UUID& id) { return openProjectHub(id) != nullptr; };
    coordinator_.openTask = [this](const UUID& projectID, const UUID& taskID) { return openTask(projectID, taskID); };
    coordinator_.createTask = [this](const NewTaskRequest& r, const UUID& projectID) { return createTask(r, projectID); };
    coordinator_.removeProject = [this](const UUID& id) { removeProject(id); };
    coordinator_.deleteTask = [this](const UUID& projectID, const UUID& taskID) { deleteTask(projectID, taskID); };
    coordinator_.openWorktree = [this](const std::string& path, const std::string& branch,
                                       const std::string& raw) -> std::optional<std::string> {
        // Beside the active tab, as if its worktree sheet had opened it.
        auto context = worktreeContext(workspace_.activeTab());
        // worktreeContext fails when no tab is active or when the active tab has no folder. The
        // request names its own path, so it can still be served from a context holding only that
        // folder, with no source tab to sit beside.
        WorktreeContext fallback;
        fallback.directory = path;
        auto& ctx = context ? *context : fallback;
        auto mode = raw.empty() ? std::optional(ctx.defaultMode) : WorktreeOpenModes::fromRawValue(raw);
        if (!mode) return std::nullopt;
        auto modes = ctx.modes();
        // A mode the caller named and one filled in by default are treated differently when the
        // context does not offer them. The named one is refused with nullopt, so the caller is
        // never told of a mode it did not ask for; an empty name quietly falls back to a plain
        // terminal.
        if (std::find(modes.begin(), modes.end(), *mode) == modes.end()) {
            if (!raw.empty()) return std::nullopt;
            mode = WorktreeOpenMode::terminal;
        }
        openWorktree(path, branch, *mode, ctx);
        // The answer names the mode that was chosen, not a finished tab, since both mulvo modes go
        // on working after this returns.
        return WorktreeOpenModes::rawValue(*mode);
    };
}

// ---- Tabs and tasks

WindowProjects::TabRef WindowProjects::tabShowingTask(const UUID& taskID) const {
    // Goes by the store's live bindings rather than by walking the tabs. Null means either that
    // the task is bound to no tab or that the bound tab is not in this window, and callers do not
    // learn which.
    auto it = store().liveBindings().find(taskID);
    if (it == store().liveBindings().end()) return nullptr;
    return workspace_.tab(it->second.tabID);
}

std::size_t WindowProjects::taskInsertionSlot(const UUID& projectID) const {
    return workspace_.projectTaskInsertionSlot(projectID);
}

// Shows the task's tab, making one if needed, and returns true once it is shown. It returns false
// for an unknown project or task, a missing worktree folder, or a canvas task without a file. If
// the tab already exists it is only brought to the front and typedCommand is not used, because
// that command is meant for a fresh shell.
bool WindowProjects::openTask(const UUID& projectID, const UUID& taskID, const std::optional<std::string>& typedCommand) {
    const auto* project = store().project(projectID);
    const auto* task = project ? project->task(taskID) : nullptr;
    if (!task) return false;
    if (auto shown = tabShowingTask(taskID)) return workspace_.setActive(shown->id), true;
    // A binding to a tab this window cannot see is dropped; the task opens afresh here.
    store().removeLiveBinding(taskID);
    auto folder = project->workingDirectory(*task);
    if (!folder) {
        // The task stays in the store, marked as having lost its worktree, so the user can still
        // see it and decide what to do with it. No tab is made.
        store().markWorktreeMissing(taskID, projectID, true);
        showError("The task's worktree is gone", "Nothing is at " + task->workspace.worktree->path + " any more.");
        return false;
    }
    TabRef tab;
    switch (task->kind) {
    case TaskKind::canvas:
        if (!task->canvasFilePath) return false;
        tab = ProjectTab::makeCanvas(*task->canvasFilePath, task->title);
        break;
    case TaskKind::browser:
        // A browser task saved without an address opens at the homepage instead of failing, unlike
        // a canvas task, which cannot do without its file.
        tab = ProjectTab::makeWebBrowser(task->title, task->url ? task->url : ProjectTab::webHomepageURL());
        break;
    case TaskKind::terminal:
        if (project->isRemote()) {
            const auto& r = *project->remote;
            SSHConnectionInfo info;
            info.bookmarkID = r.bookmarkID;
            info.host = r.host;
            info.user = r.user;
            info.port = r.port;
            info.remoteDirectory = *folder;
            info.controlSocketPath =
                SSHConnectionManager::uniqueSocketPath(SSHConnectionManager::connectionKey(r.host, r.user, r.port));
            tab = ProjectTab::makeSSH(info, task->title);
        } else {
            // Set only for a task in a worktree, so that its per-project state stays in the
            // project's main folder. A task in the main folder itself leaves it empty.
            std::optional<fs::path> stateRoot;
            if (task->workspace.worktree) stateRoot = fs::path(project->primaryPath);
            // A command typed after the shell starts needs a shell of its own.
            if (warmTab && !typedCommand) {
                tab = warmTab->makeTerminalTab(*folder, stateRoot, task->title);
            } else {
                tab = ProjectTab::makeProject(*folder, task->title, false, false, stateRoot);
                WarmTerminalTab::wireTerminal(*tab);
            }
            if (auto session = tab->terminal()) {
                // Both commands are put on the session before the tab is inserted below. The
                // startup command follows from the task's agent and its session id, while the
                // typed command is present only when a caller passed one, as taskCreated does
                // after the user agrees.
                session->startupCommand = AgentCatalog::startupCommand(task->agentID, task->agentSessionID);
                if (typedCommand) session->pendingCommand = *typedCommand;
            }
        }
        break;
    }
    if (!tab) return false;
    tab->name = task->title;
    // The tab's name is the task's title, and followStore keeps the two equal from here on.
    tab->hasCustomName = true;
    tab->projectID = projectID;
    tab->taskID = taskID;
    // A task's tab takes its place among its project's tabs, so it leaves any tab group.
    // promoteTabToTask and joinProject do the same.
    tab->setGroupID(std::nullopt);
    // A colour that cannot be read as hex leaves the tab's own accent as it is.
    if (auto c = Color::fromHex(project->colorHex)) tab->accentColor = *c;
    // Bound before it is shown, so the tab's first announcement already names its task.
    store().markTaskOpened(taskID, projectID, tab->id, workspace_.windowID, false);
    workspace_.insert(tab, true, taskInsertionSlot(projectID));
    return true;
}

std::optional<UUID> WindowProjects::createTask(const NewTaskRequest& request, const UUID& projectID) {
    // Noted now because the outcome handed to taskCreated does not say whether a worktree was
    // asked for, and the offer to run the setup command depends on it. Opening the new task's tab
    // is left to taskCreated as well.
    bool worktree = request.newWorktree.has_value();
    std::weak_ptr<bool> weak = alive_;
    return TaskCreation::create(store(), request, projectID, [this, weak, worktree](const TaskCreationOutcome& o) {
        if (!weak.expired()) taskCreated(o, worktree);
    });
}

void WindowProjects::taskCreated(const TaskCreationOutcome& o, bool madeWorktree) {
    if (o.error) return showError("The task could not be created", *o.error);
    // The outcome carries ids only, so the records are looked up again. A task deleted in the
    // meantime is simply not opened.
    const auto* project = store().project(o.projectID);
    const auto* task = project ? project->task(o.taskID) : nullptr;
    if (!task) return;
    std::optional<std::string> command;
    if (madeWorktree && project->setup && project->setup->postCreateCommand) command = project->setup->postCreateCommand;
    // The question below is for one case alone: a terminal task in a local project, in a worktree
    // just made, with a setup command that is not empty. A browser task, a remote project or a
    // task in the project's own folder opens at once with no command.
    if (!command || command->empty() || task->kind != TaskKind::terminal || project->isRemote()) {
        openTask(o.projectID, o.taskID);
        return;
    }
    // The project's command runs only once the user has seen it and agreed.
    UUID projectID = o.projectID, taskID = o.taskID;
    std::weak_ptr<bool> weak = alive_;
    WindowSheets::ask(window_, "Run the project's setup command?",
                       "“" + *command + "” will run in the new worktree " + task->workspace.worktree->path + ".",
                       {"Run", "Don't Run"}, std::nullopt,
                       [this, weak, projectID, taskID, command](int answer, bool) {
                           if (weak.expired()) return;
                           // Declining still opens the task; only the command is left out. Button
                           // 0 is "Run", and any other answer counts as a refusal.
                           openTask(projectID, taskID, answer == 0 ? command : std::nullopt);
                       });
}

// Deletes at once, without asking; confirmDeleteTask is the way in that asks. tabClosed ignores a
// tab without a task id, which is what the unlinking relies on. If the task is shown in another
// window, no tab is found here, and that window's followStore closes it after the store changes.
void WindowProjects::deleteTask(const UUID& projectID, const UUID& taskID) {
    if (auto tab = tabShowingTask(taskID)) {
        // Unlinked first, so closing the tab does not mark the task closed on its way out.
        tab->taskID.reset();
        tab->projectID.reset();
        workspace_.closeTab(tab->id);
    }
    store().deleteTask(taskID, projectID);
}

void WindowProjects::confirmDeleteTask(const UUID& projectID, const UUID& taskID) {
    const auto* project = store().project(projectID);
    const auto* task = project ? project->task(taskID) : nullptr;
    if (!task) return;
    const auto& tree = task->workspace.worktree;
    std::optional<std::string> box;
    // The checkbox appears only for a worktree Orvane made itself, in a local project. A worktree
    // the user created, or one on a host, is never offered for deletion here, and an empty box
    // means the sheet has no checkbox.
    if (tree && tree->createdByOrvane && !project->isRemote()) box = "Also delete the worktree on " + tree->branch;
    std::string text = task->status == TaskStatus::closed
                           ? "This removes the task from " + project->name + " for good. Reopening it will not be possible."
                           : "The task is open. It will be closed and then removed from " + project->name +
                                 " for good.";
    std::weak_ptr<bool> weak = alive_;
    WindowSheets::ask(window_, "Delete “" + task->title + "”?", text, {"Delete", "Cancel"}, box,
                      [this, weak, projectID, taskID](int answer, bool withWorktree) {
                          // Answers are positions in the button list, so 0 is "Delete". Changing
                          // the order of the buttons means changing this test.
                          if (weak.expired() || answer != 0) return;
                          if (!withWorktree) return deleteTask(projectID, taskID);
                          // The worktree goes first: a removal git refuses keeps the task, so
                          // nothing the user can still reach is lost. Its tab follows the record.
                          TaskCreation::deleteWithWorktreeAsync(
                              store(), taskID, projectID, true, false,
                              [this, weak](const std::optional<std::string>& error) {
                                  if (!weak.expired() && error) showError("The task was kept", *error);
                              });
                      });
}

// Unlike deleteTask, this leaves the ids on the tab, since tabClosed needs them to find the task
// and mark it closed. Swapping the two steps would archive a task that still counts as open.
void WindowProjects::archiveTask(const UUID& projectID, const UUID& taskID) {
    // The tab closes with its task still named, so the task is closed before it is archived.
    if (auto tab = tabShowingTask(taskID)) workspace_.closeTab(tab->id);
    store().archiveTask(taskID, projectID, nowSeconds());
}

void WindowProjects::tabClosed(const TabRef& tab) {
    if (!tab || !tab->taskID || !tab->projectID) return;
    auto it = store().liveBindings().find(*tab->taskID);
    // The task may have moved on to a newer tab. If it was first shown in tab A and its binding
    // now names tab B, closing A must not mark it closed while B still shows it, so only the bound
    // tab counts.
    if (it == store().liveBindings().end() || it->second.tabID != tab->id) return;
    store().markTaskClosed(*tab->taskID, *tab->projectID, nowSeconds());
}

// Restored tabs carry their task and project ids, but the live bindings have to be made anew.
// Without them tabShowingTask would miss these tabs, so openTask would open a second one, and
// tabClosed would not mark their tasks closed.
void WindowProjects::adoptRestoredTabs() {
    for (const auto& t : workspace_.tabs())
        if (t->taskID && t->projectID) store().markTaskOpened(*t->taskID, *t->projectID, t->id, workspace_.windowID, true);
}

void WindowProjects::followStore() {
    // Closing a tab alters the list being walked, so the ids are gathered first and the tabs
    // closed after the loop.
    std::vector<UUID> gone;
    for (const auto& t : workspace_.tabs()) {
        // A tab without a project is loose and owes nothing to the store. That is also why
        // detachTaskToLooseTab clears both ids: this pass then leaves the tab alone.
        if (!t->projectID) continue;
        const auto* project = store().project(*t->projectID);
        if (t->tabKind == TabKind::projectHub) {
            if (!project) gone.push_back(t->id);
            else if (t->name != project->name) workspace_.rename(t->id, project->name);
            continue;
        }
        if (!t->taskID) continue;
        const auto* task = project ? project->task(*t->taskID) : nullptr;
        if (!task) {
            // Its task was deleted or its project removed: the tab goes with it.
            t->taskID.reset();
            t->projectID.reset();
            gone.push_back(t->id);
        } else if (t->name != task->title) {
            workspace_.rename(t->id, task->title);
        }
    }
    for (const auto& id : gone) workspace_.closeTab(id);
}

// ---- Promoting and detaching

namespace {
// Gives the kind of task a loose tab could become, or nullopt if it cannot become one: it already
// shows a task, it is a scratch terminal, or it is another kind of tab such as a project's
// dashboard. tabMenuItems and promoteTabToTask both ask here, so the menu and the action follow
// one rule.
std::optional<TaskKind> conversionKind(const ProjectTab& tab) {
    if (tab.taskID) return std::nullopt;
    switch (tab.tabKind) {
    case TabKind::webBrowser:
        return TaskKind::browser;
    case TabKind::canvas:
        return TaskKind::canvas;
    case TabKind::project:
        if (tab.isScratch) return std::nullopt;
        return TaskKind::terminal;
    default:
        return std::nullopt;
    }
}
} // namespace

// Builds the project entries of a tab's menu. The actions keep the tab's id rather than the tab,
// so a menu left open does not hold a closed tab alive; the methods they call look the id up again
// and do nothing if it is gone.
std::vector<std::pair<std::string, std::function<void()>>> WindowProjects::tabMenuItems(const TabRef& tab) {
    std::vector<std::pair<std::string, std::function<void()>>> items;
    std::weak_ptr<bool> weak = alive_;
    UUID tabID = tab->id;
    if (tab->tabKind == TabKind::project && WorktreeFamilies::family(*tab)) {
        // Posted, as any other place that offers them does; the window holding the tab acts.
        JSONValue named = {{"tabID", tabID.uuidString()}};
        items.emplace_back("Open All Worktrees", [named] {
            OrvaneNotificationCenter::shared().post("orvane.openAllWorktrees", {}, named);
        });
        if (!tab->taskID)
            items.emplace_back("Make Project of Worktrees…", [named] {
                OrvaneNotificationCenter::shared().post("orvane.makeProjectOfWorktreeFamily", {}, named);
            });
    }
    if (tab->taskID) {
        // A task's tab gets only this entry besides the worktree ones. It has to be detached
        // before it can become a task of another project.
        items.emplace_back("Detach from Task", [this, weak, tabID] {
            if (!weak.expired()) detachTaskToLooseTab(tabID);
        });
        return items;
    }
    auto kind = conversionKind(*tab);
    if (!kind) return items;
    std::vector<const OrvaneProject*> sorted;
    // The pointers lead into the store's own list and are used only within this call. The menu
    // action below copies the project's id instead of keeping the pointer.
    for (const auto& p : store().projects()) sorted.push_back(&p);
    // The sort is stable, so projects with equal order keep the store's sequence: A, B and C with
    // orders 2, 1 and 1 are listed as B, C, A.
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->order < b->order; });
    for (auto* p : sorted) {
        // A terminal goes only to a project whose folders hold its own; web and drawings to any.
        if (*kind == TaskKind::terminal &&
            (!tab->rootURL || tab->rootURL->empty() || !p->holdsFolder(tab->rootURL->string())))
            continue;
        items.emplace_back("Make Task in " + p->name, [this, weak, tabID, id = p->id] {
            if (!weak.expired()) promoteTabToTask(tabID, id);
        });
    }
    return items;
}

// Turns an existing tab into a new task without reopening it, so whatever runs in it goes on
// running. The checks made for the menu are repeated because the tab or project may have changed
// since it was shown.
void WindowProjects::promoteTabToTask(const UUID& tabID, const UUID& projectID) {
    auto tab = workspace_.tab(tabID);
    if (!tab) return;
    auto kind = conversionKind(*tab);
    if (!kind || !store().project(projectID)) return;
    std::string title = tab->name;
    // Trims both ends: "  build \n" becomes "build". For a name of blanks only, the first search
    // finds nothing and the erase empties the string; the second search then gives npos, which
    // plus one wraps to 0, so erasing from there is harmless and the default title takes over.
    title.erase(0, title.find_first_not_of(" \t\r\n"));
    title.erase(title.find_last_not_of(" \t\r\n") + 1);
    if (title.empty()) title = "Untitled task";
    std::optional<std::string> agentID, url, drawing;
    // The agent is taken from the job now in the foreground. For an ordinary shell, or a session
    // of another type, agentID stays empty and the task is added without one.
    if (auto* g = dynamic_cast<GhosttySession*>(tab->focusedSession().get()))
        if (g->foregroundJobName)
            if (auto agent = AgentCatalog::agent(*g->foregroundJobName)) agentID = agent->id;
    if (*kind == TaskKind::browser && tab->webBrowser) url = tab->webBrowser->currentURL;
    if (*kind == TaskKind::canvas && tab->rootURL && !tab->rootURL->empty()) drawing = tab->rootURL->string();
    auto task = store().addTask(projectID, title, *kind, TaskWorkspace::projectPath(), agentID, std::nullopt, drawing, url);
    if (!task) return;
    tab->projectID = projectID;
    tab->taskID = task->id;
    tab->setGroupID(std::nullopt);
    // The tab is already in the window, so it only needs its binding; openTask by contrast has to
    // insert the tab too. Both ids are set before this call, which keeps the tab and the store in
    // agreement.
    store().markTaskOpened(task->id, projectID, tab->id, workspace_.windowID, false);
    workspace_.save();
}

// The reverse of promoteTabToTask: the task's record is deleted while the tab and its session
// stay. The ids are copied out first because they are still needed after the tab has been cleared.
void WindowProjects::detachTaskToLooseTab(const UUID& tabID) {
    auto tab = workspace_.tab(tabID);
    if (!tab || !tab->taskID || !tab->projectID) return;
    UUID taskID = *tab->taskID, projectID = *tab->projectID;
    // Unlinked first, so the tab is not closed with the record it leaves.
    tab->taskID.reset();
    tab->projectID.reset();
    store().deleteTask(taskID, projectID);
    workspace_.save();
}

// ---- Projects

WindowProjects::TabRef WindowProjects::openProjectHub(const UUID& projectID) {
    const auto* project = store().project(projectID);
    if (!project) return nullptr;
    // A project has one dashboard per window, so an open one is brought to the front rather than
    // making a second. Only an unknown project gives null, which the coordinator's callback
    // reports as false.
    for (const auto& t : workspace_.tabs())
        if (t->tabKind == TabKind::projectHub && t->projectID == projectID) {
            workspace_.setActive(t->id);
            return t;
        }
    auto hub = ProjectTab::makeProjectHub(
        HubProject{project->id, project->name, project->primaryPath, project->colorHex, project->isRemote()});
    workspace_.insert(hub, true);
    return hub;
}

Gtk::Widget* WindowProjects::makeHubPage(const TabRef& tab) {
    // A dashboard tab can outlast its project for a moment, until followStore closes it, so the
    // page must cope with a project that is no longer there.
    if (!tab->projectID || !store().project(*tab->projectID))
        return Gtk::make_managed<Gtk::Label>("This project was removed.");
    auto* dashboard = Gtk::make_managed<ProjectDashboard>(store(), *tab->projectID);
    UUID projectID = *tab->projectID;
    std::weak_ptr<bool> weak = alive_;
    // The callbacks hold the project's id and a weak copy of alive_, since the page is a widget
    // whose lifetime this object does not control. Each one looks its project or task up again
    // when it runs.
    dashboard->onOpenTask = [this, weak, projectID](const UUID& taskID) {
        if (!weak.expired()) openTask(projectID, taskID);
    };
    dashboard->onOpenSettings = [this, weak, projectID] {
        if (!weak.expired()) presentSettings(projectID);
    };
    dashboard->onNewTask = [this, weak, projectID] {
        if (!weak.expired()) presentNewTaskSheet(projectID);
    };
    dashboard->onDeleteTask = [this, weak, projectID](const UUID& taskID) {
        if (!weak.expired()) confirmDeleteTask(projectID, taskID);
    };
    dashboard->onArchiveTask = [this, weak, projectID](const UUID& taskID) {
        if (!weak.expired()) archiveTask(projectID, taskID);
    };
    return dashboard;
}

void WindowProjects::presentNewTaskSheet(const UUID& projectID) {
    if (!store().project(projectID)) return;
    std::weak_ptr<bool> weak = alive_;
    // The namespace is spelled out because the member function of the same name hides the free one
    // inside this class.
    auto* sheet = orvane::presentNewTaskSheet(&window_, projectID, nullptr);
    // Creation goes through this window's createTask, so the new task opens here and the setup
    // question appears over this window. Nullopt tells the sheet that no task was made.
    sheet->setCreator([this, weak, projectID](const NewTaskRequest& request) -> std::optional<UUID> {
        if (weak.expired()) return std::nullopt;
        return createTask(request, projectID);
    });
}

void WindowProjects::presentSettings(const UUID& projectID) {
    if (store().project(projectID)) presentProjectSettingsWindow(&window_, projectID);
}

void WindowProjects::createProjectFromPicker() {
    auto dialog = Gtk::FileChooserNative::create("Add Project", window_, Gtk::FileChooser::Action::SELECT_FOLDER,
                                                 "Add Project", "Cancel");
    dialog->set_modal(true);
    std::weak_ptr<bool> weak = alive_;
    // The handler holds a reference to the dialog, which keeps it alive after this method returns;
    // a native chooser is not a widget that a parent would own.
    dialog->signal_response().connect([this, weak, dialog](int r) {
        auto file = dialog->get_file();
        dialog->hide();
        if (weak.expired() || r != Gtk::ResponseType::ACCEPT || !file) return;
        std::string folder = file->get_path();
        // Scanning a folder can be slow, so it runs off the main thread. The thread only carries
        // this and the weak pointer along; both are used on the main queue alone, where the check
        // and the use cannot be split by the window being destroyed.
        std::thread([this, weak, folder] {
            auto scan = ProjectFolderScan::run(folder);
            MainQueue::async([this, weak, scan] {
                if (weak.expired()) return;
                if (!scan) return showError("Unable to create project", scan.error());
                // The active space is asked for when the scan is done, so the project lands in the
                // space in front at that moment, not the one where the picker was opened.
                auto project = scan->add(store(), std::nullopt, coordinator_.activeSpaceIDHandler());
                openProjectHub(project.id);
            });
        }).detach();
    });
    dialog->show();
}

void WindowProjects::confirmRemoveProject(const UUID& projectID) {
    const auto* project = store().project(projectID);
    if (!project) return;
    // Only worktrees Orvane made are gathered, as copies. The records they come from are gone by
    // the time the worker below deletes the folders.
    std::vector<TaskWorktree> made;
    for (const auto& t : project->tasks)
        if (t.workspace.worktree && t.workspace.worktree->createdByOrvane) made.push_back(*t.workspace.worktree);
    std::string text = project->tasks.empty()
                           ? "The folder on disk is not touched."
                           : plural(project->tasks.size(), "task") +
                                 " will be removed from Orvane. The folder on disk is not touched.";
    std::optional<std::string> box;
    // With two such worktrees this reads "Also delete the 2 worktrees Orvane created". With none
    // there is no checkbox, so the answer cannot come back ticked by the user.
    if (!made.empty()) box = "Also delete the " + plural(made.size(), "worktree") + " Orvane created";
    // Taken from the record now because removeProject deletes it before the worktrees are dealt
    // with.
    std::string primary = project->primaryPath;
    bool remote = project->isRemote();
    auto roots = project->managedWorktreeRoots();
    std::weak_ptr<bool> weak = alive_;
    WindowSheets::ask(window_, "Remove “" + project->name + "”?", text, {"Remove Project", "Cancel"}, box,
                       [this, weak, projectID, made, primary, remote, roots](int answer, bool checked) {
                           if (weak.expired() || answer != 0) return;
                           removeProject(projectID);
                           // A remote project's worktrees are on its host, where the local git
                           // service used below cannot reach them, so ticking the box has no
                           // effect for one.
                           if (!checked || remote || made.empty()) return;
                           // After the project is gone; each failure is passed over.
                           std::thread([made, primary, roots] {
                               LocalGitWorktreeService git;
                               auto root = git.repoRoot(primary);
                               // Without a repository to ask, no worktree can be removed, so all
                               // of them stay on disk.
                               if (!root) return;
                               for (const auto& w : made) (void)git.remove(*root, w.path, false, roots);
                               (void)git.prune(*root);
                           }).detach();
                       });
}

// Removes the project without asking; confirmRemoveProject asks first. The tabs of its tasks and
// its dashboard in this window are closed before the record goes, and other windows catch up
// through followStore. Nothing on disk is touched here.
void WindowProjects::removeProject(const UUID& projectID) {
    const auto* project = store().project(projectID);
    if (!project) return;
    std::vector<UUID> closing;
    for (const auto& task : project->tasks)
        if (auto tab = tabShowingTask(task.id)) {
            // Unlinked as in deleteTask, so that closing these tabs does not mark tasks closed in
            // a project about to disappear.
            tab->taskID.reset();
            tab->projectID.reset();
            closing.push_back(tab->id);
        }
    for (const auto& t : workspace_.tabs())
        if (t->tabKind == TabKind::projectHub && t->projectID == projectID) {
            closing.push_back(t->id);
            break;
        }
    for (const auto& id : closing) workspace_.closeTab(id);
    store().remove(projectID);
}

// ---- Commands

void WindowProjects::withProject(const std::string& title, std::function<void(const UUID&)> act) {
    // Finds the project a command is meant for, asking only if it must. The active tab's own
    // project comes first, then a local project holding the tab's folder, then the sole project if
    // there is just one; failing those, the user picks from a list. Depending on the path, act
    // runs before this returns, later, or not at all if the user cancels.
    const auto& projects = store().projects();
    if (projects.empty()) {
        // With no project there is nothing to act on, so the command itself is dropped. Even if
        // the user now creates a project, act is not called for it.
        std::weak_ptr<bool> weak = alive_;
        WindowSheets::ask(window_, "No projects yet", "A project starts from a folder on this computer.",
                           {"New Project…", "Cancel"}, std::nullopt, [this, weak](int answer, bool) {
                               if (!weak.expired() && answer == 0) createProjectFromPicker();
                           });
        return;
    }
    if (auto tab = workspace_.activeTab()) {
        if (tab->projectID && store().project(*tab->projectID)) return act(*tab->projectID);
        if (tab->rootURL)
            for (const auto& p : projects)
                if (!p.isRemote() && p.holdsFolder(tab->rootURL->string())) return act(p.id);
    }
    if (projects.size() == 1) return act(projects.front().id);
    std::vector<const OrvaneProject*> sorted;
    for (const auto& p : projects) sorted.push_back(&p);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->order < b->order; });
    // The two lists run in parallel: the sheet answers with a position in names, and the same
    // position in ids gives the project. Names alone would not do, since two projects may share
    // one.
    std::vector<UUID> ids;
    std::vector<std::string> names;
    for (auto* p : sorted) {
        ids.push_back(p->id);
        names.push_back(p->name);
    }
    std::weak_ptr<bool> weak = alive_;
    WindowSheets::choose(window_, title, "Project", names, "Choose", [weak, act, ids](std::size_t i) {
        // The check guards act as well: the functions handleCommand passes in hold a bare pointer
        // to this object and make no check of their own.
        if (!weak.expired()) act(ids[i]);
    });
}

// Turns a menu command's name into an action. The commands that concern one project go through
// withProject to find it, and a name not listed here does nothing.
void WindowProjects::handleCommand(const std::string& command) {
    if (command == "new-project") return createProjectFromPicker();
    if (command == "new-task")
        return withProject("New Task in Which Project?", [this](const UUID& id) { presentNewTaskSheet(id); });
    if (command == "dashboard")
        return withProject("Open Which Project?", [this](const UUID& id) { openProjectHub(id); });
    if (command == "settings")
        return withProject("Settings of Which Project?", [this](const UUID& id) { presentSettings(id); });
    if (command == "worktrees") return presentWorktrees();
    if (command == "remove-project")
        return withProject("Remove Which Project?", [this](const UUID& id) { confirmRemoveProject(id); });
}

// ---- Worktrees

std::expected<WorktreeContext, std::string> WindowProjects::worktreeContext(const TabRef& tab) const {
    // Works out which folder, and which host if any, the worktree actions should start from. The
    // order of the cases matters: a dashboard is not a terminal tab and must be accepted before
    // other kinds are refused, and an SSH tab must be caught before its panes are read as local
    // folders.
    if (!tab) return std::unexpected("Worktrees belong to terminal tabs.");
    WorktreeContext context;
    const OrvaneProject* project = tab->projectID ? store().project(*tab->projectID) : nullptr;
    if (tab->tabKind == TabKind::projectHub && project && !project->isRemote()) {
        // A project's dashboard stands for the project's own folder.
        context.directory = project->primaryPath;
    } else if (tab->tabKind != TabKind::project) {
        return std::unexpected("Worktrees belong to terminal tabs.");
    } else if (tab->sshConnection) {
        // On a host, WorktreeHub goes through the tab's remote agent.
        if (auto onHost = SSHTabWorktrees::fillContext(*tab, context); !onHost) return std::unexpected(onHost.error());
    } else if (auto pane = tab->focusedSession(); pane && pane->workingDirectory && !pane->workingDirectory->empty()) {
        // The focused pane's present folder wins over the one the tab was opened with. A tab
        // opened at /src/app whose shell has moved to /src/lib gives the worktrees of /src/lib.
        context.directory = *pane->workingDirectory;
    } else if (tab->rootURL && !tab->rootURL->empty()) {
        context.directory = tab->rootURL->string();
    } else {
        return std::unexpected("This tab has no folder.");
    }
    // Copied rather than pointed to, since the context is carried into worker threads and late
    // callbacks, when the store's record may have changed.
    if (project) context.project = *project;
    WorktreeHub::takeTabPlace(*tab, context);
    return context;
}

void WindowProjects::presentWorktrees() {
    auto context = worktreeContext(workspace_.activeTab());
    if (!context) return showError("No worktrees here", context.error());
    std::weak_ptr<bool> weak = alive_;
    // The sheet gets a function instead of a list, so each call sees the tabs open at that time,
    // including those the sheet itself has just opened.
    auto openTabs = [this, weak] {
        std::vector<WorktreeTabFolders> out;
        if (weak.expired()) return out;
        for (const auto& t : workspace_.tabs()) {
            if (t->tabKind == TabKind::project) out.push_back(WorktreeHub::tabFolders(*t));
        }
        return out;
    };
    // The context is fixed when the sheet opens. Choosing a worktree later still refers to the tab
    // the sheet was opened from, even if another tab has become active.
    auto ctx = *context;
    presentWorktreeSheet(
        &window_, ctx,
        [this, weak, ctx](const std::string& path, const std::string& branch, WorktreeOpenMode mode) {
            if (!weak.expired()) openWorktree(path, branch, mode, ctx);
        },
        openTabs);
}

// Opens a worktree in the way the mode asks for. For the terminal and tmux modes the returned tab
// is new and already placed; for mulvo it is the existing tab that will receive a split; for
// mulvoCore it is null even when all goes well, because the tab is made later. Null must therefore
// not be read as failure.
WindowProjects::TabRef WindowProjects::openWorktree(const std::string& path, const std::string& branch,
                                                    WorktreeOpenMode mode, const WorktreeContext& context) {
    std::weak_ptr<bool> weak = alive_;
    switch (mode) {
    case WorktreeOpenMode::mulvo: return openWorktreeInMulvo(path, context);
    case WorktreeOpenMode::mulvoCore: {
        // The core starts the terminal; the tab that shows it is made once it answers.
        MulvoCoreWorktrees::run(path, {{"orvane.worktree", path}}, context.coreMachine,
                                [this, weak, path, branch, context](std::expected<std::string, std::string> address) {
                                    if (weak.expired()) return;
                                    if (!address)
                                        return showError(kWorktreeErrorTitle,
                                                         "mulvo-core did not start a terminal in the worktree: " +
                                                             address.error());
                                    auto attach = MulvoCoreWorktrees::attachCommand(*address);
                                    auto tab = worktreeTab(path, branch, context);
                                    if (!tab || !attach) return;
                                    if (auto pane = tab->terminal()) {
                                        // The attach command is quoted as one word, so that
                                        // /bin/sh -c receives the whole of it as its script and
                                        // not just the first part.
                                        pane->launchCommand = "/bin/sh -c " + GhosttySession::shellQuotedPaths({*attach});
                                        pane->coreTerminalAddress = *address;
                                    }
                                    placeWorktreeTab(tab, path, branch, context);
                                });
        return nullptr;
    }
    case WorktreeOpenMode::tmux: {
        auto tab = worktreeTab(path, branch, context);
        if (!tab) return nullptr;
        if (auto pane = tab->terminal()) {
            // One session per worktree folder: opening it again attaches to the same one.
            auto session = OrvaneSlug::make(fs::path(WorktreeHub::standardised(path)).filename().string());
            if (session.empty()) session = "worktree";
            pane->pendingCommand = "tmux new-session -A -s " + GhosttySession::shellQuotedPaths({session, "-c", path});
            pane->tmuxSessionName = session;
            if (auto* g = dynamic_cast<GhosttySession*>(pane.get())) g->setTmuxSessionName(session);
        }
        return placeWorktreeTab(tab, path, branch, context);
    }
    case WorktreeOpenMode::terminal: break;
    }
    auto tab = worktreeTab(path, branch, context);
    return tab ? placeWorktreeTab(tab, path, branch, context) : nullptr;
}

// Makes the tab but does not show it. This lets openWorktree put its commands on the session first
// and pass the tab to placeWorktreeTab afterwards, which links and inserts it.
WindowProjects::TabRef WindowProjects::worktreeTab(const std::string& path, const std::string& branch,
                                                   const WorktreeContext& context) {
    // A worktree tab that joins a local project keeps its per-project state in the project's
    // main folder.
    auto source = context.sourceTabID ? workspace_.tab(*context.sourceTabID) : nullptr;
    const OrvaneProject* project = source && source->projectID ? store().project(*source->projectID) : nullptr;
    std::optional<fs::path> stateRoot;
    // The project's main folder needs no separate state folder, since it already is the place
    // where the state belongs.
    if (project && !project->isRemote() && !WorktreeHub::same(path, project->primaryPath))
        stateRoot = fs::path(project->primaryPath);
    auto tab = context.ssh ? ProjectTab::makeSSH(SSHTabWorktrees::connectionFor(*context.ssh, path), branch)
                           : ProjectTab::makeProject(path, branch, false, false, stateRoot);
    if (!tab) return nullptr;
    tab->name = branch;
    tab->hasCustomName = true;
    return tab;
}

WindowProjects::TabRef WindowProjects::placeWorktreeTab(const TabRef& tab, const std::string& path,
                                                        const std::string& branch, const WorktreeContext& context) {
    auto source = context.sourceTabID ? workspace_.tab(*context.sourceTabID) : nullptr;
    const OrvaneProject* project = nullptr;
    if (source && source->projectID) project = store().project(*source->projectID);
    // From here on a non-null project means a local one the tab can join. Beside a tab of a remote
    // project, the new tab stays loose and can still take the context's group.
    if (project && project->isRemote()) project = nullptr;
    // A closed space's tabs go where new tabs go.
    if (context.spaceID && OrvaneSpaceStore::shared().contains(*context.spaceID)) tab->spaceID = context.spaceID;
    if (!project && context.groupID) tab->setGroupID(context.groupID);
    // Beside the source tab's family of worktree tabs; a task goes among its project's tabs.
    std::optional<std::size_t> slot;
    if (source) slot = WorktreeFamilies::insertionIndex(workspace_.tabs(), source);
    // The family's slot is replaced only when the tab really became a task. If joinProject returns
    // false, the tab stays loose and goes beside its source, or, without a source, wherever insert
    // puts a tab given no slot.
    if (project && joinProject(tab, *project, path, branch)) slot = taskInsertionSlot(project->id);
    workspace_.insert(tab, true, slot);
    workspace_.save();
    return tab;
}

// Makes the tab a new terminal task of a local project and binds the two. On false the tab is left
// as it was, so callers may go on treating it as loose. Inserting and saving are the caller's
// part: placeWorktreeTab does both, while applyWorktreeProject works on tabs already in the window
// and saves once at the end.
bool WindowProjects::joinProject(const TabRef& tab, const OrvaneProject& project, const std::string& path,
                                 const std::string& branch) {
    if (project.isRemote() || tab->sshConnection) return false;
    bool isPrimary = WorktreeHub::same(path, project.primaryPath);
    TaskWorkspace place = TaskWorkspace::projectPath();
    if (!isPrimary) {
        auto roots = WorktreeHub::managedRoots(project.primaryPath, &project);
        // A worktree under one of the project's managed roots counts as made by Orvane, whoever
        // opened it now. One the user keeps elsewhere does not.
        bool made = WorktreeHub::owner(path, roots).has_value();
        place = TaskWorkspace::ofWorktree(TaskWorktree{path, branch, made});
    }
    auto task = store().addTask(project.id, tab->name, TaskKind::terminal, place, std::string("shell"));
    if (!task) return false;
    tab->projectID = project.id;
    tab->taskID = task->id;
    tab->setGroupID(std::nullopt);
    if (auto c = Color::fromHex(project.colorHex)) tab->accentColor = *c;
    // Comes after the ids are set and, for a new tab, before placeWorktreeTab inserts it, for the
    // same reason as in openTask.
    store().markTaskOpened(task->id, project.id, tab->id, workspace_.windowID, false);
    return true;
}

// Opens the worktree as a split in an existing tab, in steps that each wait for the one before:
// find the repository's root, list the running sessions, choose one, open the worktree in it, then
// split and attach. The tab is returned at once, before any of this is done, so a later failure
// shows only as a message.
WindowProjects::TabRef WindowProjects::openWorktreeInMulvo(const std::string& path, const WorktreeContext& context) {
    auto tab = context.sourceTabID ? workspace_.tab(*context.sourceTabID) : nullptr;
    if (!tab) tab = workspace_.activeTab();
    if (!tab) return nullptr;
    std::weak_ptr<bool> weak = alive_;
    // Held weakly, so waiting for git or mulvo does not keep a closed tab alive. Each step checks
    // it again, and closing the tab ends the request without a message.
    std::weak_ptr<ProjectTab> weakTab = tab;
    auto directory = context.directory;
    // The repository's root is asked of git off the main thread; its folder stands in for it.
    std::thread([this, weak, weakTab, directory, path] {
        LocalGitWorktreeService service;
        auto root = service.repoRoot(directory);
        // When the folder is itself a linked worktree, the error carries the path to ask about
        // instead, so the question is put a second time with that. If this fails too, the folder
        // itself is used.
        if (!root && root.error().kind == GitWorktreeError::Kind::pathIsLinkedWorktree)
            root = service.repoRoot(root.error().subject);
        std::string repoRoot = root ? *root : directory;
        MainQueue::async([this, weak, weakTab, repoRoot, path] {
            if (weak.expired() || weakTab.expired()) return;
            MulvoWorktrees::runningSessions([this, weak, weakTab, repoRoot,
                                             path](std::expected<std::vector<std::string>, std::string> sessions) {
                if (weak.expired() || weakTab.expired()) return;
                if (!sessions) return showError("mulvo could not list its sessions", sessions.error());
                if (sessions->empty())
                    return showError("No mulvo session is running",
                                     "Open a mulvo session first; Orvane does not start sessions on its own.");
                auto open = [this, weak, weakTab, repoRoot, path](const std::string& session) {
                    MulvoWorktrees::openWorktree(
                        session, repoRoot, path,
                        [this, weak, weakTab, session, path](std::expected<std::string, std::string> terminal) {
                            auto tab = weakTab.lock();
                            if (weak.expired() || !tab) return;
                            if (!terminal) return showError("mulvo did not open the worktree", terminal.error());
                            auto attach = MulvoWorktrees::attachCommand(session, *terminal);
                            if (!attach) return;
                            // The split starts its shell at once, so the attach is typed into it
                            // as a pending command is; exec leaves no shell behind it.
                            auto leaf = tab->splitFocused(SplitDirection::horizontal);
                            // splitFocused gives only the new leaf's id, so its session is fetched
                            // from the split tree. If the split was refused, there is no pane to
                            // attach and the request ends here.
                            auto data = leaf && tab->splitRoot ? tab->splitRoot->findLeaf(*leaf) : std::nullopt;
                            auto pane = data ? data->content.sessionPtr() : nullptr;
                            if (!pane) return;
                            pane->workingDirectory = path;
                            pane->tmuxSessionName.reset();
                            pane->mulvoSessionName = session;
                            pane->mulvoTerminalID = *terminal;
                            // Closing the pane within the half second drops the command, because
                            // only a weak pointer waits for the timer. The delay gives the new
                            // shell time to start before the line is typed into it.
                            std::weak_ptr<GhosttySession> typed = std::dynamic_pointer_cast<GhosttySession>(pane);
                            MainQueue::after(0.5, [typed, line = *attach] {
                                if (auto g = typed.lock()) g->sendShellCommand(line);
                            });
                        });
                };
                // With one session there is nothing to choose, so the question is skipped.
                if (sessions->size() == 1) return open(sessions->front());
                WindowSheets::choose(window_, "Open the worktree in which mulvo session?", "Session", *sessions,
                                     "Open", [open, names = *sessions](std::size_t i) {
                                         if (i < names.size()) open(names[i]);
                                     });
            });
        });
    }).detach();
    return tab;
}

// Opens a tab for each worktree of the tab's repository that has none yet. A mode the context does
// not offer becomes a plain terminal, even if the caller named it, so the request as a whole still
// goes through.
void WindowProjects::openAllWorktrees(const TabRef& tab, std::optional<WorktreeOpenMode> mode) {
    auto context = worktreeContext(tab);
    if (!context) return showError(kWorktreeErrorTitle, context.error());
    auto m = mode.value_or(context->defaultMode);
    auto modes = context->modes();
    if (std::find(modes.begin(), modes.end(), m) == modes.end()) m = WorktreeOpenMode::terminal;
    std::weak_ptr<bool> weak = alive_;
    std::thread([this, weak, ctx = *context, m] {
        auto listing = WorktreeHub::load(ctx);
        MainQueue::async([this, weak, ctx, m, listing = std::move(listing)] {
            if (weak.expired()) return;
            if (!listing) return showError(kWorktreeErrorTitle, listing.error().description());
            std::vector<std::string> paths;
            // Holds every path, including the main checkout and bare entries that the loop below
            // skips, because tabsShowing needs the full set to tell which worktree a folder
            // belongs to.
            for (const auto& r : listing->rows) paths.push_back(r.info.path);
            for (const auto& row : listing->rows) {
                if (row.isMain || row.info.isBare) continue;
                // The tab list is read afresh for each row: an opened one counts for the next.
                auto host = ctx.ssh ? std::optional(ctx.ssh->host) : std::nullopt;
                if (!tabsShowing(row.info.path, paths, host).empty()) continue;
                openWorktree(row.info.path, WorktreeFamilies::branchLabel(row.info), m, ctx);
            }
        });
    }).detach();
}

// Finds the tabs with at least one folder inside the given worktree. owner is given all the paths,
// not just this one, so that a folder is credited to a single worktree and a tab is not counted
// for another whose path happens to contain it.
std::vector<WindowProjects::TabRef> WindowProjects::tabsShowing(const std::string& path,
                                                                const std::vector<std::string>& allPaths,
                                                                const std::optional<std::string>& host) const {
    std::vector<TabRef> out;
    auto target = WorktreeHub::standardised(path);
    for (const auto& t : workspace_.tabs()) {
        if (t->tabKind != TabKind::project) continue;
        auto seen = WorktreeHub::tabFolders(*t);
        // The same path on two machines is two different folders. Local tabs have no host, so an
        // empty host matches only them, and a named host only the tabs connected to it.
        if (seen.host != host) continue;
        auto& folders = seen.folders;
        if (std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
                auto o = WorktreeHub::owner(f, allPaths);
                return o && *o == target;
            }))
            out.push_back(t);
    }
    return out;
}

// Starts turning the loose worktree tabs of one repository into a project. It gathers the tabs,
// loads the worktrees on a thread, then planWorktreeProject works out the result and asks, and
// applyWorktreeProject carries it out. Nothing changes before the user agrees.
void WindowProjects::makeProjectOfWorktreeFamily(const TabRef& tab) {
    auto own = tab ? WorktreeFamilies::family(*tab) : std::nullopt;
    if (!own) return showError(kWorktreeErrorTitle, "This tab is in no git checkout.");
    auto context = worktreeContext(tab);
    if (!context) return showError(kWorktreeErrorTitle, context.error());
    // Read on the main thread as plain copies of id, name and folder, since the tabs themselves
    // must not be touched from the worker. They may be out of date by the time it finishes, which
    // is why applyWorktreeProject checks each tab again.
    std::vector<WorktreeProjectPlan::Candidate> candidates;
    for (const auto& t : workspace_.tabs())
        if (WindowWorkspace::isWorktreeFamilyMember(*t, own->common))
            candidates.push_back({t->id, t->name, *WorktreeFamilies::worktreeFolder(*t)});
    std::weak_ptr<bool> weak = alive_;
    std::thread([this, weak, ctx = *context, candidates, tabID = tab->id] {
        auto listing = WorktreeHub::load(ctx);
        MainQueue::async([this, weak, candidates, tabID, listing = std::move(listing)] {
            if (weak.expired()) return;
            if (!listing) return showError(kWorktreeErrorTitle, listing.error().description());
            planWorktreeProject(*listing, candidates, tabID);
        });
    }).detach();
}

void WindowProjects::planWorktreeProject(const WorktreeListing& listing,
                                         const std::vector<WorktreeProjectPlan::Candidate>& candidates,
                                         const UUID& selectedID) {
    std::vector<WorktreeProjectPlan::Checkout> checkouts;
    // The repository's root stands in until a row marked as main is found; the first such row
    // wins. This path decides which project is meant, both here and in applyWorktreeProject.
    std::string mainPath = listing.repoRoot;
    bool sawMain = false;
    for (const auto& r : listing.rows) {
        checkouts.push_back({r.info.path, r.isMain, WorktreeFamilies::branchLabel(r.info), r.isManaged});
        if (r.isMain && !sawMain) mainPath = r.info.path, sawMain = true;
    }
    auto members = WorktreeProjectPlan::members(candidates, checkouts);
    // A tab that cannot be matched to a checkout stops the whole plan with a message, so the user
    // does not end up with only part of the family in the project.
    if (!members) return showError(kWorktreeErrorTitle, WorktreeProjectPlan::unplacedMessage(members.error()));
    if (members->empty()) return;
    const OrvaneProject* existing = nullptr;
    for (const auto& p : store().projects())
        if (WorktreeHub::same(p.primaryPath, mainPath)) {
            existing = &p;
            break;
        }
    auto& spaces = OrvaneSpaceStore::shared();
    auto selected = workspace_.tab(selectedID);
    // An existing project keeps its space, or falls to the default one if that space no longer
    // exists. A new project takes the space of the tab the command was given on.
    UUID spaceID = existing ? (spaces.space(existing->spaceID) ? *existing->spaceID : spaces.defaultSpace().id)
                            : spaces.spaceID(selected ? selected->projectID : std::nullopt,
                                             selected ? selected->spaceID : std::nullopt);
    int moving = 0;
    for (const auto& m : *members)
        if (auto t = workspace_.tab(m.id); !t || t->spaceID != spaceID) ++moving;
    std::string name = existing ? existing->name : fs::path(mainPath).filename().string();
    // Three tabs for a new project read "3 tabs become tasks of a new project “app” at /src/app,
    // one per checkout." If two of them are in another space, "2 tabs move to the project's
    // space." follows.
    std::string text = std::to_string(members->size()) + (members->size() == 1 ? " tab becomes a task" : " tabs become tasks") +
                       " of " + (existing ? "the project “" + name + "”" : "a new project “" + name + "” at " + mainPath) +
                       ", one per checkout.";
    if (moving > 0)
        text += " " + std::to_string(moving) + (moving == 1 ? " tab moves" : " tabs move") + " to the project's space.";
    std::weak_ptr<bool> weak = alive_;
    WindowSheets::confirm(window_, "Make a project of these worktrees?", text, existing ? "Add Tasks" : "Make Project",
                          [this, weak, members = *members, mainPath, name, spaceID] {
                              if (!weak.expired()) applyWorktreeProject(members, mainPath, name, spaceID);
                          });
}

void WindowProjects::applyWorktreeProject(const std::vector<WorktreeProjectPlan::Member>& members,
                                          const std::string& mainPath, const std::string& name, const UUID& spaceID) {
    // Every member's tab must still be a loose terminal tab on this computer, or nothing changes.
    for (const auto& m : members) {
        auto t = workspace_.tab(m.id);
        if (!t || t->taskID || t->tabKind != TabKind::project || t->sshConnection)
            return showError(kWorktreeErrorTitle, "Nothing was changed: a tab of these worktrees was closed or "
                                                  "changed meanwhile.");
    }
    const OrvaneProject* project = nullptr;
    for (const auto& p : store().projects())
        if (WorktreeHub::same(p.primaryPath, mainPath)) project = &p;
    // A project made for this folder while the question was open is used rather than doubled.
    UUID projectID = project ? project->id : store().createProject(name, mainPath, std::nullopt, spaceID).id;
    project = store().project(projectID);
    if (!project) return;
    // joinProject adds to the store while still reading the project it was given, and it is called
    // once per member. The copy stays valid however the store rearranges its records meanwhile.
    OrvaneProject copy = *project;
    for (const auto& m : members) {
        auto t = workspace_.tab(m.id);
        t->spaceID = spaceID;
        // A checkout without a branch, such as one with a detached head, takes the tab's name as
        // its label.
        std::string branch = m.branch.value_or(t->name);
        joinProject(t, copy, m.checkout, branch);
    }
    workspace_.save();
}

void WindowProjects::showError(const std::string& title, const std::string& text) {
    WindowSheets::message(window_, title, text);
}

} // namespace orvane
