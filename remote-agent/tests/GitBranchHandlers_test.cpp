/*
 * Drives the branch, commit and push requests of the agent through a client and then asks git
 * itself whether the repositories really changed. The fixture builds a seed repository, a bare
 * origin cloned from it and a working clone, and opens the clone as the workspace whose id goes
 * into the requests. Bad parameters are expected as error -32602 and failures of git as -32000, so
 * the code tells at which stage a request stopped.
 */
#include "AgentTestSupport.h"

using namespace orvane::agent;
using namespace orvane::agent::testing;

namespace {

// A clone of a local bare repository that has the branches main and feature/x.
class GitBranchHandlersTest : public AgentEnvironment {
protected:
    // The order matters: feature/x must exist in the seed before the bare clone is taken, and the
    // origin before the working clone. The identity is set in the clone because git needs one to
    // commit.
    void SetUp() override {
        AgentEnvironment::SetUp();
        makeRepository(dir / "seed");
        git(dir / "seed", {"branch", "feature/x"});
        git(dir.path(), {"clone", "-q", "--bare", dir / "seed", origin});
        git(dir.path(), {"clone", "-q", origin, repo});
        git(repo, {"config", "user.email", "t@example.com"});
        git(repo, {"config", "user.name", "T"});
        id = client.openWorkspace(repo);
    }
    AgentClient client;
    // Declared before origin and repo, whose initialisers read it.
    TempDir dir;
    std::string origin = dir / "origin.git";
    std::string repo = dir / "clone";
    std::string id;
};

TEST_F(GitBranchHandlersTest, ListsLocalAndRemoteBranches) {
    auto branches = client.result("git_branch_list", {{"workspace_id", id}});
    // Comparing the dumped text also fixes the order of the names. Git gives a clone the symbolic
    // ref origin/HEAD as well, and the expected list leaves it out.
    EXPECT_EQ(branches.dump(), R"({"local":["main"],"remote":["origin/feature/x","origin/main"]})");

    // Without a remote the field is still there, as an empty array.
    TempDir lone;
    makeRepository(lone / "r");
    auto alone = client.result("git_branch_list", {{"workspace_id", client.openWorkspace(lone / "r")}});
    EXPECT_EQ(alone["remote"].dump(), "[]");
}

TEST_F(GitBranchHandlersTest, CreatesSwitchesAndChecksOutRemoteBranches) {
    // The workspace id is unknown too, so the answer shows that the name is checked first and that
    // blanks alone count as no name.
    EXPECT_EQ(client.error("git_branch_create", {{"workspace_id", "w-missing"}, {"name", "   "}}),
              std::make_pair(-32602, std::string("name is required")));
    auto created = client.result("git_branch_create", {{"workspace_id", id}, {"name", "topic"}});
    EXPECT_TRUE(created["ok"].get<bool>());
    EXPECT_EQ(trimmed(git(repo, {"branch", "--show-current"})), "topic");
    EXPECT_EQ(client.error("git_branch_create", {{"workspace_id", id}, {"name", "topic"}}).first, -32000);

    // A branch name that is also a file switches branches and leaves the file's changes alone.
    writeText(repo + "/main", "tracked\n");
    git(repo, {"add", "main"});
    git(repo, {"commit", "-q", "-m", "file named main"});
    writeText(repo + "/main", "local edit\n");
    // The whole answer is taken, not just a result: the file is tracked on topic only, and git
    // refuses a switch that would lose its edit. What must hold either way is that the name was
    // not taken for a path, which would restore the file.
    auto switched = client.call("git_branch_switch", {{"workspace_id", id}, {"name", "main"}});
    EXPECT_EQ(readText(repo + "/main"), "local edit\n") << switched.dump();

    // The local edit would block a plain checkout, so -f drops it.
    git(repo, {"checkout", "-q", "-f", "main"});
    auto remote = client.result("git_branch_checkout_remote",
                                {{"workspace_id", id}, {"remote_branch", "origin/feature/x"}});
    EXPECT_TRUE(remote["ok"].get<bool>());
    EXPECT_EQ(trimmed(git(repo, {"rev-parse", "--abbrev-ref", "feature/x@{upstream}"})), "origin/feature/x");
    // Leave feature/x first, or the last check of the current branch would hold without any
    // switch.
    git(repo, {"checkout", "-q", "main"});
    // Again: the branch exists, so it is switched to.
    EXPECT_TRUE(client
                    .result("git_branch_checkout_remote",
                            {{"workspace_id", id}, {"remote_branch", "origin/feature/x"}})["ok"]
                    .get<bool>());
    EXPECT_EQ(trimmed(git(repo, {"branch", "--show-current"})), "feature/x");

    // These must fail as parameters with -32602. A -32000 would mean that git had been run with
    // them.
    for (const char* optionLike : {"-f", "--orphan=x"}) {
        EXPECT_EQ(client.error("git_branch_create", {{"workspace_id", id}, {"name", optionLike}}).first,
                  -32602);
        EXPECT_EQ(client.error("git_branch_switch", {{"workspace_id", id}, {"name", optionLike}}).first,
                  -32602);
        EXPECT_EQ(
            client.error("git_branch_checkout_remote", {{"workspace_id", id}, {"remote_branch", optionLike}})
                .first,
            -32602);
    }
}

TEST_F(GitBranchHandlersTest, CommitsAndPushesToTheBareRepository) {
    EXPECT_EQ(client.error("git_commit", {{"workspace_id", id}, {"message", "  "}}),
              std::make_pair(-32602, std::string("message is required")));
    // The tree is unchanged here, so git commit itself fails and its error is passed on behind a
    // fixed prefix.
    auto nothing = client.error("git_commit", {{"workspace_id", id}, {"message", "empty"}});
    EXPECT_EQ(nothing.first, -32000);
    EXPECT_TRUE(nothing.second.starts_with("git commit failed: ")) << nothing.second;

    writeText(repo + "/new.txt", "n");
    // The file is untracked, so add_all is needed to get it into the commit. The leading dash of
    // the message must reach git as text, not as an option.
    auto committed =
        client.result("git_commit", {{"workspace_id", id}, {"message", "-add new"}, {"add_all", true}});
    EXPECT_TRUE(committed["ok"].get<bool>());
    EXPECT_EQ(trimmed(git(repo, {"log", "-1", "--format=%s"})), "-add new");

    auto pushed = client.result("git_push", {{"workspace_id", id}});
    EXPECT_TRUE(pushed["ok"].get<bool>());
    EXPECT_EQ(git(origin, {"rev-parse", "main"}), git(repo, {"rev-parse", "HEAD"}));

    git(repo, {"checkout", "-q", "-b", "topic"});
    client.result("git_push", {{"workspace_id", id}, {"refspec", "topic"}, {"set_upstream", true}});
    EXPECT_EQ(trimmed(git(repo, {"rev-parse", "--abbrev-ref", "topic@{upstream}"})), "origin/topic");

    struct Case {
        WireValue params;
        const char* message;
    };
    const Case refused[] = {
        {{{"remote", "origin;rm"}}, "invalid remote name"}, {{{"remote", "--force"}}, "invalid remote name"},
        {{{"remote", "-f"}}, "invalid remote name"},        {{{"refspec", "-f"}}, "invalid refspec"},
        {{{"refspec", "main|x"}}, "invalid refspec"},
    };
    // Each case is copied because the table is const and the workspace id is added to its
    // parameters.
    for (auto c : refused) {
        c.params["workspace_id"] = id;
        EXPECT_EQ(client.error("git_push", c.params), std::make_pair(-32602, std::string(c.message)))
            << c.params.dump();
    }
    // A well-formed name passes the parameter check, so this failure comes from git.
    auto failed = client.error("git_push", {{"workspace_id", id}, {"remote", "nowhere"}});
    EXPECT_TRUE(failed.second.starts_with("git push failed: ")) << failed.second;
}

} // namespace
