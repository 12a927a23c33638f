/*
 * Turns a folder into a project in two steps, a scan that asks git and a later store write that
 * needs only what the scan kept, so each can run on its own thread.
 */
#include "projects/ProjectFolderScan.h"

#include "projects/worktrees/LocalGitWorktreeService.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace orvane {

std::expected<ProjectFolderScan, std::string> ProjectFolderScan::run(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::unexpected(folder + " is not a directory");
    LocalGitWorktreeService git;
    ProjectFolderScan scan{folder, {}};
    // Other git errors do not refuse the folder: root stays as given.
    if (auto r = git.repoRoot(folder))
        scan.root = *r;
    else if (r.error().kind == GitWorktreeError::Kind::pathIsLinkedWorktree)
        return std::unexpected(r.error().description());
    scan.candidates = git.detectSetupCandidates(scan.root);
    return scan;
}

OrvaneProject ProjectFolderScan::add(OrvaneProjectStore& store, const std::optional<std::string>& name,
                                     const std::optional<UUID>& spaceID) const {
    auto project = store.createProject(name.value_or(fs::path(root).filename().string()), root, std::nullopt, spaceID);
    if (!candidates.empty()) store.setSetup(project.id, ProjectSetupHook{candidates, std::nullopt});
    // Looked up again because the local copy predates setSetup.
    return *store.project(project.id);
}

} // namespace orvane
