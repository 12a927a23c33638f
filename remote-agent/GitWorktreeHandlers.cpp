/*
 * Manages the worktrees of a workspace's repository through "git worktree", run in the workspace
 * root. Each handler reads its params, resolves the root and only then runs git; adding and
 * removing also check the path against the allowed root and reduce it to one cleaned form, which
 * is what git and the client both see. Adding creates missing parent folders and takes them away
 * again when git fails. Removing looks for uncommitted work first unless forced, and prunes
 * afterwards. Git's porcelain listing is parsed in one place, for the list request and for the
 * answer to an add.
 */
#include "GitWorktreeHandlers.h"

#include "GitCommand.h"
#include "ParamReader.h"
#include "RemoteAgentServer.h"
#include "WorkspacePaths.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::agent {
namespace {

// One worktree while its lines are being read. Empty texts and false flags are left out of the
// wire form, so an absent key means "no" or "none"; only the path is written unconditionally.
struct Entry {
    std::string path, branch, head, lockReason;
    bool bare = false, detached = false, prunable = false, locked = false;

    WireValue toWire() const {
        WireValue e = WireValue::object();
        e["path"] = path;
        if (!branch.empty()) e["branch"] = branch;
        if (!head.empty()) e["head"] = head;
        if (bare) e["bare"] = true;
        if (detached) e["detached"] = true;
        if (prunable) e["prunable"] = true;
        if (!lockReason.empty()) e["lock_reason"] = lockReason;
        if (locked) e["locked"] = true;
        return e;
    }
};

// Home is expanded before cleaning, so the cleaned result covers the expanded folder as well.
std::string targetPath(const std::string& path) {
    return WorkspacePaths::clean(WorkspacePaths::expandHome(path));
}

// Gives null on failure instead of an error: by the time add calls this, the worktree exists, and
// a failed listing must not turn that success into a failure.
WireValue listWorktrees(const std::string& root) {
    auto r = GitCommand::run(root, {"worktree", "list", "--porcelain"});
    return r.succeeded() ? GitWorktreeHandlers::parseWorktreeList(r.output) : WireValue(nullptr);
}

} // namespace

// A first filter, not git's full naming rule: "a..b" passes here and is refused by git itself when
// it creates the branch. A leading "-" has to be caught because git could take the name for an
// option.
bool GitWorktreeHandlers::isRefusedBranchName(std::string_view name) {
    if (name.empty() || name.front() == '-') return true;
    return name.find_first_of(" \t\n~^:?*[\\") != std::string_view::npos;
}

// Git prints one block per worktree, opened by a "worktree" line and closed by a blank one. The
// open entry collects the lines of its block; lines outside a block are ignored and so are unknown
// keys. For "worktree /w/a", "HEAD 12ab", "branch refs/heads/fix" and a blank line, the list gains
// one entry with path "/w/a", head "12ab" and branch "fix".
WireValue GitWorktreeHandlers::parseWorktreeList(std::string_view output) {
    WireValue list = WireValue::array();
    std::optional<Entry> open;
    auto flush = [&] {
        if (open && !open->path.empty()) list.push_back(open->toWire());
        open.reset();
    };
    while (true) {
        auto nl = output.find('\n');
        std::string_view line = output.substr(0, nl);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.starts_with("worktree ")) {
            // Closes the previous block even if no blank line came before this one.
            flush();
            open = Entry{};
            open->path = std::string(line.substr(9));
        } else if (open) {
            if (line.empty())
                flush();
            else if (line.starts_with("HEAD "))
                open->head = std::string(line.substr(5));
            else if (line.starts_with("branch ")) {
                std::string_view ref = line.substr(7);
                // Only the prefix goes, so slashes within the name stay: "refs/heads/team/fix"
                // becomes "team/fix".
                if (ref.starts_with("refs/heads/")) ref.remove_prefix(11);
                open->branch = std::string(ref);
            } else if (line == "bare")
                open->bare = true;
            else if (line == "detached")
                open->detached = true;
            else if (line == "locked")
                open->locked = true;
            else if (line.starts_with("locked "))
                open->locked = true, open->lockReason = std::string(line.substr(7));
            else if (line == "prunable" || line.starts_with("prunable "))
                open->prunable = true;
        }
        if (nl == std::string_view::npos) break;
        output.remove_prefix(nl + 1);
    }
    // The output may end without a blank line, which leaves the last entry still open.
    flush();
    return list.empty() ? WireValue(nullptr) : list;
}

HandlerResult GitWorktreeHandlers::list(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    auto root = GitCommand::workspaceRoot(ctx, id);
    if (!root) return std::unexpected(root.error());
    // Runs git itself instead of using listWorktrees, because here a failure has to reach the
    // client with git's message.
    auto r = GitCommand::run(*root, {"worktree", "list", "--porcelain"});
    if (!r.succeeded()) return operationFailed("git worktree list failed: " + GitCommand::errorText(r));
    return remote::sortedObject({{"worktrees", parseWorktreeList(r.output)}});
}

HandlerResult GitWorktreeHandlers::add(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    std::string path = p.string("path");
    std::string allowedRoot = p.string("allowed_root");
    std::string branch = p.string("branch");
    std::string baseRef = p.string("base_ref");
    bool useExisting = p.boolean("use_existing_branch");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    auto root = GitCommand::workspaceRoot(ctx, id);
    if (!root) return std::unexpected(root.error());
    if (branch.empty()) return invalidParams("branch is required");
    if (isRefusedBranchName(branch)) return invalidParams("invalid branch name");
    // Read by git as an option otherwise ("-f" would reset an existing branch).
    if (baseRef.starts_with("-")) return invalidParams("invalid base_ref format");
    if (!WorkspacePaths::withinRoot(allowedRoot, path))
        return invalidParams("path must live under " + allowedRoot);
    std::string target = targetPath(path);
    struct stat st {};
    // lstat also sees a link that leads nowhere, so such a name counts as taken. Checking before
    // any folder is made means this refusal has nothing to undo.
    if (::lstat(target.c_str(), &st) == 0) return operationFailed(target + " already exists");

    // For "/srv/wt/a" the parent is "/srv/wt". For "/a" the last slash is at 0, and one character
    // is kept so the parent is "/" and not empty.
    std::string parent = target.substr(0, target.find_last_of('/') == 0 ? 1 : target.find_last_of('/'));
    std::vector<std::string> created;
    // The list of folders made here is what the undo works from. It is walked backwards so that
    // inner folders go before the ones that hold them, and rmdir leaves a folder alone once
    // something else is in it.
    if (auto err = WorkspacePaths::makeFolders(parent, 0755, &created); !err.empty()) {
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            ::rmdir(it->c_str());
        return operationFailed("cannot create " + parent + ": " + err);
    }
    std::vector<std::string> args = {"worktree", "add"};
    if (::lstat((*root + "/.gitmodules").c_str(), &st) == 0) args.push_back("--recurse-submodules");
    // An existing branch is checked out as it is and base_ref plays no part. Otherwise "-b"
    // creates the branch, from HEAD when no base is given; with branch "fix" and base
    // "origin/main", "--no-track" keeps the new branch from taking origin/main as its upstream.
    // Options must stand before "--", since git reads what follows it as the path and the commit.
    if (useExisting) {
        args.insert(args.end(), {"--", target, branch});
    } else {
        args.insert(args.end(),
                    {"--no-track", "-b", branch, "--", target, baseRef.empty() ? "HEAD" : baseRef});
    }
    auto r = GitCommand::run(*root, args, true, GitCommand::kWriteLimit);
    if (!r.succeeded()) {
        // Leave nothing behind: git's own half-made target (only when empty) and the
        // folders made for it.
        ::rmdir(target.c_str());
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            ::rmdir(it->c_str());
        return operationFailed("git worktree add failed: " + GitCommand::errorText(r));
    }
    WireValue result = WireValue::object();
    result["branch"] = branch;
    result["path"] = target;
    result["worktrees"] = listWorktrees(*root);
    return result;
}

HandlerResult GitWorktreeHandlers::remove(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    std::string path = p.string("path");
    std::string allowedRoot = p.string("allowed_root");
    bool force = p.boolean("force");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    auto root = GitCommand::workspaceRoot(ctx, id);
    if (!root) return std::unexpected(root.error());
    if (!WorkspacePaths::withinRoot(allowedRoot, path))
        return invalidParams("path must live under " + allowedRoot);
    std::string target = targetPath(path);
    // git follows a link at the target itself: what it leads to must be inside too.
    if (auto resolved = WorkspacePaths::resolveLinks(target); resolved && *resolved != target) {
        // The allowed root is resolved as well, so real paths are compared with real paths. If
        // "/home/wt" is itself a link to "/data/wt", a target that resolves to "/data/wt/a" would
        // otherwise be refused. An allowed root that cannot be resolved refuses the request.
        auto allowed =
            WorkspacePaths::resolveLinks(WorkspacePaths::clean(WorkspacePaths::expandHome(allowedRoot)));
        if (!allowed || !WorkspacePaths::withinRoot(*allowed, *resolved))
            return invalidParams("path must live under " + allowedRoot);
    }
    if (!force) {
        // Runs in the worktree, not in the workspace root, because the changes to look for are
        // there; "-uall" makes untracked files count too. If status fails, the request goes on,
        // and git's own remove still declines a worktree with changes when "--force" is absent.
        auto status = GitCommand::run(target, {"status", "--porcelain", "-uall"});
        if (status.succeeded() && !trimmed(status.output).empty())
            return operationFailed("worktree has uncommitted changes");
    }
    std::vector<std::string> args = {"worktree", "remove"};
    if (force) args.push_back("--force");
    args.insert(args.end(), {"--", target});
    auto r = GitCommand::run(*root, args, true, GitCommand::kWriteLimit);
    // The second "--force" is added only when git's message names both a submodule and
    // modifications. Doubling it also overrides a worktree lock, so it is not the first attempt,
    // and other failures are reported as they stand. The search needs the merged output, since git
    // writes its errors to the error stream.
    if (!r.succeeded() && force) {
        std::string lower = r.output;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (lower.find("submodule") != std::string::npos && lower.find("modified") != std::string::npos)
            r = GitCommand::run(*root, {"worktree", "remove", "--force", "--force", "--", target}, true,
                                GitCommand::kWriteLimit);
    }
    if (!r.succeeded()) return operationFailed("git worktree remove failed: " + GitCommand::errorText(r));
    // The worktree is already gone, so the outcome of this tidying is not checked and cannot
    // change the answer.
    GitCommand::run(*root, {"worktree", "prune"});
    return remote::sortedObject({{"removed", target}});
}

HandlerResult GitWorktreeHandlers::prune(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    auto root = GitCommand::workspaceRoot(ctx, id);
    if (!root) return std::unexpected(root.error());
    // Here pruning is the request itself, so unlike in remove its failure is reported.
    auto r = GitCommand::run(*root, {"worktree", "prune"});
    if (!r.succeeded()) return operationFailed("git worktree prune failed: " + GitCommand::errorText(r));
    return remote::sortedObject({{"ok", true}});
}

} // namespace orvane::agent
