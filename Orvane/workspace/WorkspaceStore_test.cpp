/*
 * Tests WorkspaceStore in two ways: a full round trip through a temporary folder, and the mapping
 * from template names to file names. The round trip captures a layout, saves it, loads it with a
 * second store and rebuilds it under another root. Using a second store shows that the result
 * comes from the files and not from the first one's list.
 */
#include "workspace/WorkspaceStore.h"

#include "foundation/FoundationTestSupport.h"
#include "workspace/SplitNode.h"
#include "workspace/TerminalPane.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

SplitNode terminal(const fs::path& folder, std::optional<std::string> command = std::nullopt) {
    auto s = TerminalPane::make();
    s->workingDirectory = folder.string();
    s->startupCommand = command;
    return SplitNode::leaf(SplitNode::PaneContent::terminal(s), "pane");
}

TEST(WorkspaceStore, SavedLayoutsComeBackFromDiskAndRebuildTheirPanes) {
    TempFolder dir;
    fs::create_directories(dir / "src");
    // Kept in a variable because its nodeID is passed as the focused leaf below.
    auto right = terminal(dir / "src", "make watch");
    auto tree = SplitNode::split(SplitDirection::horizontal, 0.3, terminal(dir.path()),
                                 SplitNode::split(SplitDirection::vertical, 0.6, right, terminal("/elsewhere")));
    WorkspaceStore store(dir.path());
    auto t = WorkspaceStore::captureCurrentLayout(tree, "Dev", right.nodeID(), dir.path());
    // save returns the reason for a failure, so false here means that the file was written.
    ASSERT_FALSE(store.save(t));
    ASSERT_FALSE(store.save(WorkspaceStore::captureCurrentLayout(tree, "build", std::nullopt, dir.path())));
    // A file that is no template is left as it is and not listed.
    std::ofstream(dir / ".orvane/workspaces/broken.json") << "{not json";

    WorkspaceStore again(dir.path());
    again.load();
    ASSERT_EQ(again.workspaces().size(), 2u);
    EXPECT_EQ(again.workspaces()[0].name, "build") << "sorted by name, case aside";
    auto& dev = again.workspaces()[1];
    EXPECT_EQ(dev.id, t.id);
    EXPECT_EQ(dev.tree->allPanes().size(), 3u);
    EXPECT_TRUE(fs::exists(dir / ".orvane/workspaces/broken.json"));

    // The folder "moved" is not created; the paths are only joined to it. All panes are terminals,
    // so no web pane maker is needed.
    auto [built, focus] = again.toSplitNode(dev, dir / "moved", nullptr, 4);
    ASSERT_TRUE(built);
    auto leaves = built->allLeaves();
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_EQ(focus, leaves[1].id) << "the pane that had the focus gets it back";
    EXPECT_EQ(leaves[1].content.session()->workingDirectory, (dir / "moved" / "src").string());
    EXPECT_EQ(leaves[1].content.session()->startupCommand, "make watch");
    EXPECT_EQ(leaves[2].content.session()->workingDirectory, (dir / "moved").string())
        << "a folder outside the project opens at the project root";
    EXPECT_DOUBLE_EQ(built->splitData()->ratio, 0.3);

    // dev refers to an element of the store's list and is not valid after this call.
    again.remove(dev.id);
    EXPECT_FALSE(fs::exists(dir / ".orvane/workspaces/Dev.json"));
    EXPECT_EQ(again.workspaces().size(), 1u);
}

TEST(WorkspaceStore, NamesNeverLeaveTheTemplatesFolder) {
    // fileFor only puts a path together, so /p does not have to exist.
    WorkspaceStore store("/p");
    StoredWorkspaceTemplate t;
    for (auto [name, file] : {std::pair{"../x", "_.._x.json"}, {"a/b", "a_b.json"}, {".hidden", "_.hidden.json"}}) {
        t.name = name;
        EXPECT_EQ(store.fileFor(t), fs::path("/p/.orvane/workspaces") / file) << name;
    }
    // Without a name the id becomes the file name, so the file is not just ".json".
    t.name = "";
    EXPECT_EQ(store.fileFor(t).filename(), t.id.uuidString() + ".json");
}

} // namespace
