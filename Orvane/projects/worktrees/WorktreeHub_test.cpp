/*
 * Checks WorktreeHub in two ways: path, occupant and host-root rules on literal strings, and
 * listing, creating and removing against a real git repository that HubRepo builds in a temporary
 * folder. The git tests run as sequences, where worktrees made by earlier steps are counted,
 * edited or removed by later ones. Moving or adding a step therefore changes the row counts
 * expected further down.
 */
#include "projects/worktrees/WorktreeHub.h"

#include "projects/worktrees/GitRunner.h"
#include "ssh/RemoteGitWorktreeService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// A throwaway repository with one commit on main. Its folder name has a space, so the git calls
// must cope with one. The worktree root override lies beside the repository under base, so
// removing base in the destructor takes the repository and the worktrees together.
struct HubRepo {
    fs::path base;
    std::string root;
    OrvaneProject project;
    WorktreeContext context;
    HubRepo() {
        // mkdtemp writes the chosen name over the X characters, so the template must be a writable
        // array.
        char tmpl[] = "/tmp/orvane-hub-XXXXXX";
        base = ::mkdtemp(tmpl);
        root = (base / "My App").string();
        fs::create_directories(root);
        git({"init", "-q", "-b", "main"});
        // An identity in the repository's own configuration lets the commit succeed on a machine
        // that has none set globally.
        git({"config", "user.email", "t@example.org"});
        git({"config", "user.name", "T"});
        // Git ignores .env and the commit leaves it out, so a checkout alone cannot bring it into
        // a new worktree. Finding it there proves that the project's copy entry ran.
        std::ofstream(fs::path(root) / ".gitignore") << ".env\n";
        std::ofstream(fs::path(root) / ".env") << "KEY=1\n";
        std::ofstream(fs::path(root) / "README") << "hi\n";
        git({"add", ".gitignore", "README"});
        git({"commit", "-q", "-m", "first"});
        project.name = "My App";
        project.primaryPath = root;
        project.worktreeRootOverride = (base / "trees").string();
        project.setup = ProjectSetupHook{};
        project.setup->entries.push_back(SetupEntry{".env", SetupEntryMode::copy});
        context.directory = root;
        context.project = project;
    }
    ~HubRepo() {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    ShellCommandResult git(std::vector<std::string> args, std::optional<std::string> dir = {}) const {
        args.insert(args.begin(), "git");
        return GitRunner::run(args, fs::path(dir.value_or(root)));
    }
};

} // namespace

TEST(WorktreeHub, PathsCompareTextually) {
    struct Case { std::string a, b; bool same; };
    for (const auto& c : std::vector<Case>{{"/a/b/../c", "/a/c", true}, {"/a/b/", "/a/b", true},
                                           {"a/b", "/x/a/b", false}, {"/r/wt/feature-x", "/r/wt/feature", false}})
        EXPECT_EQ(WorktreeHub::same(c.a, c.b), c.same) << c.a << " vs " << c.b;
    // Both folders contain the path, and the deeper one wins over /r.
    EXPECT_EQ(WorktreeHub::owner("/r/wt/feature/src", {"/r", "/r/wt/feature"}), "/r/wt/feature");
    // /r/wt/feat is a prefix of the text but not a parent folder: a match has to end at a path
    // separator.
    EXPECT_EQ(WorktreeHub::owner("/r/wt/feature/src", {"/r/wt/feat"}), std::nullopt);
    // A folder owns itself, and the answer comes back without the trailing slash it was given
    // with.
    EXPECT_EQ(WorktreeHub::owner("/r", {"/r/"}), "/r");
    auto roots = WorktreeHub::managedRoots("/x/repo", nullptr);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_NE(roots[0].find("/worktrees/repo-"), std::string::npos) << roots[0];
}

TEST(WorktreeHub, ListsCreatesAndRemovesWithRealGit) {
    HubRepo repo;
    // A worktree made with git by hand is listed but not ours to remove.
    auto foreign = (repo.base / "by-hand").string();
    // Placed outside base/trees, which is what later makes this worktree unmanaged.
    ASSERT_EQ(repo.git({"worktree", "add", "-q", "-b", "hand", foreign}).terminationStatus, 0);

    auto made = WorktreeHub::create(repo.context, "feature/login", std::string("main"), false);
    ASSERT_TRUE(made) << made.error().description();
    // The slash in the branch name becomes a hyphen, so feature/login gets the single folder
    // feature-login under the override root.
    EXPECT_EQ(*made, (repo.base / "trees" / "feature-login").string());
    EXPECT_TRUE(fs::exists(fs::path(*made) / ".env")) << "the project's setup entry was applied";

    // The same slug again gets the next free folder; an existing branch is checked out.
    repo.git({"branch", "feature-login"});
    // No ref called "ignored" exists here, so success also shows that the base plays no part when
    // an existing branch is checked out.
    auto second = WorktreeHub::create(repo.context, "feature-login", std::string("ignored"), true);
    ASSERT_TRUE(second) << second.error().description();
    EXPECT_NE(*second, *made);

    // From inside a linked worktree the main checkout is still the repository.
    WorktreeContext inside = repo.context;
    inside.directory = *made;
    auto listing = WorktreeHub::load(inside);
    ASSERT_TRUE(listing) << listing.error().description();
    EXPECT_TRUE(WorktreeHub::same(listing->repoRoot, repo.root));
    // The main checkout, the worktree made by hand and the two created ones.
    ASSERT_EQ(listing->rows.size(), 4u);
    EXPECT_TRUE(listing->rows[0].isMain);
    EXPECT_FALSE(listing->rows[0].isManaged);
    auto row = [&](const std::string& path) {
        for (auto& r : listing->rows)
            if (WorktreeHub::same(r.info.path, path)) return r;
        // The ASSERT macros need a function returning void, so this lambda records the failure and
        // returns an empty row.
        ADD_FAILURE() << "no row for " << path;
        return WorktreeRow{};
    };
    EXPECT_FALSE(row(foreign).isManaged);
    EXPECT_TRUE(row(*made).isManaged);
    EXPECT_EQ(row(*made).info.branch, "feature/login");
    EXPECT_NE(std::find(listing->branches.begin(), listing->branches.end(), "hand"), listing->branches.end());

    // Uncommitted changes: git refuses and the worktree stays; a foreign one is refused outright.
    std::ofstream(fs::path(*made) / "README") << "changed\n";
    // README is tracked, so editing it makes the worktree dirty.
    auto dirty = WorktreeHub::remove(repo.context, *made);
    ASSERT_FALSE(dirty);
    EXPECT_EQ(dirty.error().kind, GitWorktreeError::Kind::dirtyWorktree);
    EXPECT_TRUE(fs::exists(*made));
    // This worktree has no changes, so git itself would have removed it; the error kind shows that
    // the refusal comes from its location.
    auto refused = WorktreeHub::remove(repo.context, foreign);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, GitWorktreeError::Kind::outsideManagedRoot);
    EXPECT_TRUE(fs::exists(foreign));

    ASSERT_TRUE(WorktreeHub::remove(repo.context, *second));
    EXPECT_FALSE(fs::exists(*second));
    auto after = WorktreeHub::load(repo.context);
    ASSERT_TRUE(after);
    // One fewer than the four before. The edited worktree is still among them and counts one
    // change, README, since the ignored .env is not counted.
    EXPECT_EQ(after->rows.size(), 3u);
    for (auto& r : after->rows)
        if (WorktreeHub::same(r.info.path, *made)) EXPECT_EQ(r.changes, 1);
}

TEST(WorktreeHub, RefusesBadNamesAndFoldersOutsideRepositories) {
    HubRepo repo;
    // Git does not allow two consecutive dots in a branch name.
    auto bad = WorktreeHub::create(repo.context, "two..dots", std::nullopt, false);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, GitWorktreeError::Kind::invalidBranchName);
    // The name is rejected before anything is created, so even the worktree root is missing.
    EXPECT_FALSE(fs::exists(repo.base / "trees"));
    WorktreeContext nowhere;
    // The parent of the repository: git looks for a repository upwards from a folder, not down
    // into it.
    nowhere.directory = repo.base.string();
    EXPECT_FALSE(WorktreeHub::load(nowhere));
}

TEST(WorktreeHub, OccupantsAreTabsInsideTheWorktree) {
    std::vector<std::string> all{"/r", "/r/wt/a", "/r/wt/ab"};
    std::vector<WorktreeTabFolders> tabs{{"one", false, {"/r/wt/a/src"}},
                                         {"two", true, {"/r/wt/ab"}},
                                         {"three", false, {"/r/other"}},
                                         {"four", true, {"/elsewhere", "/r/wt/a"}},
                                         {"on box", false, {"/r/wt/a"}, "box"}};
    // "one" matches through a subfolder and "four" through its second folder, while "two" works in
    // /r/wt/ab, which only shares leading text. The tmux flag picks the label's first word.
    EXPECT_EQ(WorktreeHub::occupants("/r/wt/a", all, tabs), (std::vector<std::string>{"tab · one", "tmux · four"}));
    // /r contains the other worktrees too, but a folder counts for the deepest worktree holding
    // it. Only /r/other is left to /r.
    EXPECT_EQ(WorktreeHub::occupants("/r", all, tabs), (std::vector<std::string>{"tab · three"}));
    // A host's worktree is worked in only by tabs on that host, and the other way round.
    EXPECT_EQ(WorktreeHub::occupants("/r/wt/a", all, tabs, "box"), (std::vector<std::string>{"tab · on box"}));
    EXPECT_TRUE(WorktreeHub::occupants("/r/wt/a", all, tabs, "other").empty());
}

TEST(WorktreeHub, AHostsRootsKeepTheirTildeAndMatchTheFoldersTheHostReports) {
    auto root = WorktreeHub::root("/home/u/My App", nullptr, true);
    EXPECT_TRUE(root.starts_with("~/.orvane-worktrees/my-app-")) << root;
    OrvaneProject remote;
    remote.name = "Site";
    remote.primaryPath = "/srv/site";
    remote.remote = ProjectRemoteRef{std::nullopt, "box", std::nullopt, std::nullopt};
    // Here project and request are both remote, so the project's own default root is used.
    EXPECT_EQ(WorktreeHub::root("/srv/site", &remote, true), remote.defaultWorktreeRoot());
    // A project of the other locality does not lend its root.
    EXPECT_EQ(WorktreeHub::root("/srv/site", &remote, false).find("~"), std::string::npos);

    struct Case { std::string path, folder; bool remote, inside; };
    // On a host, "~/" stands for the unknown home in front of the rest of the folder, which must
    // still end at a separator: p-12 is not inside p-1. An absolute folder has to match from its
    // start, and for a local path the tilde has no special meaning.
    for (const auto& c : std::vector<Case>{
             {"/home/u/.orvane-worktrees/p-1/x", "~/.orvane-worktrees/p-1", true, true},
             {"/home/u/.orvane-worktrees/p-1", "~/.orvane-worktrees/p-1/", true, true},
             {"/home/u/.orvane-worktrees/p-12/x", "~/.orvane-worktrees/p-1", true, false},
             {"/srv/.orvane-worktrees/p-1/x", "/home/u/.orvane-worktrees/p-1", true, false},
             {"/home/u/.orvane-worktrees/p-1/x", "/home/u/.orvane-worktrees/p-1", true, true},
             {"/home/u/.orvane-worktrees/p-1/x", "~/.orvane-worktrees/p-1", false, false}})
        EXPECT_EQ(WorktreeHub::liesIn(c.path, c.folder, c.remote), c.inside) << c.path << " in " << c.folder;
    // An empty list of roots sets no limit, so every path counts as managed; once a root is given,
    // the path must lie in it.
    EXPECT_TRUE(RemoteGitWorktreeService::isManaged("/anything", {}));
    EXPECT_FALSE(RemoteGitWorktreeService::isManaged("/home/u/elsewhere", {"~/.orvane-worktrees/p-1"}));

    // A host offers the terminal and tmux, never this computer's mulvo sessions.
    WorktreeContext onHost;
    // A default SSHConnectionInfo is enough to make the context remote. No core machine is set, so
    // mulvoCore is not offered either.
    onHost.ssh = SSHConnectionInfo{};
    EXPECT_EQ(onHost.modes(), (std::vector<WorktreeOpenMode>{WorktreeOpenMode::terminal, WorktreeOpenMode::tmux}));
}
