/*
 * Holds one tab's selection and its folder's git state. Each selection by path goes through
 * resolveUnderRoot(), then selectFileByRelativePath() fills the item and tells the listener. Git
 * is read on a separate thread, and the result is applied on the main queue, so the model's fields
 * are not touched by that thread.
 */
#include "finder/FinderViewModel.h"

#include "platform/MainQueue.h"
#include "projects/worktrees/GitRunner.h"

#include <thread>

namespace orvane {

namespace fs = std::filesystem;

FinderViewModel::FinderViewModel(fs::path root) { rootURL = std::move(root); }

// Works on the text alone, so the path need not exist. The leading slashes must go first: joining
// "/p/root" with the absolute "/a.txt" would give "/a.txt". After normalizing, any climb out of
// the root shows as a leading "..".
std::optional<fs::path> FinderViewModel::resolveUnderRoot(const std::string& relativePath) const {
    if (!rootURL) return std::nullopt;
    std::string rel = relativePath;
    while (rel.starts_with("/")) rel.erase(0, 1);
    auto normal = fs::path(rel).lexically_normal();
    if (!normal.empty() && *normal.begin() == "..") return std::nullopt;
    return (*rootURL / normal).lexically_normal();
}

bool FinderViewModel::selectFileByRelativePath(const std::string& relativePath) {
    auto target = resolveUnderRoot(relativePath);
    std::error_code ec;
    // symlink_status() looks at the link itself, so a link whose target is gone can still be
    // selected.
    if (!target || !fs::exists(fs::symlink_status(*target, ec))) return false;
    FileItem item;
    item.url = *target;
    item.name = target->filename().string();
    // A path with a trailing slash has no filename: "/p/root/" takes its name "root" from the
    // parent path.
    if (item.name.empty()) item.name = target->parent_path().filename().string();
    item.kind = fs::is_directory(*target, ec) ? ItemKind::folder : ItemKind::file;
    if (item.kind == ItemKind::file) item.size = fs::file_size(*target, ec);
    item.modified = fs::last_write_time(*target, ec);
    if (fs::is_symlink(fs::symlink_status(*target, ec))) item.symlinkTarget = fs::read_symlink(*target, ec);
    // Stored before the callback, because the preview reads selectedItem from within it.
    selectedItem = std::move(item);
    if (onSelectionChanged) onSelectionChanged();
    return true;
}

void FinderViewModel::clearSelection() {
    if (!selectedItem) return;
    selectedItem.reset();
    if (onSelectionChanged) onSelectionChanged();
}

bool FinderViewModel::reveal(const std::string& path, int, bool) {
    std::string relative = path;
    if (rootURL && fs::path(path).is_absolute()) {
        // Compares whole components: under "/p/root", "/p/root/src/a.txt" gives "src/a.txt", while
        // "/p/root2/a.txt" gives "../root2/a.txt" and is refused.
        auto rel = fs::path(path).lexically_normal().lexically_relative(*rootURL);
        if (rel.empty() || *rel.begin() == "..") return false;
        relative = rel.string();
    }
    return selectFileByRelativePath(relative);
}

std::pair<GitProbeOutcome, GitSnapshot> FinderViewModel::probeGit(const fs::path& root) {
    auto inside = GitRunner::run({"git", "rev-parse", "--is-inside-work-tree"}, root);
    if (!inside.succeeded()) {
        // Only git's own answer means "not a repository"; a folder it cannot enter, or no
        // git at all, is a failure to tell.
        bool notRepo = inside.standardError.find("not a git repository") != std::string::npos;
        return {notRepo ? GitProbeOutcome::notRepo : GitProbeOutcome::failure, {}};
    }
    auto snapshot = GitSnapshot::read(root.string());
    return {snapshot.isRepo ? GitProbeOutcome::repo : GitProbeOutcome::failure, std::move(snapshot)};
}

void FinderViewModel::refreshGitStatus() {
    if (!rootURL) return;
    // Only the first read shows as probing; later ones leave the previous answer in place until
    // the new one arrives.
    if (gitProbeOutcome == GitProbeOutcome::unknown) {
        gitProbeOutcome = GitProbeOutcome::probing;
        if (onGitChanged) onGitChanged();
    }
    // Only the newest read is applied, so a slow one never overwrites a later answer.
    int read = ++gitReads_;
    // The thread may outlive the model. It carries this weak pointer and its own copy of the root,
    // and uses "this" only in the main-queue step.
    std::weak_ptr<bool> alive = alive_;
    std::thread([this, alive, read, root = *rootURL] {
        auto [outcome, snapshot] = probeGit(root);
        MainQueue::async([this, alive, read, outcome, snapshot = std::move(snapshot)]() mutable {
            // The alive check must come first, since gitReads_ belongs to the model. If reads 1
            // and 2 overlap and 1 ends last, 1 differs from the counter's 2 and is dropped.
            if (alive.expired() || read != gitReads_) return;
            gitProbeOutcome = outcome;
            // Copied before the snapshot is moved away on the next line.
            gitBranch = snapshot.branch;
            gitStatus = std::move(snapshot);
            if (onGitChanged) onGitChanged();
        });
    }).detach();
}

} // namespace orvane
