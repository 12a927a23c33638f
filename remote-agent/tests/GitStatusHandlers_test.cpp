/*
 * Checks the read-only git requests: the snapshot, blobs from history, the context text and the
 * ignore check. Each test builds a repository with known changes, opens it as a workspace and
 * compares the answer with counts and texts that follow from those changes. A folder that is no
 * repository gets a normal result with neutral values, while bad parameters and git failures come
 * back as errors.
 */
#include "AgentTestSupport.h"
#include "GitStatusHandlers.h"

using namespace orvane::agent;
using namespace orvane::agent::testing;

namespace {

class GitStatusHandlersTest : public AgentEnvironment {
protected:
    AgentClient client;
    TempDir dir;
};

// Searches the entries in order and returns a pointer into the snapshot, so the snapshot must
// outlive it. The result is null when no entry has that path, which is why callers assert before
// they read through it.
const WireValue* entryFor(const WireValue& snapshot, const std::string& path) {
    for (const auto& e : snapshot["entries"])
        if (e["path"] == path) return &e;
    return nullptr;
}

TEST_F(GitStatusHandlersTest, SnapshotOfARealRepository) {
    const std::string repo = dir / "repo";
    makeRepository(repo);
    writeText(repo + "/old.txt", "a\nb\nc\n");
    // The length is passed because the text starts with a zero byte, where a plain C string would
    // end. That byte also makes git treat the file as binary.
    writeText(repo + "/bin.dat", std::string("\0\1\2", 3));
    writeText(repo + "/.gitignore", "build/\n*.log\n");
    git(repo, {"add", "."});
    git(repo, {"commit", "-q", "-m", "second"});
    // git mv stages the rename at once, so it shows in the index column and leaves the worktree
    // column blank.
    git(repo, {"mv", "old.txt", "new.txt"});
    writeText(repo + "/README.md", "hello\nmore\nlines\n");
    writeText(repo + "/bin.dat", std::string("\0\3\4\5", 4));
    writeText(repo + "/untracked.txt", "u");
    writeText(repo + "/build/out.o", "o");
    writeText(repo + "/build/more.o", "o");
    writeText(repo + "/debug.log", "l");
    auto id = client.openWorkspace(repo);

    auto s = client.result("git_snapshot", {{"workspace_id", id}});
    EXPECT_TRUE(s["is_repo"].get<bool>());
    EXPECT_EQ(s["branch"], "main");
    EXPECT_EQ(s["default_branch"], "main");
    EXPECT_EQ(s["staged_count"], 1);   // the rename
    EXPECT_EQ(s["modified_count"], 2); // README.md, bin.dat
    EXPECT_EQ(s["untracked_count"], 1);
    // This repository has no upstream, so both distances are zero.
    EXPECT_EQ(s["ahead_count"], 0);
    EXPECT_EQ(s["behind_count"], 0);
    auto* rename = entryFor(s, "new.txt");
    ASSERT_NE(rename, nullptr) << s.dump();
    EXPECT_EQ((*rename)["index_status"], "R");
    EXPECT_EQ((*rename)["worktree_status"], " ");
    auto* readme = entryFor(s, "README.md");
    ASSERT_NE(readme, nullptr);
    // The committed file is the single line "hello", and the new text has three lines: two added.
    EXPECT_EQ((*readme)["lines_added"], 2);
    auto* binary = entryFor(s, "bin.dat");
    ASSERT_NE(binary, nullptr);
    // Git gives no line counts for a binary file, and the snapshot reports them as zero.
    EXPECT_EQ((*binary)["lines_added"], 0);
    EXPECT_EQ((*binary)["lines_removed"], 0);
    // README.md gives 2, bin.dat 0 and the pure rename 0. The untracked file has one line of text
    // but does not count.
    EXPECT_EQ(s["total_lines_added"], 2);
    std::vector<std::string> ignored = s["ignored_paths"];
    // Sorted so that the test does not depend on the order of the answer. The ignored folder is
    // listed as well as the files in it.
    std::sort(ignored.begin(), ignored.end());
    EXPECT_EQ(ignored, (std::vector<std::string>{"build", "build/more.o", "build/out.o", "debug.log"}));

    // Detached head: the short commit id.
    git(repo, {"stash", "-q", "-u"});
    git(repo, {"checkout", "-q", "--detach"});
    auto detached = client.result("git_snapshot", {{"workspace_id", id}});
    EXPECT_EQ(detached["branch"], trimmed(git(repo, {"rev-parse", "--short", "HEAD"})));
}

TEST_F(GitStatusHandlersTest, SnapshotCountsAheadBehindAndKnowsUnbornBranches) {
    const std::string fresh = dir / "fresh";
    fs::create_directories(fresh);
    // No commit exists yet, so HEAD names a branch that has no ref. The snapshot must still report
    // its name.
    git(fresh, {"init", "-q", "-b", "trunk"});
    auto s = client.result("git_snapshot", {{"workspace_id", client.openWorkspace(fresh)}});
    EXPECT_EQ(s["branch"], "trunk");

    const std::string origin = dir / "origin.git";
    const std::string repo = dir / "clone";
    makeRepository(dir / "seed");
    git(dir.path(), {"clone", "-q", "--bare", dir / "seed", origin});
    git(dir.path(), {"clone", "-q", origin, repo});
    git(repo, {"config", "user.email", "t@example.com"});
    git(repo, {"config", "user.name", "T"});
    writeText(repo + "/x.txt", "x");
    git(repo, {"add", "x.txt"});
    git(repo, {"commit", "-q", "-m", "ahead"});
    // Sets origin/HEAD explicitly, so that the clone has a recorded default branch.
    git(repo, {"remote", "set-head", "origin", "main"});
    auto ahead = client.result("git_snapshot", {{"workspace_id", client.openWorkspace(repo)}});
    // The one commit made after cloning is not in origin/main: ahead 1, behind 0.
    EXPECT_EQ(ahead["ahead_count"], 1);
    EXPECT_EQ(ahead["behind_count"], 0);
    EXPECT_EQ(ahead["default_branch"], "main");

    // A plain folder is a result, not an error, and equals the handler's own constant answer.
    TempDir plain;
    auto none = client.result("git_snapshot", {{"workspace_id", client.openWorkspace(plain.path())}});
    EXPECT_EQ(none.dump(), GitStatusHandlers::notARepository().dump());
}

TEST_F(GitStatusHandlersTest, ReadBlobAndAIContext) {
    const std::string repo = dir / "repo";
    makeRepository(repo);
    // Three versions now differ: "hello" in HEAD~1, "changed" in HEAD and "working" in the folder.
    // Each later check can therefore tell which one was read.
    writeText(repo + "/README.md", "changed\n");
    git(repo, {"commit", "-q", "-am", "change"});
    writeText(repo + "/README.md", "working\n");
    auto id = client.openWorkspace(repo);

    auto blob =
        client.result("git_read_blob", {{"workspace_id", id}, {"rev", "HEAD~1"}, {"path", "README.md"}});
    // The size counts bytes: five letters and the newline make 6.
    EXPECT_EQ(blob.dump(),
              R"({"content":"hello\n","encoding":"utf8","path":"README.md","rev":"HEAD~1","size":6})");
    // Without a rev the request reads HEAD and says so in its answer.
    EXPECT_EQ(client.result("git_read_blob", {{"workspace_id", id}, {"path", "README.md"}})["rev"], "HEAD");
    struct Case {
        std::string rev, path, message;
    };
    // A space, a colon or a leading dash spoils a rev. Two dots spoil a path even inside a file
    // name, as in a..b.txt, and so does a leading slash.
    const Case refused[] = {
        {"HEAD main", "README.md", "invalid rev format"},       {"HEAD:x", "README.md", "invalid rev format"},
        {"--output=/tmp/x", "README.md", "invalid rev format"}, {"HEAD", "a..b.txt", "invalid path format"},
        {"HEAD", "/etc/passwd", "invalid path format"},         {"HEAD", "", "path is required"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(client.error("git_read_blob", {{"workspace_id", id}, {"rev", c.rev}, {"path", c.path}}),
                  std::make_pair(-32602, c.message))
            << c.rev << " " << c.path;
    // The path is well formed but not in HEAD, so git show runs and its exit status becomes the
    // message.
    auto missing = client.error("git_read_blob", {{"workspace_id", id}, {"path", "nope.txt"}});
    EXPECT_EQ(missing, std::make_pair(-32000, std::string("git show failed: exit status 128")));

    auto ctx = client.result("git_ai_context",
                             {{"workspace_id", id}, {"include_status", true}, {"include_log", true}});
    EXPECT_TRUE(ctx["is_repo"].get<bool>());
    // The first column is the index, blank here, and the second is the worktree, where the file is
    // modified.
    EXPECT_EQ(ctx["status"], " M README.md\n");
    EXPECT_NE(ctx["diff"].get<std::string>().find("+working"), std::string::npos);
    EXPECT_EQ(ctx["log"], ""); // a log needs a base_ref
    // With HEAD~1 as the base the log covers the one commit after it, whose message is "change".
    auto withBase = client.result("git_ai_context",
                                  {{"workspace_id", id}, {"base_ref", "HEAD~1"}, {"include_log", true}});
    EXPECT_NE(withBase["log"].get<std::string>().find("change"), std::string::npos);
    EXPECT_EQ(client.error("git_ai_context", {{"workspace_id", id}, {"base_ref", "-x"}}),
              std::make_pair(-32602, std::string("invalid base_ref format")));
    TempDir plain;
    EXPECT_EQ(client.result("git_ai_context", {{"workspace_id", client.openWorkspace(plain.path())}}).dump(),
              R"({"diff":"","is_repo":false,"log":"","stat":"","status":""})");
}

TEST_F(GitStatusHandlersTest, CheckIgnoreReportsEachPath) {
    const std::string repo = dir / "repo";
    makeRepository(repo);
    writeText(repo + "/.gitignore", "*.log\n");
    writeText(repo + "/a.log", "x");
    auto id = client.openWorkspace(repo);
    // The answer keeps the order of the request. A path that leaves the workspace or is empty is
    // marked invalid in its own entry, without an "exists" field, and does not fail the paths
    // around it.
    auto answer =
        client.call("git_check_ignore", WireValue{{"workspace_id", id},
                                                  {"paths", {"README.md", "a.log", "new.txt", "../x", ""}}});
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    EXPECT_EQ(answer["result"]["paths"].dump(),
              R"([{"exists":true,"ignored":false,"path":"README.md","tracked":true},)"
              R"({"exists":true,"ignored":true,"path":"a.log","tracked":false},)"
              R"({"exists":false,"ignored":false,"path":"new.txt","tracked":false},)"
              R"({"ignored":false,"invalid":true,"path":"../x","tracked":false},)"
              R"({"ignored":false,"invalid":true,"path":"","tracked":false}])");
    EXPECT_EQ(
        client.result("git_check_ignore", {{"workspace_id", id}, {"paths", WireValue::array()}})["paths"]
            .dump(),
        "[]");
    // The paths are missing as well, so this also shows that the workspace id is checked first.
    EXPECT_EQ(client.error("git_check_ignore", {{"workspace_id", ""}}),
              std::make_pair(-32602, std::string("workspace_id is required")));
}

} // namespace
