/*
 * Exercises the workspace choice against real git repositories in temporary folders and against
 * hand-filled probe data. The first test runs the whole path: probe a repository, reuse a linked
 * worktree, ask for a new one, then switch worktrees off, with one request filled again at each
 * stage. The second sets the probe by hand, so it needs no git and covers the numbering of names.
 * The last probes a folder that is no repository.
 */
#include "projects/NewTaskWorkspace.h"

#include "projects/worktrees/GitRunner.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// The identity is passed on the command line so that commits work on a machine without git
// settings. Five words go in front, so args[5] in the failure message is the git subcommand the
// caller gave.
void git(std::vector<std::string> args, const fs::path& dir) {
    args.insert(args.begin(), {"git", "-c", "user.email=t@example.org", "-c", "user.name=T"});
    ASSERT_TRUE(GitRunner::run(args, dir).succeeded()) << args[5];
}

// A repository on "main" with an older branch "feature/login" checked out in a linked worktree
// and a newer one "fix/typo".
struct Repo {
    fs::path base, repo, linked;
    // The work sits in make because ASSERT macros return from the function with no value, which a
    // constructor doesn't allow.
    Repo() { make(); }
    void make() {
        char tmpl[] = "/tmp/orvane-new-task-XXXXXX";
        base = ::mkdtemp(tmpl);
        repo = base / "app";
        linked = base / "login-tree";
        fs::create_directories(repo);
        git({"init", "-q", "-b", "main"}, repo);
        // An older commit, so the order by commit date is certain.
        ASSERT_EQ(std::system(("cd '" + repo.string() +
                               "' && GIT_COMMITTER_DATE=2020-01-01T00:00:00 git -c user.email=t@example.org -c "
                               "user.name=T commit -q --allow-empty -m one")
                                  .c_str()),
                  0);
        // The branch starts at the old commit on main and gets no commit of its own, while
        // "fix/typo" gets a new one below, so "fix/typo" is the more recent of the two.
        git({"branch", "feature/login"}, repo);
        git({"worktree", "add", "-q", linked.string(), "feature/login"}, repo);
        git({"checkout", "-q", "-b", "fix/typo"}, repo);
        git({"commit", "-q", "--allow-empty", "-m", "two"}, repo);
        // Going back to main makes the current branch differ from the newest one. Otherwise the
        // test couldn't tell "current first" from "newest first".
        git({"checkout", "-q", "main"}, repo);
    }
    ~Repo() { fs::remove_all(base); }
};

} // namespace

TEST(NewTaskWorkspace, TheProbeReadsBranchesWithTheCurrentFirstAndAnExistingWorktreeIsReused) {
    Repo r;
    OrvaneProject project;
    project.primaryPath = r.repo.string();
    project.extraPaths = {(r.base / "docs").string()};
    NewTaskWorkspace w{&project};
    w.probe = probeNewTask(project);
    EXPECT_TRUE(w.probe.installedAgentIDs.contains("shell"));
    EXPECT_EQ(w.probe.currentBranch, std::optional<std::string>("main"));
    ASSERT_EQ(w.probe.branches.size(), 3u);
    EXPECT_EQ(w.probe.branches[0], "main") << "the current branch leads";
    EXPECT_EQ(w.probe.branches[1], "fix/typo") << "then the most recently committed";
    ASSERT_EQ(w.adoptableWorktrees().size(), 1u) << "the project's own checkout is never offered";
    // Both sides are resolved because git may report the path with symbolic links followed, as
    // where "/tmp" is itself a link.
    EXPECT_EQ(fs::canonical(w.adoptableWorktrees()[0].path), fs::canonical(r.linked));

    NewTaskRequest request;
    w.baseBranch = "feature/login";
    w.useWorktree = true;
    ASSERT_TRUE(w.worktreeHoldingBaseBranch());
    EXPECT_TRUE(w.isComplete());
    w.fill(request);
    ASSERT_TRUE(request.existingWorktree);
    EXPECT_FALSE(request.newWorktree);
    EXPECT_EQ(request.existingWorktree->branch, "feature/login");

    // With no base branch there is nothing to reuse, so the same request must now carry a new
    // worktree, named from the typed text without its outer spaces.
    w.baseBranch = "";
    w.worktreeName = "  Fix login ";
    w.fill(request);
    ASSERT_TRUE(request.newWorktree);
    EXPECT_EQ(request.newWorktree->branch, "orvane/fix-login");
    EXPECT_EQ(request.newWorktree->baseRef, std::optional<std::string>("main")) << "no base chosen: the current branch";
    w.useWorktree = false;
    w.fill(request);
    EXPECT_FALSE(request.newWorktree || request.existingWorktree);

    w.pathIndex = 1;
    EXPECT_EQ(w.taskDirectory(), project.extraPaths[0]);
    w.pathIndex = 2;
    EXPECT_EQ(w.taskDirectory(), project.primaryPath) << "an index past the folders falls back to the primary";

    EXPECT_EQ(filteredBranches(w.probe.branches, " \tLOGIN "), std::vector<std::string>{"feature/login"});
    EXPECT_EQ(filteredBranches(w.probe.branches, "  ").size(), 3u);
    EXPECT_TRUE(filteredBranches(w.probe.branches, "nothing").empty());
}

TEST(NewTaskWorkspace, NewBranchNamesSkipTakenOnesAndFollowThePrefix) {
    OrvaneProject project;
    project.primaryPath = "/srv/app";
    NewTaskWorkspace w{&project};
    w.probe.branches = {"main", "orvane/main", "orvane/main-2"};
    // This branch is known only through a worktree and isn't in the branch list, so the "Fix it"
    // case shows that both sources count as taken.
    w.probe.existingWorktrees = {{"/srv/t", std::string("orvane/fix-it")}};
    struct Case {
        std::optional<std::string> prefix;
        std::string base, name, branch, placeholder;
    };
    // An empty prefix is not the same as none: it gives "main-2" straight from the slug, while no
    // prefix gives "orvane/". With neither base nor name, the slug falls back to "task".
    const std::vector<Case> cases = {
        {std::nullopt, "main", "", "orvane/main-3", "main"},
        {std::nullopt, "main", "Fix it", "orvane/fix-it-2", "main"},
        {std::nullopt, "", "", "orvane/task", "name (optional)"},
        {std::string(""), "main", "", "main-2", "main"},
        {std::string("me/"), "feature/Login", "", "me/feature-login", "feature-login"},
    };
    for (const auto& c : cases) {
        project.branchPrefixOverride = c.prefix;
        w.baseBranch = c.base;
        w.worktreeName = c.name;
        EXPECT_EQ(w.newWorktreeBranch(), c.branch) << c.base << " / " << c.name;
        EXPECT_EQ(w.defaultWorktreeName(), c.placeholder) << c.base;
    }
}

TEST(NewTaskWorkspace, AFolderOutsideAnyRepositoryOffersNoBranches) {
    char tmpl[] = "/tmp/orvane-new-task-plain-XXXXXX";
    fs::path plain = ::mkdtemp(tmpl);
    OrvaneProject project;
    project.primaryPath = plain.string();
    auto probe = probeNewTask(project);
    // Finding no repository isn't an error; the git fields just keep their empty defaults.
    EXPECT_TRUE(probe.branches.empty() && probe.existingWorktrees.empty() && !probe.currentBranch);
    fs::remove_all(plain);
}
