/*
 * Carries out worktree operations on an SSH host by sending requests to its agent and turning the
 * callback answers into plain return values. Requests go through blocking(), which holds the
 * calling thread until the answer or the time limit. Listing, creating and removing first ask
 * unavailable(), which also keeps a null agent from being used there. Checks that need no host,
 * such as the branch name's form and the managed roots, are made before the request is sent.
 */
#include "ssh/RemoteGitWorktreeService.h"

#include "ssh/RemoteAgentConnection.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace orvane {

namespace {

using K = GitWorktreeError::Kind;

GitWorktreeError timedOut() { return GitWorktreeError{K::timedOut, "remote agent", {}, 0}; }
GitWorktreeError agentFailed(const std::string& why) { return GitWorktreeError{K::gitFailed, "remote agent", why, 0}; }

// Issues one asynchronous call and waits for its answer; a late one is dropped.
template <typename T, typename Issue>
GitResult<T> blocking(Issue&& issue) {
    // Owned jointly by this call and the callback: after a timeout this function returns while the
    // callback may still run, and it then writes to a cell it keeps alive itself.
    struct Cell {
        std::mutex m;
        std::condition_variable cv;
        std::optional<std::expected<T, std::string>> value;
    };
    auto cell = std::make_shared<Cell>();
    issue([cell](std::expected<T, std::string> r) {
        std::lock_guard g(cell->m);
        cell->value = std::move(r);
        cell->cv.notify_all();
    });
    // Locked only after the request is issued: a callback that runs inside issue() takes the same
    // mutex and would deadlock if it were already held.
    std::unique_lock g(cell->m);
    // The predicate covers spurious wakeups and an answer that came before the wait began, when
    // notify_all had no one to wake.
    cell->cv.wait_for(g, std::chrono::duration<double>(RemoteGitWorktreeService::waitSeconds),
                      [&] { return cell->value.has_value(); });
    if (!cell->value) return std::unexpected(timedOut());
    if (!*cell->value) return std::unexpected(agentFailed(cell->value->error()));
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(**cell->value);
}

} // namespace

RemoteGitWorktreeService::RemoteGitWorktreeService(std::shared_ptr<RemoteAgentConnection> agent,
                                                   std::string workspaceID, std::string worktreeRoot)
    : agent_(std::move(agent)), workspaceID_(std::move(workspaceID)), worktreeRoot_(std::move(worktreeRoot)) {}

std::optional<GitWorktreeError> RemoteGitWorktreeService::unavailable() const {
    if (agent_ && agent_->hasCapability("git_worktree")) return std::nullopt;
    return GitWorktreeError{K::unsupportedRemotely, "Worktrees", {}, 0};
}

GitResult<std::string> RemoteGitWorktreeService::repoRoot(const std::string&) const { return agent_->workspacePath; }

GitResult<std::vector<WorktreeInfo>> RemoteGitWorktreeService::list(const std::string&) const {
    if (auto e = unavailable()) return std::unexpected(*e);
    return blocking<std::vector<WorktreeInfo>>([&](auto done) { agent_->gitWorktreeList(workspaceID_, done); });
}

std::vector<std::string> RemoteGitWorktreeService::branches(const std::string&) const { return {}; }

bool RemoteGitWorktreeService::isValidBranchName(const std::string& name) const {
    return GitWorktreeSupport::looksLikeValidBranchName(name);
}

// With a silent agent this can wait twice, for the listing and for the add: 260 s at the default
// of 130.
GitResult<WorktreeInfo> RemoteGitWorktreeService::create(const std::string& repoRoot, const std::string& path,
                                                         const std::string& branch,
                                                         const std::optional<std::string>& baseRef,
                                                         bool useExistingBranch) const {
    if (auto e = unavailable()) return std::unexpected(*e);
    if (!isValidBranchName(branch)) return std::unexpected(GitWorktreeError{K::invalidBranchName, branch, {}, 0});
    // A branch lives in one worktree at a time; a failed listing leaves the agent to judge.
    if (auto listed = list(repoRoot))
        for (auto& w : *listed)
            if (w.branch == branch)
                return std::unexpected(GitWorktreeError{K::branchCheckedOutElsewhere, branch, w.path, 0});
    auto made = blocking<std::string>([&](auto done) {
        agent_->gitWorktreeAdd(workspaceID_, path, worktreeRoot_, branch, baseRef, useExistingBranch, done);
    });
    if (!made) return std::unexpected(made.error());
    WorktreeInfo info;
    info.path = *made;
    info.branch = branch;
    return info;
}

bool RemoteGitWorktreeService::isManaged(const std::string& path, const std::vector<std::string>& roots) {
    if (roots.empty()) return true;
    // Normalizing resolves ".." by text: "/w/x/../y" becomes "/w/y" and no longer counts as inside
    // "/w/x". The trailing slash goes so that "/w/x/" still equals the root "/w/x".
    auto p = std::filesystem::path(path).lexically_normal().string();
    if (p.ends_with('/') && p.size() > 1) p.pop_back();
    for (const auto& root : roots) {
        // An empty root would be found at 0 with end 0, and p[0] == '/' would then admit every
        // absolute path.
        if (root.empty()) continue;
        // Host paths are compared as text: its links cannot be read from here.
        bool home = root.starts_with("~/");
        // For "~/.orvane-worktrees/x" the "~" is dropped, leaving 20 characters to search for. In
        // "/home/u/.orvane-worktrees/x/y" they start at 7 and end at 27, where a "/" follows, so
        // the path matches.
        auto folder = std::filesystem::path(home ? root.substr(1) : root).lexically_normal().string();
        if (folder.ends_with('/') && folder.size() > 1) folder.pop_back();
        // "/home/u/.orvane-worktrees/x/y" lies in "~/.orvane-worktrees/x"; "…/x-2/y" does not.
        for (auto at = p.find(folder); at != std::string::npos; at = home ? p.find(folder, at + 1) : std::string::npos) {
            // A home root needs something before it, an absolute one must start the path. The
            // match must end on a folder boundary, except for "/", which is itself the boundary.
            auto end = at + folder.size();
            if ((home ? at > 0 : at == 0) && (end == p.size() || p[end] == '/' || folder == "/")) return true;
        }
    }
    return false;
}

int RemoteGitWorktreeService::dirtyCount(const std::string&) const { return 0; }

GitResult<void> RemoteGitWorktreeService::remove(const std::string&, const std::string& path, bool force,
                                                 const std::vector<std::string>& managedRoots) const {
    // Comes before the availability check, so a path outside the roots is refused for that reason
    // whatever the agent can do.
    if (!isManaged(path, managedRoots))
        return std::unexpected(GitWorktreeError{K::outsideManagedRoot, path, {}, 0});
    if (auto e = unavailable()) return std::unexpected(*e);
    return blocking<void>([&](auto done) { agent_->gitWorktreeRemove(workspaceID_, path, worktreeRoot_, force, done); });
}

std::vector<SetupApplyResult> RemoteGitWorktreeService::applySetup(const std::string&, const std::string& worktreePath,
                                                                   const ProjectSetupHook& hook) const {
    using O = SetupApplyResult::Outcome;
    auto entries = hook.enabledEntries();
    std::vector<std::string> paths;
    for (auto& e : entries)
        paths.push_back(e.path);
    // One request asks about all entries. If it fails the map is empty: no entry counts as tracked
    // or missing, and links are still attempted.
    auto states = blocking<std::map<std::string, SetupPathStatus>>(
                      [&](auto done) { agent_->gitCheckIgnore(workspaceID_, paths, done); })
                      .value_or(std::map<std::string, SetupPathStatus>{});
    std::vector<SetupApplyResult> out;
    for (auto& entry : entries) {
        auto state = states.find(entry.path);
        auto has = [&](SetupPathStatus s) { return state != states.end() && state->second == s; };
        bool copy = entry.mode == SetupEntryMode::copy;
        // The order of these cases decides the outcome reported: a missing source counts as
        // skipped even for a copy entry. Each enabled entry gives one result, in order.
        if (!GitWorktreeSupport::resolvedSetupPath("/", entry.path)) out.push_back({entry, O::refusedOutsideRoot, {}});
        else if (has(SetupPathStatus::tracked))
            out.push_back(copy ? SetupApplyResult{entry, O::failed, kCopyUnavailable}
                               : SetupApplyResult{entry, O::refusedTracked, {}});
        else if (has(SetupPathStatus::missing)) out.push_back({entry, O::skippedSourceMissing, {}});
        else if (copy) out.push_back({entry, O::failed, kCopyUnavailable});
        else {
            auto destination = worktreePath + (worktreePath.ends_with('/') ? "" : "/") + entry.path;
            // Three answers are possible: an error, a value when the destination already exists,
            // or an empty optional when the link was made.
            auto linked = blocking<std::optional<std::string>>(
                [&](auto done) { agent_->fsSymlink(workspaceID_, entry.path, destination, worktreeRoot_, done); });
            if (!linked) out.push_back({entry, O::failed, linked.error().description()});
            else out.push_back({entry, *linked ? O::skippedDestinationExists : O::linked, {}});
        }
    }
    return out;
}

} // namespace orvane
