/*
 * Exercises the local worktree service against real git repositories on disk. Each test builds its
 * own Repo, a throwaway folder with one commit, and drops it at scope exit, so the tests share no
 * state and can run in any order. They call the service and then check both the returned value and
 * what the call left behind: files, links, branches and lines in the repository's exclude file.
 * The helpers that parse listings, find foreign worktrees and pick names are checked along the
 * way.
 */
#include "projects/worktrees/LocalGitWorktreeService.h"

#include "AtomicFileWriter.h"
#include "projects/worktrees/GitRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// A real repository with one commit, an ignored ".env" and node_modules, a tracked README.
struct Repo {
    // Parent of the checkout. The tests put their worktrees beside root instead of inside it, so
    // they don't count as untracked files there, and removing this one folder clears everything.
    fs::path base;
    std::string root;
    LocalGitWorktreeService service;
    Repo() {
        // mkdtemp writes the chosen suffix over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/orvane-worktrees-XXXXXX";
        base = ::mkdtemp(tmpl);
        root = (base / "repo").string();
        fs::create_directories(root);
        // The branch name is fixed because git's default depends on the machine's configuration,
        // and RefusalsComeBeforeGitRuns needs "main" to be the branch checked out here.
        run({"init", "-q", "-b", "main"});
        // A commit needs an identity. Setting it in the repository keeps the tests independent of
        // the user's global git configuration.
        run({"config", "user.email", "t@example.org"});
        run({"config", "user.name", "T"});
        // The trailing slash limits the pattern to directories, so it covers the real node_modules
        // folder but not a symbolic link of that name in a worktree. The exclude line checked in
        // the first test exists for that gap.
        write(".gitignore", ".env\nnode_modules/\n");
        write("README", "hello\n");
        write(".env", "SECRET=1\n");
        fs::create_directories(fs::path(root) / "node_modules" / "pkg");
        write("node_modules/pkg/index.js", "x\n");
        // Adding just these two leaves .env and node_modules ignored, which gives the tests both
        // tracked and ignored paths to work with.
        run({"add", ".gitignore", "README"});
        run({"commit", "-q", "-m", "first"});
    }
    ~Repo() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    void write(const std::string& rel, const std::string& text) const {
        std::ofstream(fs::path(root) / rel) << text;
    }
    ShellCommandResult run(std::vector<std::string> args, std::optional<std::string> dir = {}) const {
        args.insert(args.begin(), "git");
        return GitRunner::run(args, fs::path(dir.value_or(root)));
    }
    // Linked worktrees share this file with the main checkout, so lines added while setting up a
    // worktree show up here. An unreadable file reads as empty.
    std::string exclude() const { return readWholeFile(fs::path(root) / ".git/info/exclude").value_or(""); }
};

using O = SetupApplyResult::Outcome;
using K = GitWorktreeError::Kind;

} // namespace

TEST(LocalGitWorktreeService, CreateAppliesSetupAndRemoveTakesItBack) {
    Repo repo;
    auto path = (repo.base / "trees" / "fix-login").string();
    auto info = repo.service.create(repo.root, path, "orvane/fix-login", std::nullopt, false);
    ASSERT_TRUE(info) << info.error().description();
    EXPECT_EQ(info->branch, "orvane/fix-login");

    // Five enabled entries, each meant to end in a different outcome, and a disabled one. Results
    // keep the order of the enabled entries, so the indexes below match the positions here.
    ProjectSetupHook hook{{{"node_modules/", SetupEntryMode::symlink, true},
                           {".env", SetupEntryMode::copy, true},
                           {"README", SetupEntryMode::symlink, true},
                           {"missing.txt", SetupEntryMode::copy, true},
                           {"../outside", SetupEntryMode::copy, true},
                           {"off", SetupEntryMode::copy, false}},
                          std::nullopt};
    auto results = repo.service.applySetup(repo.root, path, hook);
    ASSERT_EQ(results.size(), 5u) << "disabled entries give no result";
    EXPECT_EQ(results[0].outcome, O::linked);
    EXPECT_EQ(results[1].outcome, O::copied);
    EXPECT_EQ(results[2].outcome, O::refusedTracked);
    EXPECT_EQ(results[3].outcome, O::skippedSourceMissing);
    EXPECT_EQ(results[4].outcome, O::refusedOutsideRoot);
    EXPECT_TRUE(fs::is_symlink(fs::path(path) / "node_modules"));
    EXPECT_EQ(readWholeFile(fs::path(path) / ".env").value_or(""), "SECRET=1\n");
    EXPECT_FALSE(fs::is_symlink(fs::path(path) / ".env"));
    auto exclude = repo.exclude();
    // The entry "node_modules/" is written without its slash, because a pattern ending in a slash
    // would not match the link.
    EXPECT_NE(exclude.find(std::string(GitWorktreeSupport::kExcludeMarker) + "\nnode_modules\n"), std::string::npos)
        << exclude;
    EXPECT_EQ(repo.service.dirtyCount(path), 0) << "the link does not show as untracked";

    // A second worktree with the same entry leaves the exclude file as it is.
    auto second = (repo.base / "trees" / "other").string();
    ASSERT_TRUE(repo.service.create(repo.root, second, "orvane/other", std::nullopt, false));
    repo.service.applySetup(repo.root, second, hook);
    EXPECT_EQ(repo.exclude(), exclude);

    // Foreign worktrees: the main checkout and task folders are left out.
    auto all = repo.service.list(repo.root).value();
    EXPECT_EQ(all.size(), 3u);
    // Three worktrees less the main checkout and the task's folder leave one. The slash added to
    // the root checks that paths are not compared as raw text.
    auto foreign = ForeignWorktreeFinder::find(all, repo.root + "/", {path});
    ASSERT_EQ(foreign.size(), 1u);
    EXPECT_EQ(foreign[0].branch, "orvane/other");

    // Remove: a dirty worktree is refused without force; one outside the managed roots always.
    std::ofstream(fs::path(path) / "new.txt") << "x";
    // The untracked new.txt is the one change, so the message must use the singular.
    auto dirty = repo.service.remove(repo.root, path, false, {(repo.base / "trees").string()});
    ASSERT_FALSE(dirty);
    EXPECT_EQ(dirty.error().description(), path + " has 1 uncommitted change.");
    // Force is set here, which shows that it overrides the check for changes but not the one for
    // managed roots.
    auto outside = repo.service.remove(repo.root, path, true, {"/elsewhere"});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().kind, K::outsideManagedRoot);
    ASSERT_TRUE(repo.service.remove(repo.root, path, true, {(repo.base / "trees").string()}));
    EXPECT_FALSE(fs::exists(path));
    // Git refuses to delete a branch that a worktree has checked out, so the worktree has to go
    // first.
    ASSERT_TRUE(repo.service.deleteBranch(repo.root, "orvane/fix-login", true));
    EXPECT_FALSE(repo.service.branchExists(repo.root, "orvane/fix-login"));
}

TEST(LocalGitWorktreeService, RefusalsComeBeforeGitRuns) {
    Repo repo;
    auto path = (repo.base / "t" / "x").string();
    struct Case {
        std::string branch;
        std::optional<std::string> base;
        bool existing;
        K kind;
    } cases[] = {
        {"bad..name", {}, false, K::invalidBranchName},
        {"-x", {}, false, K::invalidBranchName},
        {"main", {}, false, K::branchCheckedOutElsewhere},
        {"nosuch", {}, true, K::branchMissing},
        {"feature", std::string("no-such-ref"), false, K::baseRefMissing},
    };
    // The cases can share one path because a refused call must not create even its parent "t".
    // "main" is asked for as a new branch, yet being checked out is reported ahead of already
    // existing.
    for (const auto& c : cases) {
        auto r = repo.service.create(repo.root, path, c.branch, c.base, c.existing);
        ASSERT_FALSE(r) << c.branch;
        EXPECT_EQ(r.error().kind, c.kind) << c.branch << ": " << r.error().description();
        EXPECT_FALSE(fs::exists(repo.base / "t")) << c.branch;
    }
    auto taken = repo.service.create(repo.root, repo.root, "feature", std::nullopt, false);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind, K::pathExists);
}

TEST(LocalGitWorktreeService, FailedAddRemovesWhatItMade) {
    Repo repo;
    // A locked index of the worktree's admin folder makes "git worktree add" fail after it
    // created the folder and the branch: a file where git wants its worktrees folder.
    std::ofstream(fs::path(repo.root) / ".git" / "worktrees") << "in the way";
    // Neither "deep" nor "er" exists yet, so the cleanup has to take away the parents made for the
    // worktree as well as the worktree folder.
    auto path = (repo.base / "deep" / "er" / "x").string();
    auto r = repo.service.create(repo.root, path, "orvane/x", std::nullopt, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, K::gitFailed);
    EXPECT_FALSE(r.error().description().empty());
    EXPECT_FALSE(fs::exists(repo.base / "deep")) << "folders made for the worktree are gone";
    EXPECT_FALSE(repo.service.branchExists(repo.root, "orvane/x"));
}

TEST(LocalGitWorktreeService, SetupEntriesNeverLeaveTheCheckoutThroughLinks) {
    Repo repo;
    fs::create_directories(repo.base / "secret");
    std::ofstream(repo.base / "secret" / "key") << "k";
    fs::create_symlink(repo.base / "secret", fs::path(repo.root) / "escape");
    auto path = (repo.base / "trees" / "a").string();
    ASSERT_TRUE(repo.service.create(repo.root, path, "orvane/a", std::nullopt, false));
    // A link in the new worktree that leads out of it must not receive a copy either.
    fs::create_symlink(repo.base / "secret", fs::path(path) / "out");
    repo.write(".env.local", "L=1\n");
    // The first two entries are refused because "escape" is a link out of the repository. The
    // third is resolved as text: "out/../.env.local" becomes ".env.local" inside the worktree.
    // Following the link first would give ".env.local" in the parent of "secret", which is
    // outside.
    ProjectSetupHook hook{{{"escape/key", SetupEntryMode::copy, true},
                           {"escape", SetupEntryMode::symlink, true},
                           {"out/../.env.local", SetupEntryMode::copy, true}},
                          std::nullopt};
    auto results = repo.service.applySetup(repo.root, path, hook);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].outcome, O::refusedOutsideRoot);
    EXPECT_EQ(results[1].outcome, O::refusedOutsideRoot);
    EXPECT_EQ(results[2].outcome, O::copied) << "lexical '..' inside the tree is fine";
    EXPECT_FALSE(fs::exists(fs::path(path) / "escape"));
}

// All worktrees of a repository write to one exclude file. If two setups read it, add a line and
// write it back without taking turns, the later write drops the other's line. Worktrees are
// created one by one, so just the setups overlap.
TEST(LocalGitWorktreeService, ConcurrentSetupsLoseNoExcludeLines) {
    Repo repo;
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        names.push_back("dep" + std::to_string(i));
        fs::create_directories(fs::path(repo.root) / names.back());
        std::ofstream(fs::path(repo.root) / names.back() / "f") << i;
    }
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        paths.push_back((repo.base / "trees" / ("w" + std::to_string(i))).string());
        ASSERT_TRUE(repo.service.create(repo.root, paths.back(), "w" + std::to_string(i), std::nullopt, false));
    }
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads run. The vectors
    // are captured by reference, which holds since nothing modifies them before the joins.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            repo.service.applySetup(repo.root, paths[i], ProjectSetupHook{{{names[i], SetupEntryMode::symlink, true}}, std::nullopt});
        });
    for (auto& t : threads) t.join();
    auto exclude = repo.exclude();
    // The newlines on both sides demand a whole line, so a name inside a longer line or two lines
    // run together would not pass.
    for (const auto& n : names) EXPECT_NE(exclude.find("\n" + n + "\n"), std::string::npos) << n << "\n" << exclude;
}

TEST(LocalGitWorktreeService, RepoRootAndListing) {
    Repo repo;
    auto path = (repo.base / "trees" / "a").string();
    ASSERT_TRUE(repo.service.create(repo.root, path, "orvane/a", std::nullopt, false));
    fs::create_directories(fs::path(path) / "sub");
    auto linked = repo.service.repoRoot(path + "/sub");
    ASSERT_FALSE(linked);
    // A folder inside a linked worktree is an error, not a root, and the error's subject carries
    // the main checkout so the caller can offer that instead.
    EXPECT_EQ(linked.error().kind, K::pathIsLinkedWorktree);
    EXPECT_EQ(linked.error().subject, repo.root);
    EXPECT_EQ(repo.service.repoRoot(repo.root).value(), repo.root);
    EXPECT_EQ(repo.service.repoRoot(repo.base.string()).error().kind, K::notARepository);

    // Both forms describe the same two worktrees. The stray "\r" after "/t" must be stripped for
    // them to compare equal, and the last record has no blank line to close it.
    auto a = GitWorktreeSupport::parseWorktreeList(
        "worktree /r\nHEAD abc\nbranch refs/heads/main\n\nworktree /t\r\nHEAD def\ndetached\nlocked\nprunable gone\n",
        false);
    static const char nul[] = "worktree /r\0HEAD abc\0branch refs/heads/main\0\0worktree /t\0HEAD def\0detached\0"
                              "locked\0prunable gone\0";
    // The length is passed explicitly because a string built from the bare pointer would stop at
    // the first NUL. Subtracting one drops the terminator the compiler adds but keeps the NUL that
    // ends the last field.
    auto b = GitWorktreeSupport::parseWorktreeList(std::string(nul, sizeof nul - 1), true);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a, b);
    // A lock without a reason is an empty string; an absent value would mean the worktree is not
    // locked.
    EXPECT_EQ(a[1].lockReason, "");
    EXPECT_TRUE(a[1].isPrunable && a[1].isDetached);

    EXPECT_EQ(repo.service.detectSetupCandidates(repo.root),
              (std::vector<SetupEntry>{{".env", SetupEntryMode::symlink, true},
                                       {"node_modules", SetupEntryMode::symlink, true}}));
    EXPECT_EQ(repo.service.pathStatus(repo.root, "README"), SetupPathStatus::tracked);
    EXPECT_EQ(repo.service.pathStatus(repo.root, ".env"), SetupPathStatus::ignored);
    // The root itself is not a valid setup entry, so it counts as missing although the folder
    // exists.
    EXPECT_EQ(repo.service.pathStatus(repo.root, "."), SetupPathStatus::missing);

    OrvaneProject project;
    project.name = "Web App";
    project.primaryPath = repo.root;
    project.worktreeRootOverride = "/trees/";
    project.branchPrefixOverride = "";
    // "Fix Login" becomes "fix-login", which is taken, so "-2" is added to folder and branch
    // alike. The empty prefix override counts as a choice of no prefix, and the root's trailing
    // slash is not doubled.
    auto plan = WorktreeNaming::plan(project, "Fix Login", {"fix-login"});
    EXPECT_EQ(plan.path, "/trees/fix-login-2");
    EXPECT_EQ(plan.branch, "fix-login-2");
}
