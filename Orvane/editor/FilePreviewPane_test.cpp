/*
 * Drives panes through a real finder, real notifications and files in a temporary folder. One test
 * checks which events may change the text, the file and the dirty flag; another checks the exact
 * sequence of changes told to observers and compares the diff with a real git repository. The
 * notifications take effect before post() returns, so each check follows directly.
 */
#include "editor/FilePreviewPane.h"

#include "finder/FinderViewModel.h"
#include "foundation/FoundationTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace orvane;
using orvane::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Addresses the notification to one tab, as addressedToMe() expects; the identifier travels as
// text.
void post(const std::string& name, const UUID& tab, JSONValue extra = JSONValue::object()) {
    extra["tabID"] = tab.uuidString();
    OrvaneNotificationCenter::shared().post(name, {}, extra);
}

TEST(FinderViewModel, RelativePathsStayUnderTheRoot) {
    FinderViewModel f("/p/root");
    // "//d/../a.txt" loses its slashes and normalizes to "a.txt". "d/../../x" becomes "../x" and
    // is refused. "../root/a.txt" is refused as well, although it would land back under the root,
    // because the check looks only at the first component. Empty text gives the root with a
    // trailing slash.
    struct Case {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {{"a.txt", "/p/root/a.txt"},      {"/a.txt", "/p/root/a.txt"}, {"//d/../a.txt", "/p/root/a.txt"},
                 {"../root/a.txt", std::nullopt}, {"d/../../x", std::nullopt},  {"", "/p/root/"}};
    for (auto& c : cases) {
        auto got = f.resolveUnderRoot(c.in);
        EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.out) << c.in;
    }
}

TEST(FilePreviewPane, EditsAndSavesOnlyInEditModeForItsOwnTab) {
    TempFolder dir;
    std::ofstream(dir / "a.txt") << "one\n";
    ::chmod((dir / "a.txt").c_str(), 0600);
    FinderViewModel finder(dir.path());
    // Must be set before the posts below, which name this tab.
    finder.tabID = UUID::random();
    auto pane = FilePreviewPane::attach(finder);
    EXPECT_EQ(FilePreviewPane::forTab(*finder.tabID), pane);

    // A path that does not exist leaves the selection as it was, here empty.
    EXPECT_FALSE(finder.selectFileByRelativePath("missing.txt"));
    EXPECT_FALSE(finder.selectedItem);
    ASSERT_TRUE(finder.selectFileByRelativePath("a.txt"));
    ASSERT_TRUE(pane->document());
    EXPECT_EQ(pane->document()->text(), "one\n");
    EXPECT_FALSE(pane->edit("typed in preview")) << "the preview is read-only";

    post("orvane.editorSetMode", UUID::random(), {{"mode", "edit"}});
    EXPECT_EQ(pane->mode(), InspectorMode::preview) << "another tab's notification is ignored";
    post("orvane.editorSetMode", *finder.tabID, {{"mode", "edit"}});
    ASSERT_EQ(pane->mode(), InspectorMode::edit);
    ASSERT_TRUE(pane->edit("two\n"));
    EXPECT_TRUE(finder.isEditorDirty);
    // Editing touches only the text in memory; the file changes with the save further down.
    EXPECT_EQ(contents(dir / "a.txt"), "one\n");

    // The finder reports the same path again, and reload() sees a dirty document for it and keeps
    // "two\n" instead of reading "one\n" from disk.
    ASSERT_TRUE(finder.selectFileByRelativePath("a.txt"));
    EXPECT_EQ(pane->document()->text(), "two\n") << "choosing the edited file again keeps its unsaved text";
    // The request is posted again as "orvane.editorPerformSave", so this covers both handlers.
    post("orvane.editorSaveRequested", *finder.tabID);
    EXPECT_EQ(contents(dir / "a.txt"), "two\n");
    EXPECT_FALSE(finder.isEditorDirty);
    EXPECT_FALSE(pane->lastSaveFailure());
    struct stat st{};
    ::stat((dir / "a.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a save keeps the file's permissions";

    // Makes the document dirty while still in edit mode; after the switch to diff, edit() would
    // refuse the text and the check below would prove nothing.
    pane->edit("three\n");
    post("orvane.editorSetMode", *finder.tabID, {{"mode", "diff"}});
    post("orvane.editorSaveRequested", *finder.tabID);
    EXPECT_EQ(contents(dir / "a.txt"), "two\n") << "outside edit mode a save request saves nothing";
    EXPECT_TRUE(finder.isEditorDirty);
}

// The drawer redraws from these changes; the diff is git's own.
TEST(FilePreviewPane, TellsItsViewsWhatChangedAndDiffsAgainstGit) {
    TempFolder dir;
    std::ofstream(dir / "a.txt") << "one\n";
    // Passes an identity with each command, so that the commit works on a machine with no git user
    // configured.
    auto git = [&](const std::string& args) {
        return std::system(("git -C '" + dir.path().string() + "' -c user.name=t -c user.email=t@t " + args + " >/dev/null")
                               .c_str());
    };
    ASSERT_EQ(git("init"), 0);
    ASSERT_EQ(git("add a.txt"), 0);
    ASSERT_EQ(git("commit -m first"), 0);
    auto finder = FilePreviewPane::makeFinder(dir.path());
    // The tab may be set after the pane is attached, because the pane reads the finder's tabID
    // when a notification arrives.
    finder->tabID = UUID::random();
    auto pane = FilePreviewPane::of(*finder);
    ASSERT_TRUE(pane);
    std::vector<FilePreviewPane::Change> told;
    int token = pane->observe([&](FilePreviewPane::Change c) { told.push_back(c); });
    using C = FilePreviewPane::Change;

    finder->selectFileByRelativePath("a.txt");
    post("orvane.editorSetMode", *finder->tabID, {{"mode", "edit"}});
    post("orvane.editorSetMode", *finder->tabID, {{"mode", "edit"}});
    // The same text as on disk: edit() succeeds without a Change::text, so only the next line adds
    // one to the list.
    pane->edit("one\n");
    pane->edit("two\n");
    post("orvane.editorSaveRequested", *finder->tabID);
    EXPECT_EQ(told, (std::vector<C>{C::selection, C::mode, C::text, C::saved}))
        << "a repeated mode or unchanged text tells nothing";
    // Git compares the file on disk, so the edit appears here only because it was saved above.
    EXPECT_NE(pane->diffText().find("-one\n+two\n"), std::string::npos) << pane->diffText();

    pane->unobserve(token);
    post("orvane.editorSetMode", *finder->tabID, {{"mode", "diff"}});
    EXPECT_EQ(told.size(), 4u) << "an observer that stopped is not told";
    // With the change committed the file matches git again, so the command succeeds with empty
    // output and the fixed sentence is returned.
    ASSERT_EQ(git("commit -am second"), 0);
    EXPECT_EQ(pane->diffText(), "No uncommitted changes.");
}

} // namespace
