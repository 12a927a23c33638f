/*
 * Finds where a repository's worktrees belong, and lists, creates and removes them on this
 * computer or on a host through one service interface. Loading, creating and removing share the
 * same opening steps: resolve the main checkout, derive the worktree roots from it and the
 * project, then build a service for the first root. Paths are compared as normalised text, without
 * resolving symbolic links. The functions at the end turn tabs into the folders and modes that
 * opening a worktree and showing its occupants rely on. No state is kept here between calls, so
 * each one asks git afresh.
 */
#include "projects/worktrees/WorktreeHub.h"

#include "foundation/OrvaneStorageIdentity.h"
#include "sessions/MulvoCore.h"
#include "shell/MulvoSessions.h"
#include "ssh/RemoteGitWorktreeService.h"
#include "workspace/ProjectTab.h"
#include "terminal/GhosttySession.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace orvane {

namespace WorktreeOpenModes {
std::string rawValue(WorktreeOpenMode mode) {
    switch (mode) {
    case WorktreeOpenMode::terminal: return "terminal";
    case WorktreeOpenMode::mulvoCore: return "mulvoCore";
    case WorktreeOpenMode::tmux: return "tmux";
    case WorktreeOpenMode::mulvo: return "mulvo";
    }
    return "terminal";
}
// Searching through rawValue keeps both directions in step, but a new mode must be added to this
// list to be readable. Labels are not accepted: "mulvoCore" is found, "mulvo-core" is not.
std::optional<WorktreeOpenMode> fromRawValue(const std::string& raw) {
    for (auto m : {WorktreeOpenMode::terminal, WorktreeOpenMode::mulvoCore, WorktreeOpenMode::tmux,
                   WorktreeOpenMode::mulvo})
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}
std::string label(WorktreeOpenMode mode) {
    switch (mode) {
    case WorktreeOpenMode::terminal: return "Terminal";
    case WorktreeOpenMode::mulvoCore: return "mulvo-core";
    case WorktreeOpenMode::tmux: return "tmux";
    case WorktreeOpenMode::mulvo: return "mulvo";
    }
    return "Terminal";
}
} // namespace WorktreeOpenModes

// Terminal and tmux are offered unconditionally. The core needs its local program and, for a
// remote context, a known machine too; mulvo is offered for local contexts only.
std::vector<WorktreeOpenMode> WorktreeContext::modes() const {
    std::vector<WorktreeOpenMode> out{WorktreeOpenMode::terminal};
    if ((!isRemote() || coreMachine) && MulvoCore::localBinary()) out.push_back(WorktreeOpenMode::mulvoCore);
    out.push_back(WorktreeOpenMode::tmux);
    if (!isRemote() && MulvoSessions::localBinary()) out.push_back(WorktreeOpenMode::mulvo);
    return out;
}

namespace WorktreeHub {

std::string standardised(const std::string& path) {
    // Paths such as "~/x" come back unchanged, as only absolute ones are normalised. "/r/wt/../b/"
    // becomes "/r/b".
    if (path.empty() || path.front() != '/') return path;
    auto s = fs::path(path).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool same(const std::string& a, const std::string& b) { return standardised(a) == standardised(b); }

bool liesIn(const std::string& path, const std::string& folder, bool remote) {
    auto p = standardised(path), f = standardised(folder);
    // A folder under "~" cannot be compared as text with the absolute paths a host reports, so the
    // remote service decides.
    if (remote && (f.starts_with("~/") || f == "~")) return RemoteGitWorktreeService::isManaged(path, {folder});
    if (p == f) return true;
    if (f.empty()) return false;
    // The closing slash keeps "/r/ab" from counting as inside "/r/a". The root "/" already ends in
    // one.
    if (f.back() != '/') f += '/';
    return p.starts_with(f);
}

std::unique_ptr<GitWorktreeService> service(const WorktreeContext& context, const std::string& worktreeRoot) {
    // Both the agent and its workspace are needed for the remote service; otherwise the local one
    // is used, which takes no root.
    if (context.agent && context.agentWorkspaceID)
        return std::make_unique<RemoteGitWorktreeService>(context.agent, *context.agentWorkspaceID, worktreeRoot);
    return std::make_unique<LocalGitWorktreeService>();
}

std::optional<std::string> owner(const std::string& path, const std::vector<std::string>& folders) {
    std::optional<std::string> best;
    for (const auto& folder : folders) {
        if (!liesIn(path, folder)) continue;
        auto f = standardised(folder);
        // The longest folder is the deepest: "/r/wt/a/src" belongs to "/r/wt/a" even when "/r" is
        // listed as well.
        if (!best || f.size() > best->size()) best = f;
    }
    return best;
}

std::string root(const std::string& repoRoot, const OrvaneProject* project, bool remote) {
    // The project's own settings count only when it is on the same side, local or remote, and has
    // this repository among its folders. Otherwise the root is built from the repository's path
    // below.
    if (project && project->isRemote() == remote) {
        std::vector<std::string> folders{project->primaryPath};
        folders.insert(folders.end(), project->extraPaths.begin(), project->extraPaths.end());
        for (const auto& f : folders)
            if (same(f, repoRoot))
                return project->worktreeRootOverride ? *project->worktreeRootOverride : project->defaultWorktreeRoot();
    }
    // Repositories in different places can share a folder name, so a key made from the path is
    // added to it.
    auto name = OrvaneSlug::make(fs::path(standardised(repoRoot)).filename().string()) + "-" +
                OrvaneProject::pathKey(repoRoot);
    if (remote) return "~/.orvane-worktrees/" + name;
    return (OrvaneStorageIdentity::storageRoot() / "worktrees" / name).string();
}

std::vector<std::string> managedRoots(const std::string& repoRoot, const OrvaneProject* project, bool remote) {
    // The root for new worktrees must stay first, as callers build their service from the front
    // entry. The project's other roots follow without duplicates.
    std::vector<std::string> out{root(repoRoot, project, remote)};
    if (project)
        for (auto& r : project->managedWorktreeRoots())
            if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
    return out;
}

GitResult<std::string> mainRoot(const WorktreeContext& context) {
    // No worktree is made through this service, so it gets no root.
    auto git = service(context, "");
    auto repo = git->repoRoot(context.directory);
    if (!repo) {
        // A linked worktree is no failure here: the error's subject is handed back as the main
        // checkout.
        if (repo.error().kind == GitWorktreeError::Kind::pathIsLinkedWorktree) return repo.error().subject;
        return std::unexpected(repo.error());
    }
    auto listed = git->list(*repo);
    // A failed or empty listing is not passed on as an error; the folder found above still serves.
    if (!listed || listed->empty()) return *repo;
    // Git lists the main worktree first. A bare entry has no working files to open, so it is not
    // used.
    const auto& first = listed->front();
    if (!first.isBare && !first.path.empty()) return first.path;
    return *repo;
}

GitResult<WorktreeListing> load(const WorktreeContext& context) {
    auto repo = mainRoot(context);
    if (!repo) return std::unexpected(repo.error());
    // Points into the context, so it is valid only as long as the context is.
    const OrvaneProject* project = context.project ? &*context.project : nullptr;
    auto roots = managedRoots(*repo, project, context.isRemote());
    auto git = service(context, roots.front());
    auto listed = git->list(*repo);
    if (!listed) return std::unexpected(listed.error());
    WorktreeListing out;
    out.repoRoot = *repo;
    for (std::size_t i = 0; i < listed->size(); ++i) {
        const auto& info = (*listed)[i];
        WorktreeRow row;
        row.info = info;
        row.isMain = i == 0 || same(info.path, *repo);
        // A bare repository has no working files to count. For the other rows this is one more
        // request each, so loading slows with the number of worktrees.
        row.changes = info.isBare ? 0 : git->dirtyCount(info.path);
        // Each managed root is tried, not just the one new worktrees go to.
        row.isManaged = std::any_of(roots.begin(), roots.end(),
                                    [&](auto& r) { return liesIn(info.path, r, context.isRemote()); });
        out.rows.push_back(std::move(row));
    }
    out.branches = git->branches(*repo);
    return out;
}

GitResult<std::string> create(const WorktreeContext& context, const std::string& branch,
                              const std::optional<std::string>& base, bool existing) {
    auto repo = mainRoot(context);
    if (!repo) return std::unexpected(repo.error());
    const OrvaneProject* project = context.project ? &*context.project : nullptr;
    auto folder = root(*repo, project, context.isRemote());
    auto git = service(context, folder);
    // Checked before any folder is made, so a refused name leaves nothing behind.
    if (!git->isValidBranchName(branch))
        return std::unexpected(GitWorktreeError{GitWorktreeError::Kind::invalidBranchName, branch, {}});
    // Folder names of all listed worktrees count as taken, wherever they lie. If listing fails the
    // set stays empty and only the branch shapes the name.
    std::set<std::string> taken;
    if (auto listed = git->list(*repo))
        for (auto& w : *listed) taken.insert(fs::path(standardised(w.path)).filename().string());
    auto name = OrvaneSlug::unique(OrvaneSlug::make(branch), taken);
    auto path = folder + (folder.ends_with('/') ? "" : "/") + name;
    // The host's agent makes the folders it needs under its allowed root.
    if (!context.isRemote()) {
        std::error_code ec;
        // A folder that already exists is no error here.
        fs::create_directories(folder, ec);
        if (ec)
            return std::unexpected(GitWorktreeError{GitWorktreeError::Kind::gitFailed, "create the worktree folder",
                                                    folder + ": " + ec.message()});
    }
    // A base makes sense only for a new branch, so it is dropped when an existing one is checked
    // out.
    auto made = git->create(*repo, path, branch, existing ? std::nullopt : base, existing);
    if (!made) return std::unexpected(made.error());
    // The host answers with the folder it made ("~" expanded).
    if (context.isRemote() && !made->path.empty()) path = made->path;
    // This has to come after the path was replaced by the host's answer, so that the setup gets
    // the folder actually made.
    if (project && project->setup) git->applySetup(*repo, path, *project->setup);
    return path;
}

GitResult<void> remove(const WorktreeContext& context, const std::string& path) {
    auto repo = mainRoot(context);
    if (!repo) return std::unexpected(repo.error());
    const OrvaneProject* project = context.project ? &*context.project : nullptr;
    auto roots = managedRoots(*repo, project, context.isRemote());
    // The service receives the full list of managed roots along with the path, not only the front
    // one.
    return service(context, roots.front())->remove(*repo, path, false, roots);
}

void takeTabPlace(const ProjectTab& tab, WorktreeContext& context) {
    context.sourceTabID = tab.id;
    context.spaceID = tab.spaceID;
    // For a tab with a task the context's group is left as it was.
    if (!tab.taskID) context.groupID = tab.groupID();
    bool core = false, tmux = false, mulvo = false;
    for (const auto& s : tab.allSessions()) {
        if (!s) continue;
        if (auto& a = s->coreTerminalAddress()) {
            core = true;
            // The address "m1/c4" gives the machine "m1". The first machine found stays, as does
            // one already set in the context; an address without a slash names none.
            if (auto slash = a->find('/'); slash != std::string::npos && !context.coreMachine)
                context.coreMachine = a->substr(0, slash);
        }
        tmux = tmux || s->tmuxSessionName().has_value();
        mulvo = mulvo || s->mulvoSessionName().has_value();
    }
    // The order decides for tabs with mixed panes: a single core terminal outweighs any number of
    // tmux or mulvo ones, wherever it sits.
    context.defaultMode = core    ? WorktreeOpenMode::mulvoCore
                          : tmux  ? WorktreeOpenMode::tmux
                          : mulvo ? WorktreeOpenMode::mulvo
                                  : WorktreeOpenMode::terminal;
}

// Collects the folders the tab is known by, repeats included; occupants needs just one of them to
// match.
WorktreeTabFolders tabFolders(const ProjectTab& tab) {
    WorktreeTabFolders out;
    out.name = tab.name;
    if (tab.sshConnection) out.host = tab.sshConnection->host;
    if (tab.rootURL) out.folders.push_back(tab.rootURL->string());
    if (tab.remoteWorkspacePath) out.folders.push_back(*tab.remoteWorkspacePath);
    // A worktree's tab on a host is known there before its agent answers.
    if (tab.sshConnection && tab.sshConnection->remoteDirectory)
        out.folders.push_back(*tab.sshConnection->remoteDirectory);
    for (const auto& s : tab.allSessions()) {
        if (!s) continue;
        if (s->workingDirectory) out.folders.push_back(*s->workingDirectory);
        if (s->tmuxSessionName()) out.hasTmux = true;
    }
    return out;
}

std::vector<std::string> occupants(const std::string& path, const std::vector<std::string>& allPaths,
                                   const std::vector<WorktreeTabFolders>& tabs,
                                   const std::optional<std::string>& host) {
    auto target = standardised(path);
    std::vector<std::string> out;
    for (const auto& tab : tabs) {
        // Both sides are optional, so without a host only tabs that have none are considered.
        if (tab.host != host) continue;
        bool shows = std::any_of(tab.folders.begin(), tab.folders.end(), [&](const std::string& f) {
            // The owner is sought among all worktrees, so a tab in "/r/wt/a/src" counts for
            // "/r/wt/a" and not for the "/r" around it. The target must therefore be in allPaths
            // too, or nothing matches.
            auto o = owner(f, allPaths);
            return o && *o == target;
        });
        // A tab gives one entry however many of its panes match, and it reads "tmux" if any pane
        // of the tab is in tmux, even one showing another folder.
        if (shows) out.push_back(std::string(tab.hasTmux ? "tmux" : "tab") + " \u00b7 " + tab.name);
    }
    return out;
}

} // namespace WorktreeHub
} // namespace orvane
