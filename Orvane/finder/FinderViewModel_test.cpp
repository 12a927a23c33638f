/*
 * Checks the git probe and reveal() against a real repository and a plain folder side by side in a
 * temporary directory. The probe is run once through the model, which needs the main loop to
 * deliver its result, and twice directly, which blocks.
 */
#include "finder/FinderViewModel.h"

#include "platform/MainLoopTestHelper.h"
#include "projects/worktrees/GitRunner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace orvane;
namespace fs = std::filesystem;

TEST(FinderGitProbe, RepositoryPlainFolderAndAFolderGitCannotEnter) {
    // A writable array, because mkdtemp() replaces the X characters in place.
    char tmpl[] = "/tmp/orvane-finder-git-XXXXXX";
    fs::path base = ::mkdtemp(tmpl);
    fs::path repo = base / "repo", plain = base / "plain";
    fs::create_directories(repo / "src");
    fs::create_directories(plain);
    // Names the branch, so the check below does not depend on the machine's default branch
    // setting.
    ASSERT_TRUE(GitRunner::run({"git", "init", "-q", "-b", "trunk"}, repo).succeeded());
    std::ofstream(repo / "src" / "a.txt") << "a\n";

    // A folder inside the repository: its branch and the untracked file.
    auto model = std::make_shared<FinderViewModel>(repo / "src");
    std::vector<GitProbeOutcome> seen;
    model->onGitChanged = [&] { seen.push_back(model->gitProbeOutcome); };
    model->refreshGitStatus();
    ASSERT_TRUE(runMainLoopUntil([&] { return model->gitProbeOutcome == GitProbeOutcome::repo; }, 10));
    // The first call comes from within refreshGitStatus(), before the thread starts.
    EXPECT_EQ(seen.front(), GitProbeOutcome::probing) << "the strip says it is asking first";
    EXPECT_EQ(model->gitBranch, std::optional<std::string>("trunk"));
    ASSERT_EQ(model->gitStatus.entries.size(), 1u);
    EXPECT_EQ(model->gitStatus.untracked, 1);

    // Holds only while no folder above the temporary one is a git repository, since git searches
    // upwards.
    EXPECT_EQ(FinderViewModel::probeGit(plain).first, GitProbeOutcome::notRepo);
    EXPECT_EQ(FinderViewModel::probeGit(base / "missing").first, GitProbeOutcome::failure)
        << "git could not tell: that is no answer about a repository";

    // Revealing selects paths under the root only.
    EXPECT_TRUE(model->reveal((repo / "src" / "a.txt").string()));
    EXPECT_EQ(model->selectedItem->name, "a.txt");
    // Relative to the root this path is "../../plain", so reveal() refuses it though the folder
    // exists.
    EXPECT_FALSE(model->reveal((plain).string()));
    model->clearSelection();
    EXPECT_FALSE(model->selectedItem);
    fs::remove_all(base);
}
