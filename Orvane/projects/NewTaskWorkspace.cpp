/*
 * Gathers what the choice of a workspace depends on, then turns that choice into the worktree
 * fields of a request. probeNewTask fills a result once, blocking on git and command lookups; the
 * methods of NewTaskWorkspace then work from that stored result and run no git themselves.
 * worktreeHoldingBaseBranch decides between reuse and creation, and both isComplete and fill ask
 * it first, so they agree on which case applies. The answers are only as fresh as the last probe.
 */
#include "projects/NewTaskWorkspace.h"

#include "agents/AgentCatalog.h"
#include "agents/CommandLocator.h"

#include <algorithm>
#include <filesystem>
#include <future>

namespace orvane {

namespace {

// Tidies the text of the path without touching the disk: "/srv/x/../app" becomes "/srv/app", but
// symbolic links stay unresolved.
std::string standardized(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

std::string trimmed(const std::string& s, const char* space) {
    auto b = s.find_first_not_of(space);
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(space) - b + 1);
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

} // namespace

NewTaskProbeResult probeNewTask(const OrvaneProject& project) {
    NewTaskProbeResult result;
    // Command lookups may ask the login shell; they run beside git, not after it.
    auto agents = std::async(std::launch::async, [] {
        std::set<std::string> found{"shell"};
        for (const auto& agent : AgentCatalog::launchable()) {
            if (agent.id == "shell") continue;
            for (const auto& name : agent.resolveNames)
                if (CommandLocator::resolve(name)) {
                    found.insert(agent.id);
                    break;
                }
        }
        return found;
    });
    if (!project.isRemote()) {
        LocalGitWorktreeService git;
        if (auto root = git.repoRoot(project.primaryPath)) {
            if (auto list = git.list(*root)) result.existingWorktrees = *list;
            result.currentBranch = git.defaultBaseRef(*root);
            result.branches = git.branches(*root);
            if (result.currentBranch) {
                auto it = std::find(result.branches.begin(), result.branches.end(), *result.currentBranch);
                // Moves the current branch to the front and keeps the others in order: {a, b,
                // main} becomes {main, a, b}. A current branch missing from the list leaves it
                // unchanged.
                if (it != result.branches.end()) std::rotate(result.branches.begin(), it, it + 1);
            }
        }
    }
    // Waits for the lookups to finish, so the total time is about that of the slower of the two
    // jobs.
    result.installedAgentIDs = agents.get();
    return result;
}

std::vector<WorktreeInfo> NewTaskWorkspace::adoptableWorktrees() const {
    std::vector<WorktreeInfo> out;
    std::string own = project ? standardized(project->primaryPath) : "";
    for (const auto& w : probe.existingWorktrees)
        if (!w.isBare && standardized(w.path) != own) out.push_back(w);
    return out;
}

std::optional<WorktreeInfo> NewTaskWorkspace::worktreeHoldingBaseBranch() const {
    if (baseBranch.empty()) return std::nullopt;
    for (const auto& w : adoptableWorktrees())
        if (w.branch && *w.branch == baseBranch) return w;
    return std::nullopt;
}

std::string NewTaskWorkspace::newWorktreeBranch() const {
    std::string name = trimmed(worktreeName, " \t\r\n\v\f");
    auto slug = OrvaneSlug::make(name.empty() ? baseBranch : name);
    if (slug.empty()) return "";
    // Names come from both branches and worktrees. With "orvane/main" and "orvane/main-2" taken,
    // base "main" and no typed name, the loop below stops at "orvane/main-3".
    std::set<std::string> taken(probe.branches.begin(), probe.branches.end());
    for (const auto& w : probe.existingWorktrees)
        if (w.branch) taken.insert(*w.branch);
    std::string prefix = project && project->branchPrefixOverride ? *project->branchPrefixOverride : "orvane/";
    std::string candidate = prefix + slug;
    for (int n = 2; taken.contains(candidate); ++n) candidate = prefix + slug + "-" + std::to_string(n);
    return candidate;
}

std::string NewTaskWorkspace::defaultWorktreeName() const {
    return baseBranch.empty() ? "name (optional)" : OrvaneSlug::make(baseBranch);
}

std::string NewTaskWorkspace::taskDirectory() const {
    if (!project) return "";
    if (pathIndex > 0 && pathIndex - 1 < int(project->extraPaths.size())) return project->extraPaths[pathIndex - 1];
    return project->primaryPath;
}

// A reused worktree needs no new branch name, so the name is checked only when a worktree would be
// created.
bool NewTaskWorkspace::isComplete() const {
    return !useWorktree || worktreeHoldingBaseBranch() ||
           GitWorktreeSupport::looksLikeValidBranchName(newWorktreeBranch());
}

void NewTaskWorkspace::fill(NewTaskRequest& request) const {
    // Both fields are cleared first because the same request may be filled again after the choice
    // changes; at most one of them is set on return.
    request.newWorktree.reset();
    request.existingWorktree.reset();
    if (request.kind != TaskKind::terminal || !useWorktree) return;
    if (auto held = worktreeHoldingBaseBranch())
        request.existingWorktree = NewTaskRequest::ExistingWorktree{held->path, held->branch.value_or(baseBranch)};
    else
        request.newWorktree = NewTaskRequest::NewWorktree{
            newWorktreeBranch(), baseBranch.empty() ? probe.currentBranch : std::optional(baseBranch)};
}

std::vector<std::string> filteredBranches(const std::vector<std::string>& branches, const std::string& query) {
    auto q = lower(trimmed(query, " \t"));
    if (q.empty()) return branches;
    std::vector<std::string> out;
    for (const auto& b : branches)
        if (lower(b).find(q) != std::string::npos) out.push_back(b);
    return out;
}

} // namespace orvane
