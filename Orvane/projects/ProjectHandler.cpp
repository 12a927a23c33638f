/*
 * Serves project requests from the local socket and answers over the connection they came in on. A
 * create for a local folder checks its arguments at once, runs git on a thread of its own and then
 * moves to the main queue; other known actions are queued there directly. The store is read and
 * changed in those main-queue blocks, and the pointers it hands out are used only within the block
 * that fetched them. After a create, update or path change the project is looked up again by id,
 * so the reply shows what the store holds by then.
 */
#include "projects/ProjectHandler.h"

#include "OrvaneStoragePaths.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "projects/OrvaneProjectStore.h"
#include "projects/ProjectFolderScan.h"
#include "projects/TaskHandler.h"
#include "projects/worktrees/LocalGitWorktreeService.h"
#include "ssh/SSHBookmarkStore.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace orvane {

namespace {

void fail(const IPCConnectionRef& c, std::optional<std::int64_t> id, std::int64_t code, std::string message) {
    c->send(IPCResponse::failure(id, code, std::move(message)));
}

// A missing key and a value of another type both give nothing, so a number under "name" counts as
// no name. An empty string is still returned as present, and callers test for it themselves.
std::optional<std::string> text(const JSONValue& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Takes an id rather than a project so that the lookup happens after the caller's changes. If the
// project is gone by then, the reply is a notFound error.
void answerPayload(const IPCConnectionRef& c, std::optional<std::int64_t> id, const UUID& projectID) {
    if (auto* p = OrvaneProjectStore::shared().project(projectID))
        c->send(IPCResponse::success(id, ProjectHandler::payload(*p)));
    else
        fail(c, id, IPCErrorCode::notFound, "No project with id " + projectID.uuidString());
}

// The store's new project in the requesting window's space, opened there when asked.
void addProject(const JSONValue& params, std::optional<std::int64_t> id, const IPCConnectionRef& c, bool open,
                const std::function<OrvaneProject(const std::optional<UUID>& space)>& make) {
    auto provider = OrvaneIPCServer::shared().providerForRequest(params);
    std::optional<UUID> space;
    // Without a provider the space stays unset: the project is still created and answered, only
    // not opened.
    if (provider) space = provider->activeSpaceIDHandler();
    auto project = make(space);
    if (open && provider) provider->openProjectHubHandler(project.id);
    answerPayload(c, id, project.id);
}

// A project on the host of one saved bookmark, named by the bookmark's name or host; the folder
// is the host's, taken as written.
void createRemote(const JSONValue& params, std::optional<std::int64_t> id, const IPCConnectionRef& c,
                  const std::string& ssh, std::string path, std::optional<std::string> name, bool open) {
    // Matches are collected instead of stopping at the first, because one text can fit several
    // bookmarks. Two bookmarks for the host "build" with different users both match "build", and
    // the request is refused rather than one of them picked.
    std::vector<SSHBookmark> found;
    for (const auto& b : SSHBookmarkStore::shared().bookmarks())
        if (b.name == ssh || b.host == ssh) found.push_back(b);
    if (found.empty()) return fail(c, id, IPCErrorCode::notFound, "No SSH bookmark named " + ssh);
    if (found.size() > 1)
        return fail(c, id, IPCErrorCode::notFound, std::to_string(found.size()) + " SSH bookmarks match " + ssh);
    const auto& b = found.front();
    // The folder comes from the request, else from the bookmark, else it is "~". The second test
    // is needed for a bookmark whose directory is set but empty, which value_or lets through.
    if (path.empty()) path = b.remoteDirectory.value_or("~");
    if (path.empty()) path = "~";
    ProjectRemoteRef remote{b.id, b.host, b.user, b.port ? std::optional<int>(static_cast<int>(*b.port)) : std::nullopt};
    // One project per folder of a host, as for local folders.
    for (auto& existing : OrvaneProjectStore::shared().projects())
        if (existing.remote && existing.remote->connectionKey() == remote.connectionKey() &&
            existing.primaryPath == path)
            return fail(c, id, IPCErrorCode::invalidParams,
                        remote.connectionKey() + " " + path + " is already the project " + existing.name + ".");
    // "/srv/app" is named "app". A path ending in a slash, such as "/" or "/srv/app/", has an
    // empty filename, so the whole path becomes the name.
    auto folderName = fs::path(path).filename().string();
    if (folderName.empty()) folderName = path;
    // Capturing by reference works here because addProject calls the function before it returns.
    addProject(params, id, c, open, [&](const std::optional<UUID>& space) {
        return OrvaneProjectStore::shared().createProject(name.value_or(folderName), path, remote, space);
    });
}

void handleCreate(const JSONValue& params, std::optional<std::int64_t> id, const IPCConnectionRef& c) {
    std::string path = text(params, "path").value_or("");
    auto name = text(params, "name");
    auto openIt = params.find("open");
    // Opening is the default: only a boolean false turns it off, so a missing "open", a 0 or the
    // text "no" still opens the project.
    bool open = openIt == params.end() || !openIt->is_boolean() || openIt->get<bool>();
    // Tested before the check for a missing path, since a remote project may take its folder from
    // the bookmark. The path is also passed on unexpanded, because "~" has to mean the home on the
    // host, not the local one.
    if (auto ssh = text(params, "ssh"); ssh && !ssh->empty())
        return MainQueue::async([=] { createRemote(params, id, c, *ssh, path, name, open); });
    if (path.empty()) return fail(c, id, IPCErrorCode::invalidParams, "Missing 'path'");
    path = ProjectHandler::expandedPath(path);
    // Git runs off the main thread and off the socket's queue.
    std::thread([=] {
        // This thread is detached and outlives the call, so it holds copies of the parameters, id
        // and connection. A failed scan is answered straight from here without touching the store.
        auto scan = ProjectFolderScan::run(path);
        if (!scan) return fail(c, id, IPCErrorCode::invalidParams, scan.error());
        // The duplicate check and the creation stay in one main-queue block, so another queued
        // create for the same folder cannot run between them. The comparison uses the root found
        // by the scan: asking for "/srv/app/src" inside the repository "/srv/app" is refused if
        // "/srv/app" is already a project.
        MainQueue::async([=, scan = *scan] {
            // One project per folder: a second one would split its tasks and worktrees in two.
            for (auto& existing : OrvaneProjectStore::shared().projects())
                if (fs::path(existing.primaryPath).lexically_normal() == fs::path(scan.root).lexically_normal())
                    return fail(c, id, IPCErrorCode::invalidParams,
                                scan.root + " is already the project " + existing.name + ".");
            addProject(params, id, c, open, [&](const std::optional<UUID>& space) {
                return scan.add(OrvaneProjectStore::shared(), name, space);
            });
        });
    }).detach();
}

// The refusals below come before the first setter, so a request that mixes a new name with a
// refused key changes nothing.
void handleUpdate(const JSONValue& params, std::optional<std::int64_t> id, const IPCConnectionRef& c) {
    auto* p = ProjectHandler::resolveProject(params, id, c);
    if (!p) return;
    // A setup command runs, and a worktree folder is written to, without asking anybody: the
    // user sets them in the project's settings, never a socket client.
    for (const char* key : {"setup_command", "worktree_root"})
        if (params.contains(key))
            return fail(c, id, IPCErrorCode::notAllowed,
                        std::string(key) == "setup_command"
                            ? "The setup command is set in the project's settings in Orvane, not from here."
                            : "The worktree folder is set in the project's settings in Orvane, not from here.");
    UUID pid = p->id;
    auto& store = OrvaneProjectStore::shared();
    // With "id" given, "name" is the new name. Without it, "name" was what selected the project,
    // and the rename sets the name it already has.
    if (auto v = text(params, "name")) store.rename(pid, *v);
    if (auto v = text(params, "color")) store.setColor(pid, *v);
    if (auto v = text(params, "worktree_root"))
        store.setWorktreeRootOverride(pid, v->empty() ? std::nullopt : std::optional(ProjectHandler::expandedPath(*v)));
    // An empty prefix removes the override, and a missing key leaves it as it is.
    if (auto v = text(params, "branch_prefix"))
        store.setBranchPrefixOverride(pid, v->empty() ? std::nullopt : std::optional(*v));
    // Anything but an integer is passed over without an error, so "7" as text or 7.5 leaves the
    // setting alone.
    if (auto it = params.find("archive_after_days"); it != params.end() && it->is_number_integer())
        store.setArchiveAfterDays(pid, it->get<int>());
    if (auto v = text(params, "setup_command")) {
        ProjectSetupHook hook;
        if (auto* now = store.project(pid); now && now->setup) hook.entries = now->setup->entries;
        if (!v->empty()) hook.postCreateCommand = *v;
        store.setSetup(pid, hook);
    }
    answerPayload(c, id, pid);
}

void handlePath(const JSONValue& params, std::optional<std::int64_t> id, const IPCConnectionRef& c, bool add) {
    auto* p = ProjectHandler::resolveProject(params, id, c);
    if (!p) return;
    auto path = text(params, "path").value_or("");
    if (path.empty()) return fail(c, id, IPCErrorCode::invalidParams, "Missing 'path'");
    // Expanded the same way for adding and removing, so both give the store the same spelling.
    // With the home "/home/u", "~/lib/" becomes "/home/u/lib" in either case.
    path = ProjectHandler::expandedPath(path);
    UUID pid = p->id;
    if (add) OrvaneProjectStore::shared().addPath(pid, path);
    else OrvaneProjectStore::shared().removePath(pid, path);
    answerPayload(c, id, pid);
}

} // namespace

std::string ProjectHandler::expandedPath(const std::string& path) {
    std::string p = path;
    // Only "~" alone or before a slash is replaced; "~other/x" stays as written. Cutting one
    // character keeps the slash that joins the home to the rest.
    if (p == "~" || p.starts_with("~/")) p = OrvaneStoragePaths::homeDirectory().string() + p.substr(1);
    // Normalising keeps a trailing slash, which is why the loop follows: "/srv/a/../b/" becomes
    // "/srv/b/" and then "/srv/b". The size test leaves "/" itself intact.
    std::string s = fs::path(p).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

const OrvaneProject* ProjectHandler::resolveProject(const JSONValue& params, std::optional<std::int64_t> id,
                                                    const IPCConnectionRef& c) {
    auto& store = OrvaneProjectStore::shared();
    // An "id" that is malformed or unknown ends the request here and does not fall back to "name".
    // This lets handleUpdate use "name" for the new name.
    if (auto idText = text(params, "id")) {
        if (auto uuid = UUID::parse(*idText))
            if (auto* p = store.project(*uuid)) return p;
        fail(c, id, IPCErrorCode::notFound, "No project with id " + *idText);
        return nullptr;
    }
    if (auto name = text(params, "name")) {
        // Names are not unique, so the matches are gathered first and only a single one is
        // accepted. The comparison is exact, including case.
        std::vector<const OrvaneProject*> named;
        for (const auto& p : store.projects())
            if (p.name == *name) named.push_back(&p);
        if (named.size() == 1) return named[0];
        if (named.empty()) fail(c, id, IPCErrorCode::notFound, "No project named " + *name);
        else
            fail(c, id, IPCErrorCode::ambiguous,
                 std::to_string(named.size()) + " projects are named " + *name + ". Use --id.");
        return nullptr;
    }
    fail(c, id, IPCErrorCode::invalidParams, "Missing 'id' or 'name'");
    return nullptr;
}

JSONValue ProjectHandler::payload(const OrvaneProject& p) {
    // Overrides are shown as the value in effect: without its own prefix a project reports
    // "orvane/". The optional keys further down are left out when they have nothing to say, so a
    // client must not expect them.
    JSONValue j = {{"id", p.id.uuidString()},
                   {"name", p.name},
                   {"path", p.primaryPath},
                   {"remote", p.isRemote()},
                   {"expanded", p.isExpanded},
                   {"branch_prefix", p.branchPrefixOverride.value_or("orvane/")},
                   {"worktree_root", p.worktreeRootOverride.value_or(p.defaultWorktreeRoot())},
                   {"archive_after_days", p.archiveDays()},
                   {"task_count", p.tasks.size()},
                   {"active_task_count", p.activeTasks().size()}};
    if (!p.extraPaths.empty()) j["extra_paths"] = p.extraPaths;
    if (p.remote) {
        j["remote_host"] = p.remote->host;
        // The user "dev" on "build" gives "dev@build"; a missing or empty user gives the host
        // alone, without a stray "@".
        j["remote_target"] =
            p.remote->user && !p.remote->user->empty() ? *p.remote->user + "@" + p.remote->host : p.remote->host;
    }
    if (p.setup && !p.setup->entries.empty()) {
        JSONValue entries = JSONValue::array();
        for (const auto& e : p.setup->entries)
            entries.push_back({{"path", e.path}, {"mode", toRaw(e.mode)}, {"enabled", e.isEnabled}});
        j["setup_entries"] = entries;
    }
    if (p.setup && p.setup->postCreateCommand && !p.setup->postCreateCommand->empty())
        j["setup_command"] = *p.setup->postCreateCommand;
    return j;
}

void ProjectHandler::handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> id,
                            const IPCConnectionRef& c) {
    // Kept out of the main-queue block below because a local create has to run git elsewhere
    // first.
    if (action == "create") return handleCreate(params, id, c);
    // Unknown actions are answered before anything is queued. The block below relies on this set:
    // its last lines serve "open" without testing for it, so an action added here without a branch
    // of its own would open the project.
    static const std::set<std::string> onMain = {"list", "update", "remove", "open", "path-add", "path-remove"};
    if (!onMain.contains(action)) return fail(c, id, IPCErrorCode::methodNotFound, "Method not found: project." + action);
    MainQueue::async([=] {
        auto& store = OrvaneProjectStore::shared();
        if (action == "list") {
            std::vector<const OrvaneProject*> sorted;
            for (const auto& p : store.projects()) sorted.push_back(&p);
            // A stable sort keeps projects with equal order in the store's sequence. Sorting
            // pointers leaves the store's own list untouched.
            std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->order < b->order; });
            JSONValue out = JSONValue::array();
            for (auto* p : sorted) out.push_back(payload(*p));
            return c->send(IPCResponse::success(id, out));
        }
        if (action == "update") return handleUpdate(params, id, c);
        if (action == "path-add" || action == "path-remove") return handlePath(params, id, c, action == "path-add");
        auto* p = resolveProject(params, id, c);
        if (!p) return;
        // Copied because p points at the store's project, which the removal below may take away.
        UUID pid = p->id;
        auto provider = OrvaneIPCServer::shared().providerForRequest(params);
        if (action == "remove") {
            if (provider) provider->removeProjectHandler(pid);
            // A window that has not taken the project away leaves it to the store.
            if (store.project(pid)) store.remove(pid);
            return c->send(IPCResponse::success(id, JSONValue{{"ok", true}}));
        }
        // Only "open" needs a window; "remove" has returned by now and works without one.
        if (!provider) return fail(c, id, IPCErrorCode::internalError, "App state not available");
        provider->openProjectHubHandler(pid);
        answerPayload(c, id, pid);
    });
}

void installProjectSocketHandlers(OrvaneIPCRouter& router) {
    router.setHandler("project", std::make_shared<ProjectHandler>());
    router.setHandler("task", std::make_shared<TaskHandler>());
}

} // namespace orvane
