/*
 * Checks workspaces from opening a folder to watching it, and the path rules that keep file access
 * inside the folder. Requests go through a client for opening, snapshots and subscriptions: a
 * snapshot is a numbered listing of the tree, and a subscription sends an event when a later scan
 * differs from the stored one. The path tests need no agent and call the registry and the path
 * functions directly, with real folders and links where links matter.
 */
#include "AgentTestSupport.h"
#include "WorkspacePaths.h"
#include "WorkspaceRegistry.h"

#include <sys/stat.h>

using namespace orvane::agent;
using namespace orvane::agent::testing;

namespace {

class WorkspaceHandlersTest : public AgentEnvironment {};

// Collects the entry paths in the order they were sent, so a comparison checks the order as well
// as the content. An empty tree arrives with null entries and gives an empty list.
std::vector<std::string> paths(const WireValue& snapshot) {
    std::vector<std::string> out;
    if (snapshot["entries"].is_array())
        for (const auto& e : snapshot["entries"])
            out.push_back(e["path"]);
    return out;
}

TEST_F(WorkspaceHandlersTest, OpensFoldersByAnyPathToThem) {
    AgentClient client;
    TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    writeText(dir / "file.txt", "x");

    auto opened = client.result("open_workspace", {{"path", dir / "real"}});
    EXPECT_EQ(opened["root_path"], dir / "real");
    EXPECT_TRUE(opened["workspace_id"].get<std::string>().starts_with("w-"));
    // The id is "w-" and 16 more characters.
    EXPECT_EQ(opened["workspace_id"].get<std::string>().size(), 18u);
    // The link is resolved before the workspace is looked up, so both paths lead to one workspace
    // and one id.
    EXPECT_EQ(client.openWorkspace(dir / "link"), opened["workspace_id"]);
    EXPECT_EQ(client.result("open_workspace", {{"path", "~"}})["root_path"], home.path());

    // A file, a missing path and an empty path share one message, so a client cannot tell them
    // apart.
    for (std::string bad : {dir / "file.txt", dir / "missing", std::string()})
        EXPECT_EQ(client.error("open_workspace", {{"path", bad}}),
                  std::make_pair(-32000, std::string("path is not a valid directory")))
            << bad;
    EXPECT_EQ(client.error("build_snapshot", {{"workspace_id", "w-nope"}}),
              std::make_pair(-32000, std::string("workspace not found: w-nope")));
}

TEST_F(WorkspaceHandlersTest, SnapshotListsTheTreeInScanOrderWithItsRules) {
    AgentClient client;
    TempDir dir;
    writeText(dir / "b.txt", "bb");
    writeText(dir / "a/one.txt", "1");
    writeText(dir / "a/deep/two.txt", "2");
    writeText(dir / ".gitignore", "x");
    writeText(dir / ".git/config", "x");
    writeText(dir / "node_modules/m.js", "x");
    writeText(dir / "vendor/v.go", "x");
    writeText(dir / "._junk", "x");
    writeText(dir / "Icon\r", "x");
    fs::create_directories(dir / "outside/inner");
    // The link points at a folder with content, so following it would add a/link/inner to the
    // listing.
    fs::create_directory_symlink(dir / "outside", dir / "a/link");
    auto id = client.openWorkspace(dir.path());

    auto visible = client.result("build_snapshot", {{"workspace_id", id}});
    // Folders come before their own content and siblings are in name order. The dot files,
    // node_modules and the Icon file are left out, while vendor is listed like an ordinary folder.
    EXPECT_EQ(paths(visible),
              (std::vector<std::string>{"a", "a/deep", "a/deep/two.txt", "a/link", "a/one.txt", "b.txt",
                                        "outside", "outside/inner", "vendor", "vendor/v.go"}));
    EXPECT_EQ(visible["entry_count"], 10);
    EXPECT_EQ(visible["version"], 1);
    // Entry 3 is a/link. It has kind "file" although it points at a folder, and the symlink flag
    // tells it apart from a real file.
    const auto& link = visible["entries"][3];
    // The first 50 characters end just before the size value, which is not compared.
    EXPECT_EQ(link.dump().substr(0, 50), R"({"path":"a/link","name":"link","kind":"file","size)");
    EXPECT_TRUE(link["symlink"].get<bool>());

    auto hidden = client.result("build_snapshot", {{"workspace_id", id}, {"show_hidden", true}});
    auto hiddenPaths = paths(hidden);
    EXPECT_EQ(hiddenPaths.front(), ".gitignore"); // hidden files only with show_hidden; .git never
    EXPECT_EQ(std::count(hiddenPaths.begin(), hiddenPaths.end(), ".git"), 0);
    EXPECT_EQ(hidden["version"], 2);

    // Depth 1: the root's entries and the files directly inside its folders.
    auto shallow = client.result("build_snapshot", {{"workspace_id", id}, {"max_depth", 1}});
    // a/deep and outside/inner are missing although a/one.txt is present: at the depth limit the
    // files of a folder are listed but its subfolders are not.
    EXPECT_EQ(paths(shallow), (std::vector<std::string>{"a", "a/link", "a/one.txt", "b.txt", "outside",
                                                        "vendor", "vendor/v.go"}));
    // A negative depth means no limit, so the full 10 entries are back.
    EXPECT_EQ(client.result("build_snapshot", {{"workspace_id", id}, {"max_depth", -3}})["entry_count"], 10);

    auto stored = client.result("get_snapshot", {{"workspace_id", id}});
    // The four builds above took versions 1 to 4. Reading the stored snapshot takes no new number
    // and returns the last build, the one with 10 entries.
    EXPECT_EQ(stored["version"], 4);
    EXPECT_EQ(stored["entry_count"], 10);

    TempDir empty;
    auto emptyID = client.openWorkspace(empty.path());
    // The two methods differ for an empty folder: a build answers null, while the stored snapshot
    // answers an empty array. Clients have to accept both.
    EXPECT_TRUE(client.result("build_snapshot", {{"workspace_id", emptyID}})["entries"].is_null());
    EXPECT_TRUE(client.result("get_snapshot", {{"workspace_id", emptyID}})["entries"].is_array());
}

TEST_F(WorkspaceHandlersTest, WatchSendsAnEventOnlyWhenSizeOrTimeChanges) {
    // The short interval lets the test see several ticks without a long wait.
    AgentClient client(RemoteAgentServer::Options{std::chrono::milliseconds(100)});
    TempDir dir;
    writeText(dir / "f.txt", "one");
    // No snapshot is built before subscribing; the first event below depends on that.
    auto id = client.openWorkspace(dir.path());
    EXPECT_EQ(client.result("subscribe_snapshot", {{"workspace_id", id}}).dump(),
              R"({"subscribed":true,"workspace_id":")" + id + "\"}");
    // The first tick finds an empty stored snapshot and reports the tree.
    auto first = client.readLine();
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["result"]["event"], "snapshot_updated");
    // Events carry no id, which is how a client tells them from answers to its requests.
    EXPECT_FALSE(first->contains("id"));
    auto version = (*first)["result"]["version"].get<int>();

    // Permissions alone change nothing the watch compares.
    ::chmod((dir / "f.txt").c_str(), 0600);
    // Silence for 600 ms spans several ticks of 100 ms, so a change in permissions had time to be
    // noticed.
    EXPECT_FALSE(client.readLine(std::chrono::milliseconds(600)));

    // The size goes from 3 to 11 bytes, so the change is seen even if the file time is too coarse
    // to differ.
    writeText(dir / "f.txt", "longer text");
    auto changed = client.readLine();
    ASSERT_TRUE(changed);
    // Exactly one more than before: the quiet ticks used up no version numbers.
    EXPECT_EQ((*changed)["result"]["version"], version + 1);
    EXPECT_EQ((*changed)["result"]["entries"][0]["size"], 11);
}

// A subscriber that stops reading holds up only itself.
TEST_F(WorkspaceHandlersTest, AStalledSubscriberDoesNotStopEventsForOthers) {
    AgentClient active(RemoteAgentServer::Options{std::chrono::milliseconds(100)});
    // Connects to the server that the first client started, so both subscriptions are served by
    // the same agent.
    AgentClient stalled(active.server());
    TempDir dir;
    // Large events: a few of them fill the stalled client's socket buffer.
    for (int i = 0; i < 2000; ++i)
        writeText(dir / ("folder-with-a-long-name/file-number-" + std::to_string(i) + ".txt"), "x");
    auto id = active.openWorkspace(dir.path());
    // Both connections must get the same id, or the two subscriptions would watch separate
    // workspaces and prove nothing about each other.
    ASSERT_EQ(stalled.openWorkspace(dir.path()), id);
    stalled.result("subscribe_snapshot", {{"workspace_id", id}}); // and never reads again
    active.result("subscribe_snapshot", {{"workspace_id", id}});
    int last = -1;
    for (int change = 0; change < 8; ++change) {
        // The file grows from 1 to 8 bytes over the loop, so its size differs at each change.
        writeText(dir / "grows.txt", std::string(change + 1, 'x'));
        std::optional<WireValue> event;
        // Skips events whose version was already seen. Starting from -1, the first event is
        // accepted whatever its number. A timeout leaves the event empty, which ends the loop
        // before it is read and fails the assertion below.
        do {
            event = active.readLine(std::chrono::seconds(20));
        } while (event && (*event)["result"]["version"].get<int>() <= last);
        ASSERT_TRUE(event) << "no event after change " << change;
        last = (*event)["result"]["version"];
    }
}

TEST(WorkspacePathRule, KeepsPathsInsideTheResolvedRoot) {
    TempDir dir;
    TempDir outside;
    fs::create_directories(dir / "in/sub");
    fs::create_directory_symlink(outside.path(), dir / "out");
    fs::create_directory_symlink(dir / "in", dir / "inlink");
    WorkspaceRegistry registry;
    // The registry is used directly, and the workspace id it gives out is what the lookups below
    // need.
    auto ws = registry.getOrCreate(dir.path());

    struct Case {
        std::string path;
        std::string expected; // a path, or "!" followed by the failure
    };
    // Paths may be relative or absolute, and need not exist: a/b/c.txt is accepted. Dots are
    // worked out first, so in/./../in is fine while a/../../x climbs out. The "-sibling" case
    // would pass a plain prefix comparison. Links are then resolved: inlink/sub comes back as
    // in/sub, and out/new/file.txt is refused because its existing part leads outside. The
    // explicit length of 3 keeps the zero byte in the last string.
    const Case cases[] = {
        {"", dir.path()},
        {"in/sub", dir / "in/sub"},
        {"a/b/c.txt", dir / "a/b/c.txt"},
        {"inlink/sub", dir / "in/sub"},
        {"../x", "!path traversal not allowed"},
        {"a/../../x", "!path traversal not allowed"},
        {"in/./../in", dir / "in"},
        {dir / "in", dir / "in"},
        {outside.path(), "!path outside workspace"},
        {dir.path() + "-sibling", "!path outside workspace"},
        {"out", "!path escapes workspace"},
        {"out/new/file.txt", "!path escapes workspace"},
        {std::string("a\0b", 3), "!invalid path"},
    };
    for (const auto& c : cases) {
        auto r = registry.resolveWorkspacePath(ws->id(), c.path);
        if (c.expected.starts_with("!")) {
            ASSERT_FALSE(r) << c.path;
            EXPECT_EQ(r.error(), c.expected.substr(1)) << c.path;
        } else {
            ASSERT_TRUE(r) << c.path << ": " << r.error();
            EXPECT_EQ(r->path, c.expected) << c.path;
        }
    }
    EXPECT_EQ(registry.resolveWorkspacePath("w-none", "x").error(), "workspace not found");
}

TEST(WorkspacePathRule, WithinRootIsStrictAndFollowsAncestorLinks) {
    TempDir dir;
    TempDir outside;
    fs::create_directories(dir / "root/inside");
    fs::create_directory_symlink(outside.path(), dir / "root/away");
    fs::create_directory_symlink(dir / "root", dir / "rootlink");
    const std::string root = dir / "root";
    struct Case {
        std::string root, path;
        bool within;
    };
    // This rule differs from the registry's: the root itself is not within the root, and a link as
    // the last component is judged by where it lies, not by its target. The root may itself be
    // reached through a link, and an empty root or path is refused.
    const Case cases[] = {
        {root, root, false},
        {root, root + "/inside", true},
        {root, root + "/new/deeper", true},
        {root, root + "/away/x", false}, // an ancestor leads outside
        {root, root + "/away", true},    // the last component is not followed
        {dir / "rootlink", root + "/inside/x", true},
        {root, root + "/../root-other", false},
        {"", root + "/x", false},
        {root, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkspacePaths::withinRoot(c.root, c.path), c.within) << c.root << " " << c.path;
}

TEST(WorkspacePathRule, CleansLikeAPathAndExpandsHome) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Cleaning works on the text alone. In "a/../.." the first ".." cancels a and the second
    // stays, giving "..". At the top of an absolute path ".." is dropped, and an empty result
    // becomes ".".
    for (const auto& c : {Case{"", "."}, Case{"a//b/./c/", "a/b/c"}, Case{"/../x", "/x"},
                          Case{"a/../..", ".."}, Case{"../../a", "../../a"}, Case{"/", "/"}, Case{"./", "."}})
        EXPECT_EQ(WorkspacePaths::clean(c.in), c.out) << c.in;
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(WorkspacePaths::expandHome("~"), "/home/someone");
    // The expanded path is cleaned too, so a/../b shrinks to b.
    EXPECT_EQ(WorkspacePaths::expandHome("~/a/../b"), "/home/someone/b");
    // A tilde followed by a name is not the current user's home and stays as written.
    EXPECT_EQ(WorkspacePaths::expandHome("~other/x"), "~other/x");
}

} // namespace
