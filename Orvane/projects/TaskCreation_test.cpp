/*
 * Runs TaskCreation against a real git repository and store in a temporary folder. One project
 * goes through a creation, a second task of the same title, a refused and a forced deletion, and a
 * failed creation, each step relying on what the earlier ones left behind. Completions come
 * through the main queue, so the test runs the main loop until the outcome is set and clears it
 * before the next create.
 */
#include "projects/TaskCreation.h"

#include "AtomicFileWriter.h"
#include "platform/MainLoopTestHelper.h"
#include "projects/worktrees/GitRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

ShellCommandResult git(std::vector<std::string> args, const fs::path& dir) {
    args.insert(args.begin(), "git");
    return GitRunner::run(args, dir);
}

} // namespace

// A task on a new worktree: recorded at once, the worktree made with the setup entries,
// then deleted with its worktree and branch. A failed worktree leaves no task behind.
TEST(TaskCreation, NewWorktreeWithSetupThenDeleteWithWorktreeAndBranch) {
    char tmpl[] = "/tmp/orvane-taskcreation-XXXXXX";
    fs::path base = ::mkdtemp(tmpl);
    fs::path repo = base / "repo";
    fs::create_directories(repo);
    git({"init", "-q", "-b", "main"}, repo);
    // A worktree needs a commit to start from. The identity is given on the command line, so the
    // machine's git configuration does not matter.
    git({"-c", "user.email=t@example.org", "-c", "user.name=T", "commit", "-q", "--allow-empty", "-m", "x"}, repo);
    // Never committed, so a checkout alone cannot bring it into the worktree; finding it there
    // later proves that the setup copied it.
    std::ofstream(repo / ".env") << "A=1\n";
    fs::create_directories(repo / "node_modules");
    std::ofstream(repo / ".gitignore") << ".env\n";

    OrvaneProjectStore store(base / "store");
    auto project = store.createProject("Web", repo.string());
    store.setWorktreeRootOverride(project.id, (base / "trees").string());
    store.setSetup(project.id, ProjectSetupHook{{{".env", SetupEntryMode::copy, true},
                                                 {"node_modules/", SetupEntryMode::symlink, true}},
                                                std::nullopt});
    NewTaskRequest request;
    request.title = "Fix Login";
    // The empty branch leaves the name to the plan made from the title.
    request.newWorktree = NewTaskRequest::NewWorktree{"", std::nullopt};
    std::optional<TaskCreationOutcome> done;
    auto taskID = TaskCreation::create(store, request, project.id, [&](const TaskCreationOutcome& o) { done = o; });
    ASSERT_TRUE(taskID);
    auto* task = store.project(project.id)->task(*taskID);
    ASSERT_TRUE(task && task->workspace.worktree);
    // Checked before the main loop has run: path and branch come from the plan, whether or not git
    // has finished.
    EXPECT_EQ(task->workspace.worktree->path, (base / "trees" / "fix-login").string());
    EXPECT_EQ(task->workspace.worktree->branch, "orvane/fix-login");
    ASSERT_TRUE(runMainLoopUntil([&] { return done.has_value(); }, 20));
    ASSERT_FALSE(done->error) << *done->error;
    fs::path tree = base / "trees" / "fix-login";
    EXPECT_EQ(readWholeFile(tree / ".env").value_or(""), "A=1\n");
    EXPECT_TRUE(fs::is_symlink(tree / "node_modules"));
    // The entry is written without its trailing slash, because a pattern ending in a slash matches
    // only directories and git does not count a symlink as one.
    EXPECT_NE(readWholeFile(repo / ".git/info/exclude").value_or("").find("\nnode_modules\n"), std::string::npos);

    // Same title again: the second worktree gets its own folder and branch.
    done.reset();
    auto second = TaskCreation::create(store, request, project.id, [&](const TaskCreationOutcome& o) { done = o; });
    ASSERT_TRUE(runMainLoopUntil([&] { return done.has_value(); }, 20));
    EXPECT_EQ(store.project(project.id)->task(*second)->workspace.worktree->branch, "orvane/fix-login-2");

    // A failed removal keeps the task: a dirty worktree without force.
    std::ofstream(tree / "new.txt") << "x";
    auto refused = TaskCreation::deleteWithWorktree(store, *taskID, project.id, true, false);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("uncommitted change"), std::string::npos);
    EXPECT_TRUE(store.project(project.id)->task(*taskID));
    // No value means success, so this expects the forced removal to go through despite the
    // untracked file.
    EXPECT_FALSE(TaskCreation::deleteWithWorktree(store, *taskID, project.id, true, true));
    EXPECT_FALSE(store.project(project.id)->task(*taskID));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_FALSE(git({"show-ref", "--verify", "--quiet", "refs/heads/orvane/fix-login"}, repo).succeeded());

    // A branch that is checked out already: the worktree fails and the task goes again.
    done.reset();
    request.newWorktree->branch = "main";
    auto failed = TaskCreation::create(store, request, project.id, [&](const TaskCreationOutcome& o) { done = o; });
    // An id is returned even here, since git's failure becomes known only later, through the
    // outcome.
    ASSERT_TRUE(failed);
    ASSERT_TRUE(runMainLoopUntil([&] { return done.has_value(); }, 20));
    ASSERT_TRUE(done->error);
    EXPECT_FALSE(store.project(project.id)->task(*failed));
    std::error_code ec;
    fs::remove_all(base, ec);
}
