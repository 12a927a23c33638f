/*
 * Answers the task calls of the local socket. An action is looked up in a fixed table and its body
 * queued on the main thread, where store and windows are used. A body first resolves loose
 * parameters to a project or task, then acts through a window's provider or the store, and replies
 * with the state it finds afterwards. resolveTask sends its own error reply, so a body that gets
 * nothing back simply returns. Creating a task on an existing worktree takes a detour through a
 * git thread before the reply.
 */
#include "projects/TaskHandler.h"

#include "agents/AgentCatalog.h"
#include "foundation/OrvaneConfigFile.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "projects/NewTaskRequest.h"
#include "projects/OrvaneProjectStore.h"
#include "projects/ProjectHandler.h"
#include "projects/worktrees/LocalGitWorktreeService.h"

#include <algorithm>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace orvane {

namespace {

using Connection = IPCConnectionRef;
using RequestID = std::optional<std::int64_t>;

void fail(const Connection& c, RequestID id, std::int64_t code, std::string message) {
    c->send(IPCResponse::failure(id, code, std::move(message)));
}

// A value of another type counts as absent: a title of 5 leads to the "Missing" reply instead of
// an exception from get.
std::optional<std::string> text(const JSONValue& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Parameters as the project resolver reads them: "project" over "name", "project_id" over "id".
JSONValue projectParams(JSONValue params, bool dropID) {
    // In calls about a task "id" names the task, so it is dropped before the project is resolved.
    // This has to happen before "project_id" is copied into "id", or the copy would be erased as
    // well.
    if (dropID) params.erase("id");
    if (params.contains("project")) params["name"] = params["project"];
    if (params.contains("project_id")) params["id"] = params["project_id"];
    return params;
}

std::shared_ptr<OrvaneAppStateProvider> providerFor(const UUID& windowID) {
    for (auto& p : OrvaneIPCServer::shared().allProviders())
        if (p && p->ipcWindowID() == windowID) return p;
    return nullptr;
}

// Holds ids rather than pointers, because the action that follows may change or delete the record;
// later steps look it up again.
struct Found {
    UUID taskID;
    UUID projectID;
};

std::optional<Found> resolveTask(const JSONValue& params, RequestID id, const Connection& c) {
    auto& store = OrvaneProjectStore::shared();
    auto idText = text(params, "id");
    // An id that parses as a UUID is final: if no project holds it, the call fails even when a
    // title is given too. An id that does not parse is passed over, so "abc" with a title is
    // resolved by the title, and "abc" alone is reported as missing.
    if (idText)
        if (auto uuid = UUID::parse(*idText)) {
            if (auto* p = store.projectContainingTask(*uuid)) return Found{*uuid, p->id};
            fail(c, id, IPCErrorCode::notFound, "No task with id " + *idText);
            return std::nullopt;
        }
    auto title = text(params, "title");
    if (!title) {
        fail(c, id, IPCErrorCode::invalidParams, "Missing 'id' or 'title'");
        return std::nullopt;
    }
    auto copy = projectParams(params, true);
    std::vector<const OrvaneProject*> scope;
    if (copy.contains("name") || copy.contains("id")) {
        auto* p = ProjectHandler::resolveProject(copy, id, c);
        if (!p) return std::nullopt;
        scope.push_back(p);
    } else {
        for (const auto& p : store.projects()) scope.push_back(&p);
    }
    // Titles must match exactly, including case. Nothing is picked among equals: two tasks called
    // "Fix login" in scope give the ambiguous error, and naming a project narrows the scope.
    std::vector<Found> matches;
    for (auto* p : scope)
        for (const auto& t : p->tasks)
            if (t.title == *title) matches.push_back({t.id, p->id});
    if (matches.size() == 1) return matches[0];
    if (matches.empty()) fail(c, id, IPCErrorCode::notFound, "No task titled " + *title);
    else
        fail(c, id, IPCErrorCode::ambiguous,
             std::to_string(matches.size()) + " tasks are titled " + *title + ". Use --id.");
    return std::nullopt;
}

// Reads the record afresh, so the reply shows the task as the action left it, or not found if the
// action removed it.
void answerTask(const Connection& c, RequestID id, const Found& f) {
    auto* p = OrvaneProjectStore::shared().project(f.projectID);
    auto* t = p ? p->task(f.taskID) : nullptr;
    if (!t) return fail(c, id, IPCErrorCode::notFound, "No task with id " + f.taskID.uuidString());
    c->send(IPCResponse::success(id, TaskHandler::payload(*t, *p)));
}

void list(const JSONValue& params, RequestID id, const Connection& c) {
    auto& store = OrvaneProjectStore::shared();
    std::vector<const OrvaneProject*> projects;
    // Here "id" names a project, not a task. Without any of these keys the list covers all
    // projects.
    if (params.contains("id") || params.contains("name") || params.contains("project")) {
        JSONValue copy = params;
        if (copy.contains("project")) copy["name"] = copy["project"];
        auto* p = ProjectHandler::resolveProject(copy, id, c);
        if (!p) return;
        projects.push_back(p);
    } else {
        for (const auto& p : store.projects()) projects.push_back(&p);
        // Sorts pointers, so the store's own sequence is untouched; being stable, it keeps that
        // sequence for projects of equal order.
        std::stable_sort(projects.begin(), projects.end(), [](auto* a, auto* b) { return a->order < b->order; });
    }
    // Only a JSON true counts. The string "true" or the number 1 still leaves archived tasks out.
    auto allIt = params.find("all");
    bool all = allIt != params.end() && allIt->is_boolean() && allIt->get<bool>();
    auto now = nowSeconds();
    JSONValue out = JSONValue::array();
    for (auto* p : projects) {
        std::vector<const OrvaneTask*> tasks;
        for (const auto& t : p->tasks) tasks.push_back(&t);
        std::stable_sort(tasks.begin(), tasks.end(), [](auto* a, auto* b) { return a->order < b->order; });
        for (auto* t : tasks)
            if (all || !t->isArchived(p->archiveDays(), now)) out.push_back(TaskHandler::payload(*t, *p));
    }
    c->send(IPCResponse::success(id, out));
}

// The ids serve both as the check and, in this sequence, as the list in the refusal, so "shell" is
// named first.
std::vector<std::string> launchableAgents() {
    std::vector<std::string> ids = {"shell"};
    for (const auto& a : AgentCatalog::all()) ids.push_back(a.id);
    return ids;
}

// Runs on the main thread, either straight from create or queued after the worktree check. The
// params come along because they decide which window's provider makes the task.
void finishCreate(NewTaskRequest request, UUID projectID, JSONValue params, RequestID id, const Connection& c) {
    auto provider = OrvaneIPCServer::shared().providerForRequest(params);
    if (!provider) return fail(c, id, IPCErrorCode::internalError, "App state not available");
    auto taskID = provider->createTaskHandler(request, projectID);
    auto* p = OrvaneProjectStore::shared().project(projectID);
    // An id alone is not enough: the reply is built from the stored record, so a task that is not
    // in the store counts as not created.
    if (!taskID || !p || !p->task(*taskID)) return fail(c, id, IPCErrorCode::internalError, "Could not create the task");
    c->send(IPCResponse::success(id, TaskHandler::payload(*p->task(*taskID), *p)));
}

void create(const JSONValue& params, RequestID id, const Connection& c) {
    // The "id" is kept, because a task that does not exist yet has none and the key can only mean
    // the project.
    auto* project = ProjectHandler::resolveProject(projectParams(params, false), id, c);
    if (!project) return;
    NewTaskRequest request;
    request.title = text(params, "title").value_or("");
    if (request.title.empty()) return fail(c, id, IPCErrorCode::invalidParams, "Missing 'title'");
    std::string kind = text(params, "kind").value_or("terminal");
    auto k = taskKindFromRaw(kind);
    if (!k)
        return fail(c, id, IPCErrorCode::invalidParams,
                    "Unknown kind '" + kind + "'. Use terminal, canvas or browser.");
    request.kind = *k;
    if (*k == TaskKind::terminal) {
        // Only terminal tasks look at "agent"; for a canvas or browser task the parameter is
        // ignored. Left out, it means the plain shell, which needs no permission below.
        std::string agent = text(params, "agent").value_or("shell");
        auto known = launchableAgents();
        if (std::find(known.begin(), known.end(), agent) == known.end()) {
            std::string joined;
            for (const auto& a : known) joined += (joined.empty() ? "" : ", ") + a;
            return fail(c, id, IPCErrorCode::invalidParams, "Unknown agent '" + agent + "'. Available: " + joined + ".");
        }
        // The refusal does not say how to lift the limit: the agent asking must not lift it itself.
        if (agent != "shell" && !OrvaneConfigFile::shared().boolValue("orvane.agentTools.allowAgentSpawn"))
            return fail(c, id, IPCErrorCode::notAllowed, "Starting another agent is turned off in Settings.");
        request.agentID = agent;
    }
    auto branch = text(params, "branch");
    auto worktree = text(params, "worktree");
    // A non-empty branch asks for a new worktree and wins over "worktree" when both are given.
    if (branch && !branch->empty()) {
        std::string prefix = project->branchPrefixOverride.value_or("orvane/");
        // The prefix is added only once: with the default, "login" becomes "orvane/login" and
        // "orvane/login" stays as it is. The check below then judges the full name, including a
        // prefix set by the project.
        std::string full = branch->starts_with(prefix) ? *branch : prefix + *branch;
        if (!GitWorktreeSupport::looksLikeValidBranchName(full))
            return fail(c, id, IPCErrorCode::invalidParams, full + " is not a valid branch name");
        request.newWorktree = NewTaskRequest::NewWorktree{full, text(params, "base")};
    } else if (worktree && !worktree->empty()) {
        std::string path = ProjectHandler::expandedPath(*worktree);
        // A relative path is taken from this process's current directory. The cleanup is purely
        // textual, so "../c" seen from "/a/b" becomes "/a/c"; symlinks are resolved later, in the
        // comparison.
        if (!fs::path(path).is_absolute()) path = (fs::current_path() / path).lexically_normal().string();
        request.existingWorktree = NewTaskRequest::ExistingWorktree{path, branch.value_or("")};
    }
    if (auto it = params.find("path_index"); it != params.end() && it->is_number_integer())
        request.pathIndex = it->get<int>();
    if (!request.existingWorktree) return finishCreate(request, project->id, params, id, c);
    // Only a worktree of this project's own repository; git runs off the main thread.
    UUID projectID = project->id;
    std::string primary = project->primaryPath;
    bool remote = project->isRemote();
    // Captures plain copies only. Using the project pointer in here would read the store's record
    // from another thread.
    std::thread([=] {
        LocalGitWorktreeService git;
        // Stays false for a project on a host, for a primary path without a repository and for a
        // failed listing, so all of these end in the same refusal.
        bool belongs = false;
        if (!remote)
            if (auto root = git.repoRoot(primary))
                if (auto all = git.list(*root)) {
                    std::error_code ec;
                    // Both sides are resolved the same way, so a path given through a symlink
                    // still equals the one git lists. Bare entries are skipped because they have
                    // no checked-out files for a task to work in.
                    auto want = fs::weakly_canonical(request.existingWorktree->path, ec);
                    for (const auto& w : *all)
                        if (!w.isBare && fs::weakly_canonical(w.path, ec) == want) belongs = true;
                }
        MainQueue::async([=] {
            if (!belongs)
                return fail(c, id, IPCErrorCode::invalidParams,
                            request.existingWorktree->path + " is not a worktree of this project's repository");
            finishCreate(request, projectID, params, id, c);
        });
    }).detach();
}

void openTask(const JSONValue& params, RequestID id, const Connection& c) {
    auto found = resolveTask(params, id, c);
    if (!found) return;
    auto provider = OrvaneIPCServer::shared().providerForRequest(params);
    if (!provider) return fail(c, id, IPCErrorCode::internalError, "App state not available");
    provider->openTaskHandler(found->projectID, found->taskID);
    answerTask(c, id, *found);
}

void closeTask(const JSONValue& params, RequestID id, const Connection& c) {
    auto found = resolveTask(params, id, c);
    if (!found) return;
    auto& store = OrvaneProjectStore::shared();
    bool closedByWindow = false;
    if (auto it = store.liveBindings().find(found->taskID); it != store.liveBindings().end())
        if (auto provider = providerFor(it->second.windowID)) closedByWindow = provider->closeTabHandler(it->second.tabID);
    // Covers a task without an open tab, a window that is gone or refused, and a window that
    // reported success while the store still holds the binding. In each case the reply must not
    // show the task as live.
    if (!closedByWindow || store.isTaskLive(found->taskID)) store.markTaskClosed(found->taskID, found->projectID, nowSeconds());
    answerTask(c, id, *found);
}

// The window that shows a task's tab; a binding into a window that is gone is dropped.
std::shared_ptr<OrvaneAppStateProvider> tabOwner(const UUID& taskID, std::optional<UUID>& tabID) {
    auto& store = OrvaneProjectStore::shared();
    auto it = store.liveBindings().find(taskID);
    if (it == store.liveBindings().end()) return nullptr;
    // Set as soon as a binding exists, even if its window is not found. Callers can thus tell a
    // task that is not open (no tab, no owner) from one whose window is missing (tab, but no
    // owner).
    tabID = it->second.tabID;
    return providerFor(it->second.windowID);
}

void renameTask(const JSONValue& params, RequestID id, const Connection& c) {
    auto found = resolveTask(params, id, c);
    if (!found) return;
    auto title = text(params, "new_title");
    if (!title || title->empty()) return fail(c, id, IPCErrorCode::invalidParams, "Missing 'new_title'");
    std::optional<UUID> tab;
    auto owner = tabOwner(found->taskID, tab);
    // Checked before anything is written, so a refused rename leaves the stored title and the
    // tab's title as they were.
    if (tab && !owner)
        return fail(c, id, IPCErrorCode::internalError, "The task's tab is in a window that is not answering");
    OrvaneProjectStore::shared().renameTask(found->taskID, found->projectID, *title);
    if (owner) owner->renameTabHandler(*tab, *title);
    answerTask(c, id, *found);
}

void deleteTask(const JSONValue& params, RequestID id, const Connection& c) {
    auto found = resolveTask(params, id, c);
    if (!found) return;
    auto& store = OrvaneProjectStore::shared();
    // The handler's own result is not consulted; whether the record is still in the store decides
    // what happens next.
    if (auto provider = OrvaneIPCServer::shared().providerForRequest(params)) {
        provider->deleteTaskHandler(found->projectID, found->taskID);
    }
    // Whatever the window did, the record and its tab go, or the call fails.
    if (store.project(found->projectID) && store.project(found->projectID)->task(found->taskID)) {
        std::optional<UUID> tab;
        auto owner = tabOwner(found->taskID, tab);
        // A tab that stays open keeps its record, so no tab is left showing a deleted task.
        // Without a binding the record is deleted directly.
        if (tab && !(owner && owner->closeTabHandler(*tab)))
            return fail(c, id, IPCErrorCode::internalError, "The task's tab could not be closed");
        store.deleteTask(found->taskID, found->projectID);
    }
    c->send(IPCResponse::success(id, JSONValue{{"ok", true}}));
}

} // namespace

JSONValue TaskHandler::payload(const OrvaneTask& t, const OrvaneProject& p) {
    auto& store = OrvaneProjectStore::shared();
    JSONValue j = {{"id", t.id.uuidString()},
                   {"project_id", p.id.uuidString()},
                   {"project", p.name},
                   {"title", t.title},
                   {"kind", toRaw(t.kind)},
                   {"status", toRaw(t.status)},
                   {"live", store.isTaskLive(t.id)},
                   {"archived", t.isArchived(p.archiveDays(), nowSeconds())}};
    // Optional values are left out rather than sent as null, so a client tests for the key.
    if (t.agentID) j["agent"] = *t.agentID;
    if (t.workspace.worktree) {
        j["worktree"] = t.workspace.worktree->path;
        j["branch"] = t.workspace.worktree->branch;
        j["worktree_created_by_orvane"] = t.workspace.worktree->createdByOrvane;
    }
    if (t.worktreeMissing.value_or(false)) j["worktree_missing"] = true;
    if (t.canvasFilePath) j["file"] = *t.canvasFilePath;
    if (t.url) j["url"] = *t.url;
    // Both ids come from the live binding, so a task that is not open has neither.
    if (auto it = store.liveBindings().find(t.id); it != store.liveBindings().end()) {
        j["tab_id"] = it->second.tabID.uuidString();
        j["window_id"] = it->second.windowID.uuidString();
    }
    return j;
}

void TaskHandler::handle(const std::string& action, const JSONValue& params, RequestID id, const Connection& c) {
    using Body = void (*)(const JSONValue&, RequestID, const Connection&);
    static const std::map<std::string, Body> bodies = {{"list", &list},         {"create", &create},
                                                       {"open", &openTask},     {"close", &closeTask},
                                                       {"rename", &renameTask}, {"delete", &deleteTask}};
    auto it = bodies.find(action);
    // Answered at once on the calling thread; only known actions are queued.
    if (it == bodies.end()) return fail(c, id, IPCErrorCode::methodNotFound, "Method not found: task." + action);
    Body body = it->second;
    // Params and connection are captured by value, because the body runs after this call has
    // returned.
    MainQueue::async([=] { body(params, id, c); });
}

} // namespace orvane
