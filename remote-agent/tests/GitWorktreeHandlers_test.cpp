/*
 * Checks how the agent adds, lists, removes and prunes git worktrees, and how it keeps them inside
 * an allowed folder. The fixture opens one repository as a workspace, and its helper sends add
 * requests with that folder as the default root. The tests look at the answers and also at the
 * disk and the branches, because a refused request must leave both as they were. The parser of
 * git's porcelain listing is tested by itself on fixed text.
 */
#include "AgentTestSupport.h"
#include "GitWorktreeHandlers.h"

using namespace orvane::agent;
using namespace orvane::agent::testing;

namespace {

class GitWorktreeHandlersTest : public AgentEnvironment {
protected:
    void SetUp() override {
        AgentEnvironment::SetUp();
        makeRepository(repo);
        id = client.openWorkspace(repo);
    }
    // The extra fields are written last, so they can replace a default: one test passes another
    // allowed_root this way. The whole answer is returned, so the caller can look at a result or
    // an error.
    WireValue add(const std::string& path, const std::string& branch, WireValue extra = WireValue::object()) {
        WireValue p = {{"workspace_id", id}, {"path", path}, {"allowed_root", allowed}, {"branch", branch}};
        for (auto& [k, v] : extra.items())
            p[k] = v;
        return client.call("git_worktree_add", p);
    }
    AgentClient client;
    TempDir dir;
    std::string repo = dir / "repo";
    // Only a name at first. The folder does not exist until a request or a test makes it, and one
    // test relies on that.
    std::string allowed = dir / "trees";
    std::string id;
};

TEST_F(GitWorktreeHandlersTest, AddsListsRemovesAndPrunes) {
    auto added = add(allowed + "/one", "task-one");
    ASSERT_TRUE(added.contains("result")) << added.dump();
    EXPECT_EQ(added["result"]["branch"], "task-one");
    EXPECT_EQ(added["result"]["path"], allowed + "/one");
    // Git lists the main worktree first, so the new one has index 1.
    ASSERT_EQ(added["result"]["worktrees"].size(), 2u);
    EXPECT_EQ(added["result"]["worktrees"][1]["branch"], "task-one");
    // A new branch starts at HEAD and tracks nothing.
    EXPECT_EQ(git(repo, {"rev-parse", "task-one"}), git(repo, {"rev-parse", "HEAD"}));
    // Here the failure is what is wanted: the name resolves only if an upstream is set.
    EXPECT_FALSE(run({"git", "-C", repo, "rev-parse", "--abbrev-ref", "task-one@{upstream}"}).succeeded());

    git(repo, {"branch", "existing"});
    ASSERT_TRUE(add(allowed + "/two", "existing", {{"use_existing_branch", true}}).contains("result"));
    auto list = client.result("git_worktree_list", {{"workspace_id", id}});
    // The repository itself, one and two.
    EXPECT_EQ(list["worktrees"].size(), 3u);
    EXPECT_EQ(list["worktrees"][0]["path"], repo);

    // A single untracked file is enough to count as uncommitted work, so removal without force is
    // refused and the folder stays.
    writeText(allowed + "/one/scratch.txt", "untracked");
    EXPECT_EQ(client.error("git_worktree_remove",
                           {{"workspace_id", id}, {"path", allowed + "/one"}, {"allowed_root", allowed}}),
              std::make_pair(-32000, std::string("worktree has uncommitted changes")));
    EXPECT_TRUE(fs::exists(allowed + "/one"));
    auto removed = client.call(
        "git_worktree_remove",
        {{"workspace_id", id}, {"path", allowed + "/one"}, {"allowed_root", allowed}, {"force", true}});
    EXPECT_EQ(removed["result"].dump(), R"({"removed":")" + allowed + "/one\"}");
    EXPECT_FALSE(fs::exists(allowed + "/one"));

    // Deleting the folder behind git's back leaves its record in the repository. After the prune
    // only the main worktree is listed.
    fs::remove_all(allowed + "/two");
    EXPECT_EQ(client.result("git_worktree_prune", {{"workspace_id", id}}).dump(), R"({"ok":true})");
    EXPECT_EQ(client.result("git_worktree_list", {{"workspace_id", id}})["worktrees"].size(), 1u);
}

TEST_F(GitWorktreeHandlersTest, RefusesBeforeRunningGitAndLeavesNothingBehind) {
    struct Case {
        std::string path, branch, allowedRoot;
        int code;
        std::string message;
    };
    // The allowed folder itself is refused, since a target must lie below it. An empty
    // allowed_root permits nothing, and the message then ends after "under ".
    const Case cases[] = {
        {allowed + "/a", "", allowed, -32602, "branch is required"},
        {allowed + "/a", "has space", allowed, -32602, "invalid branch name"},
        {allowed + "/a", "-b", allowed, -32602, "invalid branch name"},
        {allowed + "/a", "x:y", allowed, -32602, "invalid branch name"},
        {allowed, "ok", allowed, -32602, "path must live under " + allowed},
        {allowed + "/a", "ok", "", -32602, "path must live under "},
        {dir / "elsewhere", "ok", allowed, -32602, "path must live under " + allowed},
    };
    for (const auto& c : cases) {
        auto r = client.call(
            "git_worktree_add",
            {{"workspace_id", id}, {"path", c.path}, {"allowed_root", c.allowedRoot}, {"branch", c.branch}});
        EXPECT_EQ(r["error"]["code"], c.code) << c.branch << " " << c.path;
        EXPECT_EQ(r["error"]["message"], c.message) << c.branch << " " << c.path;
    }
    // None of the refused requests got as far as making a folder, not even the allowed one.
    EXPECT_FALSE(fs::exists(allowed));

    // Also creates the allowed folder, which must survive the clean-up of the next, failing
    // request.
    fs::create_directories(allowed + "/taken");
    EXPECT_EQ(add(allowed + "/taken", "ok")["error"]["message"], allowed + "/taken already exists");

    // git refuses (unknown base): the folders made for the target go again.
    auto failed = add(allowed + "/deep/er/tree", "ok", {{"base_ref", "no-such-ref"}});
    EXPECT_TRUE(failed["error"]["message"].get<std::string>().starts_with("git worktree add failed: "))
        << failed.dump();
    // The clean-up goes up from the target only as far as the request itself made folders: deep,
    // er and tree go, while the allowed folder and taken were there before.
    EXPECT_FALSE(fs::exists(allowed + "/deep"));
    EXPECT_TRUE(fs::exists(allowed + "/taken"));

    // A base that git would read as an option: "-f" would reset an existing branch.
    git(repo, {"checkout", "-q", "-b", "victim-branch"});
    // The extra commit gives the branch a tip that differs from main, so a reset to main would
    // show as a changed id.
    git(repo, {"commit", "-q", "--allow-empty", "-m", "the victim's own work"});
    // Git will not reset a branch that is checked out, so staying on it would hide the effect this
    // test looks for.
    git(repo, {"checkout", "-q", "main"});
    std::string head = git(repo, {"rev-parse", "victim-branch"});
    EXPECT_EQ(add(allowed + "/forced", "victim-branch", {{"base_ref", "-f"}})["error"]["message"],
              "invalid base_ref format");
    EXPECT_EQ(git(repo, {"rev-parse", "victim-branch"}), head);
    EXPECT_FALSE(fs::exists(allowed + "/forced"));

    // A removal target that is a link leading out of the allowed folder is refused.
    ASSERT_TRUE(add(dir / "other/victim", "victim", {{"allowed_root", dir / "other"}}).contains("result"));
    fs::create_directories(allowed);
    fs::create_directory_symlink(dir / "other/victim", allowed + "/sneaky");
    // As text the path lies under the allowed folder, so the refusal depends on following the
    // link. Force is set so that no check for uncommitted work can be what stops the removal.
    EXPECT_EQ(client.error("git_worktree_remove", {{"workspace_id", id},
                                                   {"path", allowed + "/sneaky"},
                                                   {"allowed_root", allowed},
                                                   {"force", true}}),
              std::make_pair(-32602, "path must live under " + allowed));
    EXPECT_TRUE(fs::exists(dir / "other/victim/README.md"));
}

TEST(WorktreeListParser, ReadsPorcelainOutput) {
    // Blank lines separate the records, and the last one ends without any. The records cover a
    // lock with and without a reason, a detached head, a prunable entry and a bare repository.
    const char* porcelain = "worktree /r\nHEAD abc\nbranch refs/heads/main\n\n"
                            "worktree /r/t1\nHEAD def\ndetached\nlocked being moved\n\n"
                            "worktree /r/t2\nHEAD 123\nbranch refs/heads/x\nlocked\nprunable gitdir file "
                            "points to non-existent location\n\n"
                            "worktree /bare\nbare\n";
    auto list = GitWorktreeHandlers::parseWorktreeList(porcelain);
    // The branch loses its refs/heads/ prefix and is left out when the head is detached.
    // lock_reason appears only if git gave one, while the reason for prunable is dropped. Flags
    // that are not set are absent, not false.
    EXPECT_EQ(list.dump(),
              R"([{"path":"/r","branch":"main","head":"abc"},)"
              R"({"path":"/r/t1","head":"def","detached":true,"lock_reason":"being moved","locked":true},)"
              R"({"path":"/r/t2","branch":"x","head":"123","prunable":true,"locked":true},)"
              R"({"path":"/bare","bare":true}])");
    // Empty input gives null, not an empty array.
    EXPECT_TRUE(GitWorktreeHandlers::parseWorktreeList("").is_null());
}

} // namespace
