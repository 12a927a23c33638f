/*
 * Turns worktree operations on a local repository into git commands and reads their output back
 * into values. Git runs as a separate process for each question, and no repository state is cached
 * between calls. Creating a worktree checks the name, path and refs first, runs the add, and
 * undoes its own traces if that fails; removal first checks that the path lies in a managed
 * folder. Setup entries are linked or copied into a worktree that already exists, and links are
 * then hidden from git through the shared exclude file. The functions at the end work without git:
 * they parse listings, screen names and paths, plan new worktrees and pick out those that belong
 * to no task.
 */
#include "projects/worktrees/LocalGitWorktreeService.h"

#include "AtomicFileWriter.h"
#include "projects/worktrees/GitRunner.h"

#include <future>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orvane {

namespace {

// Takes the arguments by value so the program name can be put in front. The runner's default time
// limit applies.
ShellCommandResult git(std::vector<std::string> args, const std::optional<fs::path>& dir) {
    args.insert(args.begin(), "git");
    return GitRunner::run(args, dir);
}

// Text made up of blanks alone gives an empty string, which callers here treat as no answer.
std::string trim(const std::string& s) {
    const char* ws = " \t\n\r";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Works on the text alone and reads nothing from disk: "/a/b/../c/" becomes "/a/c". The size check
// keeps the root "/" from being stripped to nothing.
std::string standardized(const std::string& path) {
    std::string s = fs::path(path).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Standardized with symbolic links resolved as far as the path exists.
std::string resolved(const std::string& path) {
    // If the links cannot be resolved, the textual form is used, so callers still have a path to
    // compare.
    std::error_code ec;
    auto r = fs::weakly_canonical(fs::path(standardized(path)), ec);
    return ec ? standardized(path) : standardized(r.string());
}

// The root counts as inside itself. The added slash makes the match stop at a folder boundary:
// "/w/a" contains "/w/a/b" but not "/w/ab". Both paths must be in the same form, either resolved
// or plain.
bool isInside(const std::string& path, const std::string& root) {
    if (path == root) return true;
    std::string prefix = root.ends_with('/') ? root : root + "/";
    return path.starts_with(prefix);
}

// Follows links, so a link whose target is gone counts as absent.
bool fileExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Looks at the link itself, so a dangling link still counts as something occupying the path.
bool existsNoFollow(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

GitWorktreeError gitError(GitWorktreeError::Kind kind, std::string subject, std::string detail = {}, int number = 0) {
    GitWorktreeError e{kind, std::move(subject), std::move(detail), number};
    return e;
}

// After a timeout the runner leaves the status at -1 and git may have printed nothing, so a
// sentence of our own takes the place of its error text.
GitWorktreeError failed(const std::string& label, const ShellCommandResult& r) {
    return {GitWorktreeError::Kind::gitFailed, label, r.timedOut ? "git " + label + " took too long." : r.standardError,
            r.terminationStatus};
}

// Serialises edits of one exclude file between threads and processes: the file itself is
// replaced by rename, so the lock lives beside it.
class ExcludeLock {
public:
    // flock belongs to the opened file, not the process, so two threads that each open it also
    // wait for one another. A wait broken by a signal is started again.
    explicit ExcludeLock(const fs::path& infoDir) {
        fd_ = ::open((infoDir / ".orvane-exclude.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    // Closing the descriptor releases the lock. The lock file stays on disk for the next holder.
    ~ExcludeLock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_ = -1;
};

} // namespace

// The meaning of detail and number depends on the kind: detail is the other checkout's path for a
// branch in use and git's own message for a failed command, while number is a count of changes or
// an exit status.
std::string GitWorktreeError::description() const {
    switch (kind) {
    case Kind::notARepository: return subject + " is not a git repository.";
    case Kind::pathIsLinkedWorktree:
        return "This folder is itself a linked worktree of " + subject +
               ". Point the project at the main repository instead.";
    case Kind::branchCheckedOutElsewhere:
        return "Branch " + subject + " is already checked out in " + detail +
               ". Git allows a branch in one worktree at a time.";
    case Kind::branchAlreadyExists: return "Branch " + subject + " already exists.";
    case Kind::branchMissing: return "Branch " + subject + " does not exist.";
    case Kind::pathExists: return subject + " already exists.";
    case Kind::baseRefMissing: return "Cannot resolve " + subject + " to a commit.";
    case Kind::invalidBranchName: return subject + " is not a valid branch name.";
    case Kind::dirtyWorktree:
        return subject + " has " + std::to_string(number) + " uncommitted change" + (number == 1 ? "" : "s") + ".";
    case Kind::outsideManagedRoot:
        return subject + " is not inside this project's worktrees folder, so it will not be removed.";
    case Kind::gitFailed: {
        // Git's own message is preferred. The exit status is shown when git printed nothing, as in
        // "git worktree prune failed (exit 128)."
        auto text = trim(detail);
        if (!text.empty()) return text;
        return "git " + subject + " failed (exit " + std::to_string(number) + ").";
    }
    case Kind::timedOut: return "git " + subject + " took too long. It may still be running on the host.";
    case Kind::unsupportedRemotely:
        return subject + " is not available on this host. Its Orvane agent is too old or could not start.";
    }
    return {};
}

// Finds the git folder shared by a repository's worktrees. Git may answer relative to the folder
// it ran in, so ".git" asked from "/r" becomes "/r/.git".
std::optional<std::string> LocalGitWorktreeService::commonGitDir(const std::string& folder) const {
    auto r = git({"rev-parse", "--git-common-dir"}, folder);
    if (!r.succeeded()) return std::nullopt;
    auto dir = trim(r.standardOutput);
    if (dir.empty()) return std::nullopt;
    if (!dir.starts_with('/')) dir = standardized(folder + "/" + dir);
    return standardized(dir);
}

// Accepts a folder anywhere inside the main checkout and returns its top. In a linked worktree
// "/w/x" of "/r", the shared git folder is "/r/.git" and not "/w/x/.git", so the call fails with
// an error that names "/r".
GitResult<std::string> LocalGitWorktreeService::repoRoot(const std::string& folder) const {
    auto top = git({"rev-parse", "--show-toplevel"}, folder);
    auto root = trim(top.standardOutput);
    if (!top.succeeded() || root.empty())
        return std::unexpected(gitError(GitWorktreeError::Kind::notARepository, folder));
    auto common = commonGitDir(root);
    if (!common) return root;
    if (standardized(root + "/.git") == *common) return root;
    return std::unexpected(gitError(GitWorktreeError::Kind::pathIsLinkedWorktree,
                                            fs::path(*common).parent_path().string()));
}

GitResult<std::vector<WorktreeInfo>> LocalGitWorktreeService::list(const std::string& repoRoot) const {
    // Fields ended by NUL keep a path that contains a newline in one piece. A git that does not
    // know -z fails here, and the line format is tried instead.
    auto r = git({"worktree", "list", "--porcelain", "-z"}, repoRoot);
    if (r.succeeded()) return GitWorktreeSupport::parseWorktreeList(r.standardOutput, true);
    r = git({"worktree", "list", "--porcelain"}, repoRoot);
    if (r.succeeded()) return GitWorktreeSupport::parseWorktreeList(r.standardOutput, false);
    return std::unexpected(failed("worktree list", r));
}

// Counts changed paths, one per non-empty output line. With -uall git lists untracked files singly
// instead of naming their folder once, so one edited file and a new folder holding two files count
// as 3.
int LocalGitWorktreeService::dirtyCount(const std::string& path) const {
    auto r = git({"status", "--porcelain", "-uall"}, path);
    if (!r.succeeded()) return 0;
    int n = 0;
    std::size_t start = 0;
    while (start < r.standardOutput.size()) {
        auto end = r.standardOutput.find('\n', start);
        if (end == std::string::npos) end = r.standardOutput.size();
        if (end > start) ++n;
        start = end + 1;
    }
    return n;
}

// The branches with the newest commits come first. The empty piece after the last newline is
// dropped by the blank check, and a failed command gives an empty list.
std::vector<std::string> LocalGitWorktreeService::branches(const std::string& repoRoot) const {
    auto r = git({"for-each-ref", "--sort=-committerdate", "--format=%(refname:short)", "refs/heads"}, repoRoot);
    std::vector<std::string> out;
    if (!r.succeeded()) return out;
    std::size_t start = 0;
    while (start <= r.standardOutput.size()) {
        auto end = r.standardOutput.find('\n', start);
        if (end == std::string::npos) end = r.standardOutput.size();
        auto line = r.standardOutput.substr(start, end - start);
        auto b = line.find_first_not_of(" \t");
        if (b != std::string::npos) out.push_back(line.substr(b, line.find_last_not_of(" \t") - b + 1));
        start = end + 1;
    }
    return out;
}

// The text check runs first and spares a process for plainly bad names. It also refuses "@{" and a
// leading "-", which git would otherwise expand as an earlier checkout or read as an option. Git
// then has the final say.
bool LocalGitWorktreeService::isValidBranchName(const std::string& name) const {
    return GitWorktreeSupport::looksLikeValidBranchName(name) &&
           git({"check-ref-format", "--branch", name}, std::nullopt).succeeded();
}

// The full ref name limits the match to local branches, so a tag of the same name does not count.
bool LocalGitWorktreeService::branchExists(const std::string& repoRoot, const std::string& branch) const {
    return git({"show-ref", "--verify", "--quiet", "refs/heads/" + branch}, repoRoot).succeeded();
}

// The "^{commit}" suffix follows an annotated tag to its commit and fails for a ref that leads to
// something else, such as a tree.
bool LocalGitWorktreeService::resolvesToCommit(const std::string& repoRoot, const std::string& ref) const {
    // "--end-of-options" keeps a reference that starts with "-" from reading as an option.
    return git({"rev-parse", "--verify", "--quiet", "--end-of-options", ref + "^{commit}"}, repoRoot).succeeded();
}

// Gives the current branch's name. With a detached HEAD symbolic-ref fails, and the short commit
// hash stands in for it.
std::optional<std::string> LocalGitWorktreeService::defaultBaseRef(const std::string& repoRoot) const {
    auto r = git({"symbolic-ref", "--quiet", "--short", "HEAD"}, repoRoot);
    if (r.succeeded() && !trim(r.standardOutput).empty()) return trim(r.standardOutput);
    r = git({"rev-parse", "--short", "HEAD"}, repoRoot);
    if (r.succeeded() && !trim(r.standardOutput).empty()) return trim(r.standardOutput);
    return std::nullopt;
}

// Git changes nothing on disk until "worktree add" runs, so the refusals before it need no
// cleanup. With useExistingBranch the branch must exist and baseRef plays no part; without it the
// branch must be new.
GitResult<WorktreeInfo> LocalGitWorktreeService::create(const std::string& repoRoot, const std::string& path,
                                                        const std::string& branch,
                                                        const std::optional<std::string>& baseRef,
                                                        bool useExistingBranch) const {
    using K = GitWorktreeError::Kind;
    if (!isValidBranchName(branch)) return std::unexpected(gitError(K::invalidBranchName, branch));
    // A dangling link also counts as taken. The cleanup after a failed add relies on this check
    // having found the path empty.
    if (existsNoFollow(path)) return std::unexpected(gitError(K::pathExists, path));
    // The three checks only read the repository, so they run at once; their answers are
    // judged in the order below. "show-ref" prints the branch's commit, so the new worktree's
    // head is known without listing the worktrees again after the add.
    std::string base = baseRef.value_or("HEAD");
    // Both tasks hold references to this call's arguments, and both are collected with get()
    // before the first return below.
    auto listing = std::async(std::launch::async, [&] { return list(repoRoot); });
    auto refCheck = std::async(std::launch::async,
                               [&] { return git({"show-ref", "--verify", "refs/heads/" + branch}, repoRoot); });
    // Without a base the new branch starts at the main checkout's HEAD: the same commit as its
    // current branch, found with one git process instead of three.
    std::optional<ShellCommandResult> commit;
    // For an existing branch this stays empty; it is read below just in the branch that creates a
    // new one.
    if (!useExistingBranch)
        commit = git({"rev-parse", "--verify", "--quiet", "--end-of-options", base + "^{commit}"}, repoRoot);
    auto worktrees = listing.get();
    auto ref = refCheck.get();
    // Judged before the existence checks, so a new branch whose name is already checked out is
    // reported with the folder that holds it. A listing that failed counts as empty here, since
    // git refuses such a branch itself.
    for (const auto& w : worktrees.value_or(std::vector<WorktreeInfo>{}))
        if (w.branch == branch) return std::unexpected(gitError(K::branchCheckedOutElsewhere, branch, w.path));
    bool hadBranch = ref.succeeded();
    if (useExistingBranch && !hadBranch) return std::unexpected(gitError(K::branchMissing, branch));
    if (!useExistingBranch && hadBranch) return std::unexpected(gitError(K::branchAlreadyExists, branch));

    std::string head;
    std::vector<std::string> args = {"worktree", "add"};
    if (fileExists(fs::path(repoRoot) / ".gitmodules")) args.push_back("--recurse-submodules");
    if (useExistingBranch) {
        // The line reads "<commit> refs/heads/<branch>", so the text before the first space is the
        // commit.
        head = trim(ref.standardOutput.substr(0, ref.standardOutput.find(' ')));
        args.insert(args.end(), {"--", path, branch});
    } else {
        if (!commit->succeeded()) return std::unexpected(gitError(K::baseRefMissing, base));
        head = trim(commit->standardOutput);
        // --no-track stops git from making a remote base the new branch's upstream. The "--" keeps
        // the path from being read as an option.
        args.insert(args.end(), {"--no-track", "-b", branch, "--", path, base});
    }
    // Folders made on the way to the worktree, outermost first, so a failure can take them back.
    std::vector<fs::path> madeFolders;
    // Must run before git creates these folders. For "/w/p/t" with just "/w" present, it records
    // "/w/p"; the walk upward ends at the first folder that exists.
    for (fs::path p = fs::path(path).parent_path(); !p.empty() && !existsNoFollow(p); p = p.parent_path())
        madeFolders.insert(madeFolders.begin(), p);
    auto r = git(args, repoRoot);
    if (!r.succeeded()) {
        std::error_code ec;
        if (existsNoFollow(path)) fs::remove_all(path, ec);
        // Innermost first, because remove deletes a folder only when it is empty. One that has
        // gained other content in the meantime stays.
        for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) fs::remove(*it, ec);
        // The prune drops git's record of the half-made worktree. It has to come before the branch
        // deletion, as git will not delete a branch it still believes is checked out.
        git({"worktree", "prune"}, repoRoot);
        // Deletes the branch only if this call asked for a new one and the name was free
        // beforehand.
        if (!useExistingBranch && !hadBranch && branchExists(repoRoot, branch))
            git({"branch", "-D", "--", branch}, repoRoot);
        return std::unexpected(failed("worktree add", r));
    }
    // As git lists it: links resolved.
    WorktreeInfo made;
    made.path = resolved(path);
    made.branch = branch;
    made.head = head;
    return made;
}

// An empty list of roots means no restriction, but a list holding nothing except blank entries
// allows nothing. Links are resolved on both sides, so a link inside a root cannot stand for a
// folder outside it.
bool LocalGitWorktreeService::isManaged(const std::string& path, const std::vector<std::string>& roots) {
    if (roots.empty()) return true;
    auto p = resolved(path);
    for (const auto& root : roots) {
        if (root.empty()) continue;
        if (isInside(p, resolved(root))) return true;
    }
    return false;
}

// The folder check comes first and holds even with force, which lifts just the check for
// uncommitted changes. Once git has removed the worktree, the outcome of the closing prune does
// not alter the result.
GitResult<void> LocalGitWorktreeService::remove(const std::string& repoRoot, const std::string& path, bool force,
                                                const std::vector<std::string>& managedRoots) const {
    using K = GitWorktreeError::Kind;
    if (!isManaged(path, managedRoots)) return std::unexpected(gitError(K::outsideManagedRoot, path));
    if (!force)
        if (int n = dirtyCount(path); n > 0) return std::unexpected(gitError(K::dirtyWorktree, path, {}, n));
    std::vector<std::string> args = {"worktree", "remove"};
    if (force) args.push_back("--force");
    args.insert(args.end(), {"--", path});
    auto r = git(args, repoRoot);
    if (!r.succeeded() && force) {
        std::string err = r.standardError;
        // Lower-casing makes the match independent of git's capitals. The second --force is kept
        // to errors that mention both words, because git also takes it as leave to remove a locked
        // worktree.
        std::transform(err.begin(), err.end(), err.begin(), ::tolower);
        if (err.find("submodule") != std::string::npos && err.find("modified") != std::string::npos)
            r = git({"worktree", "remove", "--force", "--force", "--", path}, repoRoot);
    }
    if (!r.succeeded()) return std::unexpected(failed("worktree remove", r));
    (void)prune(repoRoot);
    return {};
}

// Clears git's records of worktrees whose folders are gone; it deletes no checkout.
GitResult<void> LocalGitWorktreeService::prune(const std::string& repoRoot) const {
    auto r = git({"worktree", "prune"}, repoRoot);
    if (!r.succeeded()) return std::unexpected(failed("worktree prune", r));
    return {};
}

// With -d git refuses a branch that is not fully merged, while -D deletes it regardless.
GitResult<void> LocalGitWorktreeService::deleteBranch(const std::string& repoRoot, const std::string& branch,
                                                      bool force) const {
    auto r = git({"branch", force ? "-D" : "-d", "--", branch}, repoRoot);
    if (!r.succeeded()) return std::unexpected(failed("branch -d", r));
    return {};
}

// Offers a known path if it exists in the repository and git does not track it. Tracked files
// reach a new worktree through the checkout itself. ls-files with --error-unmatch succeeds when
// the name matches something tracked.
std::vector<SetupEntry> LocalGitWorktreeService::detectSetupCandidates(const std::string& repoRoot) const {
    std::vector<SetupEntry> out;
    for (const auto& name : ProjectSetupHook::candidatePaths()) {
        auto p = GitWorktreeSupport::resolvedSetupPath(repoRoot, name);
        if (!p || !fileExists(*p)) continue;
        if (git({"ls-files", "--error-unmatch", "--", name}, repoRoot).succeeded()) continue;
        out.push_back({name, SetupEntryMode::symlink, true});
    }
    return out;
}

// Tracked wins over ignored, and both win over missing, because git answers from its index and
// patterns without needing the file. An absent ".env" covered by an ignore pattern is therefore
// ignored, not missing.
SetupPathStatus LocalGitWorktreeService::pathStatus(const std::string& repoRoot, const std::string& path) const {
    auto p = GitWorktreeSupport::resolvedSetupPath(repoRoot, path);
    if (!p) return SetupPathStatus::missing;
    bool present = fileExists(*p);
    if (git({"ls-files", "--error-unmatch", "--", path}, repoRoot).succeeded()) return SetupPathStatus::tracked;
    if (git({"check-ignore", "-q", "--", path}, repoRoot).succeeded()) return SetupPathStatus::ignored;
    return present ? SetupPathStatus::untracked : SetupPathStatus::missing;
}

// Gives one result per enabled entry, in order; an entry that is refused or fails does not stop
// those after it.
std::vector<SetupApplyResult> LocalGitWorktreeService::applySetup(const std::string& repoRoot,
                                                                  const std::string& worktreePath,
                                                                  const ProjectSetupHook& hook) const {
    using O = SetupApplyResult::Outcome;
    std::vector<SetupApplyResult> results;
    auto realRepo = resolved(repoRoot);
    auto realTree = resolved(worktreePath);
    for (const auto& entry : hook.enabledEntries()) {
        // Wrapping the checks in a lambda lets each one end the entry early while the loop still
        // records its outcome.
        auto outcome = [&]() -> std::pair<O, std::string> {
            auto source = GitWorktreeSupport::resolvedSetupPath(repoRoot, entry.path);
            if (!source) return {O::refusedOutsideRoot, {}};
            if (!fileExists(*source)) return {O::skippedSourceMissing, {}};
            // Links inside the checkout must not lead the entry out of it.
            if (!isInside(resolved(*source), realRepo) || resolved(*source) == realRepo)
                return {O::refusedOutsideRoot, {}};
            // A link in place of a tracked file would show up as a change in the new worktree, so
            // links are refused for tracked paths. Copies pass on to the destination check.
            if (entry.mode == SetupEntryMode::symlink && pathStatus(repoRoot, entry.path) == SetupPathStatus::tracked)
                return {O::refusedTracked, {}};
            auto destination = GitWorktreeSupport::resolvedSetupPath(worktreePath, entry.path);
            if (!destination) return {O::refusedOutsideRoot, {}};
            // Nothing already in the worktree is overwritten, and a dangling link counts as
            // present.
            if (existsNoFollow(*destination)) return {O::skippedDestinationExists, {}};
            std::error_code ec;
            fs::path parent = fs::path(*destination).parent_path();
            // The destination's folder, links followed, must be inside the new worktree.
            if (!isInside(resolved(parent.string()), realTree)) return {O::refusedOutsideRoot, {}};
            fs::create_directories(parent, ec);
            // A failure to make the folder is not reported here; it surfaces as the error of the
            // copy or link that needs the folder.
            ec.clear();
            if (entry.mode == SetupEntryMode::copy) {
                // Folders are copied with their contents, and links inside them are copied as
                // links rather than as the files they point to.
                fs::copy(*source, *destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
                if (ec) return {O::failed, ec.message()};
                return {O::copied, {}};
            }
            // The link leads back to the main checkout, so an edit made through it changes the
            // shared original, unlike an edit to a copy.
            fs::create_symlink(*source, *destination, ec);
            if (ec) return {O::failed, ec.message()};
            // An ignore pattern such as "cache/" matches folders but not a link named "cache", so
            // a path ignored in the main checkout can still show as untracked here.
            ensureIgnored(repoRoot, worktreePath, entry.path);
            return {O::linked, {}};
        }();
        results.push_back({entry, outcome.first, outcome.second});
    }
    return results;
}

// Asks git from inside the worktree, where the link already stands, and adds a pattern just when
// none covers it. The exclude file lies in the common git folder, so the new line applies to the
// main checkout and its other worktrees too.
void LocalGitWorktreeService::ensureIgnored(const std::string& repoRoot, const std::string& worktreePath,
                                            const std::string& entry) const {
    if (git({"check-ignore", "-q", "--", entry}, worktreePath).succeeded()) return;
    auto common = commonGitDir(repoRoot);
    if (!common) return;
    fs::path info = fs::path(*common) / "info";
    std::error_code ec;
    fs::create_directories(info, ec);
    fs::path file = info / "exclude";
    // The trailing slash is dropped because a pattern that ends in one would not match a link.
    std::string pattern = entry.ends_with('/') ? entry.substr(0, entry.size() - 1) : entry;
    static std::mutex inProcess;
    std::lock_guard guard(inProcess);
    // The info folder must exist by now, since the lock file is created in it. Reading, checking
    // and writing all happen under the lock; otherwise two writers could start from the same text
    // and one new line would be lost.
    ExcludeLock lock(info);
    std::string text = readWholeFile(file, 16u * 1024 * 1024).value_or("");
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        auto line = text.substr(start, end - start);
        auto b = line.find_first_not_of(" \t");
        // Whole trimmed lines are compared, so "build" is not taken as present because of
        // "build-out".
        if (b != std::string::npos && line.substr(b, line.find_last_not_of(" \t") - b + 1) == pattern) return;
        start = end + 1;
    }
    // Without this newline the pattern would be glued to an unfinished last line: "*.log" and
    // "cache" would become "*.logcache".
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    // The marker is written once, ahead of the first pattern added here; later patterns go to the
    // end of the file.
    if (text.find(GitWorktreeSupport::kExcludeMarker) == std::string::npos)
        text += std::string(GitWorktreeSupport::kExcludeMarker) + "\n";
    text += pattern + "\n";
    (void)AtomicFileWriter::write(file, text);
}

namespace GitWorktreeSupport {

// Reads one record per worktree: a "worktree" field opens it, the fields after it fill it in, and
// an empty field closes it. Fields it does not know are skipped, so additions to git's format do
// no harm.
std::vector<WorktreeInfo> parseWorktreeList(const std::string& output, bool nulSeparated) {
    std::vector<WorktreeInfo> out;
    WorktreeInfo current;
    // A record without a path is not stored, so repeated calls, as at a blank field followed by
    // the end of the output, add nothing extra.
    auto flush = [&] {
        if (!current.path.empty()) out.push_back(current);
        current = WorktreeInfo{};
    };
    char sep = nulSeparated ? '\0' : '\n';
    std::size_t start = 0;
    while (start <= output.size()) {
        auto end = output.find(sep, start);
        if (end == std::string::npos) end = output.size();
        std::string piece = output.substr(start, end - start);
        start = end + 1;
        while (!piece.empty() && piece.back() == '\r') piece.pop_back();
        while (!piece.empty() && piece.front() == '\r') piece.erase(0, 1);
        if (piece.empty()) {
            flush();
        } else if (piece.starts_with("worktree ")) {
            flush();
            current.path = piece.substr(9);
        } else if (piece.starts_with("HEAD ")) {
            current.head = piece.substr(5);
        } else if (piece.starts_with("branch ")) {
            auto b = piece.substr(7);
            // Cuts the 11 characters of "refs/heads/", so "refs/heads/fix/a" becomes "fix/a".
            // Another kind of ref keeps its full name.
            current.branch = b.starts_with("refs/heads/") ? b.substr(11) : b;
        } else if (piece == "bare") {
            current.isBare = true;
        } else if (piece == "detached") {
            current.isDetached = true;
        } else if (piece == "locked") {
            current.lockReason = "";
        } else if (piece.starts_with("locked ")) {
            current.lockReason = piece.substr(7);
        } else if (piece == "prunable" || piece.starts_with("prunable ")) {
            current.isPrunable = true;
        }
    }
    // Stores the last record when the output ends without an empty field.
    flush();
    return out;
}

// A quick screen without a process, with a limit of 200 characters. Passing it is not proof:
// "a/.b" gets through here and is left for git to refuse.
bool looksLikeValidBranchName(const std::string& name) {
    if (name.empty()) return false;
    // Characters, not bytes: count the starts of UTF-8 sequences.
    std::size_t chars = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted, so "é", stored as C3 A9,
    // counts as one character.
    for (unsigned char c : name)
        if ((c & 0xC0) != 0x80) ++chars;
    if (chars > 200) return false;
    if (name.front() == '/' || name.front() == '-' || name.front() == '.') return false;
    if (name.back() == '/' || name.back() == '.' || name.ends_with(".lock")) return false;
    if (name.find("..") != std::string::npos || name.find("//") != std::string::npos ||
        name.find("@{") != std::string::npos)
        return false;
    // Read as unsigned, so the bytes of non-ASCII letters are not negative and do not fall under
    // the test for control characters.
    for (unsigned char c : name)
        if (c < 32 || c == 127 || c == ' ' || c == '~' || c == '^' || c == ':' || c == '?' || c == '*' || c == '[' ||
            c == '\\')
            return false;
    return true;
}

// Joins an entry to its root by text alone and refuses one that leaves it. With root "/r",
// "a/../b" gives "/r/b", while "../x", "../r2" and "." give nothing. Links are not followed, so
// applySetup checks the resolved paths as well.
std::optional<std::string> resolvedSetupPath(const std::string& root, const std::string& entry) {
    if (entry.empty() || entry.front() == '/') return std::nullopt;
    std::string r = standardized(root);
    std::string candidate = standardized(r + "/" + entry);
    std::string prefix = r.ends_with('/') ? r : r + "/";
    if (candidate == r || !candidate.starts_with(prefix)) return std::nullopt;
    return candidate;
}

} // namespace GitWorktreeSupport

namespace WorktreeNaming {

// Collects the last folder name of each task's worktree, such as "fix-a" for "/w/fix-a/".
// Standardizing comes first because a path that ends in a slash has an empty filename.
std::set<std::string> usedSlugs(const OrvaneProject& project) {
    std::set<std::string> out;
    for (const auto& t : project.tasks)
        if (t.workspace.worktree) out.insert(fs::path(standardized(t.workspace.worktree->path)).filename().string());
    return out;
}

// Works out names without creating anything. Folder and branch share one slug: with root "/w",
// slug "fix-a" and no branch prefix override, the result is "/w/fix-a" and "orvane/fix-a". The
// slug is made unique only against the names passed in.
WorktreePlan plan(const OrvaneProject& project, const std::string& taskTitle, const std::set<std::string>& existing) {
    std::string slug = OrvaneSlug::unique(OrvaneSlug::make(taskTitle), existing);
    std::string root = project.worktreeRootOverride.value_or(project.defaultWorktreeRoot());
    std::string path = root.ends_with('/') ? root + slug : root + "/" + slug;
    std::string branch = project.branchPrefixOverride.value_or("orvane/") + slug;
    return {path, branch, slug};
}

} // namespace WorktreeNaming

namespace ForeignWorktreeFinder {

// Leaves out the main checkout, bare and prunable entries, and worktrees that belong to tasks.
// Paths are compared with links resolved, so two spellings of one folder match, but the result
// keeps the path as listed.
std::vector<ForeignWorktree> find(const std::vector<WorktreeInfo>& all, const std::string& repoRoot,
                                  const std::vector<std::string>& taskPaths) {
    auto main = resolved(repoRoot);
    std::set<std::string> tasks;
    for (const auto& p : taskPaths) tasks.insert(resolved(p));
    std::vector<ForeignWorktree> out;
    for (const auto& w : all) {
        auto n = resolved(w.path);
        if (n == main || w.isBare || w.isPrunable || tasks.contains(n)) continue;
        out.push_back({w.path, w.isDetached ? std::nullopt : w.branch});
    }
    // Sorted by folder name, then by full path, so folders of the same name in different places
    // keep a steady order: "/b/x" comes before "/a/y".
    std::sort(out.begin(), out.end(), [](const ForeignWorktree& a, const ForeignWorktree& b) {
        auto la = fs::path(a.path).filename().string(), lb = fs::path(b.path).filename().string();
        return la != lb ? la < lb : a.path < b.path;
    });
    return out;
}

// Tasks without a worktree add nothing. The paths are returned as stored, since find resolves them
// itself.
std::vector<std::string> taskPaths(const OrvaneProject& project) {
    std::vector<std::string> out;
    for (const auto& t : project.tasks)
        if (t.workspace.worktree) out.push_back(t.workspace.worktree->path);
    return out;
}

} // namespace ForeignWorktreeFinder

} // namespace orvane
