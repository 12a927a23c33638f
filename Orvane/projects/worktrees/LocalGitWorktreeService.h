#pragma once

// Worktrees of repositories on this computer, through git. Every call blocks until git has
// exited (or its time limit passed); callers keep it off the main thread.
#include "projects/OrvaneProject.h"

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

struct WorktreeInfo {
    std::string path;
    std::optional<std::string> branch;
    std::string head;
    bool isBare = false;
    bool isDetached = false;
    bool isPrunable = false;
    std::optional<std::string> lockReason;
    bool operator==(const WorktreeInfo&) const = default;
};

struct GitWorktreeError {
    enum class Kind {
        notARepository,
        pathIsLinkedWorktree,
        branchCheckedOutElsewhere,
        branchAlreadyExists,
        branchMissing,
        pathExists,
        baseRefMissing,
        invalidBranchName,
        dirtyWorktree,
        outsideManagedRoot,
        gitFailed,
        timedOut,
        unsupportedRemotely,
    };
    Kind kind;
    // The path, branch, reference, label or operation the case names.
    std::string subject;
    // The second path (branchCheckedOutElsewhere) or git's standard error (gitFailed).
    std::string detail;
    int number = 0; // change count or exit status
    std::string description() const;
    bool operator==(const GitWorktreeError&) const = default;
};

enum class SetupPathStatus { ignored, untracked, tracked, missing };

struct SetupApplyResult {
    enum class Outcome {
        failed,
        linked,
        copied,
        skippedSourceMissing,
        skippedDestinationExists,
        refusedTracked,
        refusedOutsideRoot
    };
    SetupEntry entry;
    Outcome outcome;
    std::string message; // the file system's words for `failed`
    bool operator==(const SetupApplyResult&) const = default;
};

template <typename T>
using GitResult = std::expected<T, GitWorktreeError>;

// What both the local and the SSH host's worktree services offer.
class GitWorktreeService {
public:
    virtual ~GitWorktreeService() = default;
    virtual GitResult<std::string> repoRoot(const std::string& folder) const = 0;
    virtual GitResult<std::vector<WorktreeInfo>> list(const std::string& repoRoot) const = 0;
    virtual std::vector<std::string> branches(const std::string& repoRoot) const = 0;
    virtual bool isValidBranchName(const std::string& name) const = 0;
    virtual GitResult<WorktreeInfo> create(const std::string& repoRoot, const std::string& path,
                                           const std::string& branch, const std::optional<std::string>& baseRef,
                                           bool useExistingBranch) const = 0;
    virtual int dirtyCount(const std::string& path) const = 0;
    virtual GitResult<void> remove(const std::string& repoRoot, const std::string& path, bool force,
                                   const std::vector<std::string>& managedRoots) const = 0;
    virtual std::vector<SetupApplyResult> applySetup(const std::string& repoRoot, const std::string& worktreePath,
                                                     const ProjectSetupHook& hook) const = 0;
};

class LocalGitWorktreeService : public GitWorktreeService {
public:
    GitResult<std::string> repoRoot(const std::string& folder) const override;
    GitResult<std::vector<WorktreeInfo>> list(const std::string& repoRoot) const override;
    std::vector<std::string> branches(const std::string& repoRoot) const override;
    bool isValidBranchName(const std::string& name) const override;
    GitResult<WorktreeInfo> create(const std::string& repoRoot, const std::string& path, const std::string& branch,
                                   const std::optional<std::string>& baseRef, bool useExistingBranch) const override;
    int dirtyCount(const std::string& path) const override;
    GitResult<void> remove(const std::string& repoRoot, const std::string& path, bool force,
                           const std::vector<std::string>& managedRoots) const override;
    std::vector<SetupApplyResult> applySetup(const std::string& repoRoot, const std::string& worktreePath,
                                             const ProjectSetupHook& hook) const override;

    bool branchExists(const std::string& repoRoot, const std::string& branch) const;
    bool resolvesToCommit(const std::string& repoRoot, const std::string& ref) const;
    std::optional<std::string> defaultBaseRef(const std::string& repoRoot) const;
    GitResult<void> prune(const std::string& repoRoot) const;
    GitResult<void> deleteBranch(const std::string& repoRoot, const std::string& branch, bool force) const;
    std::vector<SetupEntry> detectSetupCandidates(const std::string& repoRoot) const;
    SetupPathStatus pathStatus(const std::string& repoRoot, const std::string& path) const;
    static bool isManaged(const std::string& path, const std::vector<std::string>& roots);

private:
    void ensureIgnored(const std::string& repoRoot, const std::string& worktreePath, const std::string& entry) const;
    std::optional<std::string> commonGitDir(const std::string& folder) const;
};

namespace GitWorktreeSupport {
std::vector<WorktreeInfo> parseWorktreeList(const std::string& output, bool nulSeparated);
bool looksLikeValidBranchName(const std::string& name);
// The entry's absolute path inside root, or none when it is empty, absolute, root itself
// or climbs out of root.
std::optional<std::string> resolvedSetupPath(const std::string& root, const std::string& entry);
// The marker line of the block this application keeps in a repository's exclude file.
inline constexpr const char* kExcludeMarker = "# Added by Orvane: worktree symlinks of paths ignored as directories";
} // namespace GitWorktreeSupport

struct WorktreePlan {
    std::string path;
    std::string branch;
    std::string slug;
};

namespace WorktreeNaming {
std::set<std::string> usedSlugs(const OrvaneProject& project);
WorktreePlan plan(const OrvaneProject& project, const std::string& taskTitle, const std::set<std::string>& existingSlugs);
} // namespace WorktreeNaming

struct ForeignWorktree {
    std::string path;
    std::optional<std::string> branch;
    bool operator==(const ForeignWorktree&) const = default;
};

namespace ForeignWorktreeFinder {
// The repository's worktrees that are neither the main checkout nor a task's.
std::vector<ForeignWorktree> find(const std::vector<WorktreeInfo>& all, const std::string& repoRoot,
                                  const std::vector<std::string>& taskPaths);
// The worktree folders of a project's tasks.
std::vector<std::string> taskPaths(const OrvaneProject& project);
} // namespace ForeignWorktreeFinder

} // namespace orvane
