/*
 * Exercises the writer and reader against real files in a temporary folder: replacement, backups,
 * modes, links, special files and copies set aside. Counting directory entries after a write is
 * how the tests notice a stray temporary file. Each test starts by emptying a folder of its own,
 * so the counts depend only on what that test creates.
 */
#include "AtomicFileWriter.h"

#include <gtest/gtest.h>
#include <fstream>
#include <sys/stat.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {
// The process id and test name keep parallel runs and tests apart; remove_all clears leftovers of
// an earlier run that had the same id.
fs::path freshFolder() {
    auto p = fs::temp_directory_path() / ("orvane-atomic-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}
// Masks off the file type so that only permission bits are compared. stat follows links, so a link
// reports its target's mode.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}
} // namespace

TEST(AtomicFileWriter, ReplacesContentWithModeAndBackup) {
    auto dir = freshFolder();
    auto file = dir / "store.json";
    ASSERT_TRUE(AtomicFileWriter::write(file, "one", {.mode = 0600}));
    EXPECT_EQ(readWholeFile(file), "one");
    EXPECT_EQ(modeOf(file), 0600u);

    // The second write finds "one" in place, so that is what the backup must hold.
    ASSERT_TRUE(AtomicFileWriter::write(file, "two", {.mode = 0600, .keepBackup = true}));
    EXPECT_EQ(readWholeFile(file), "two");
    EXPECT_EQ(readWholeFile(dir / "store.json.bak"), "one");
    // No temporary files are left behind.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++entries;
    // Just store.json and store.json.bak.
    EXPECT_EQ(entries, 2);
}

TEST(AtomicFileWriter, FailsIntoMissingFolderWithoutCreatingAnything) {
    auto dir = freshFolder();
    auto result = AtomicFileWriter::write(dir / "missing" / "x.json", "data");
    ASSERT_FALSE(result);
    // The temporary file belongs in the missing folder, so creating it is the step that fails; the
    // writer makes no folders.
    EXPECT_EQ(result.error(), AtomicWriteError::openFailed);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(AtomicFileWriter, KeepsOneUnreadableCopyPerContentWithoutOverwriting) {
    auto dir = freshFolder();
    auto file = dir / "projects.json";
    ASSERT_TRUE(AtomicFileWriter::write(file, "{broken"));
    auto first = keepUnreadableCopy(file);
    auto again = keepUnreadableCopy(file); // the next start meets the same file
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->filename(), "projects.unreadable.json");
    // The second call finds the first copy with equal content and returns its path instead of
    // taking a new number.
    EXPECT_EQ(*again, *first);
    ASSERT_TRUE(AtomicFileWriter::write(file, "{broken differently"));
    auto second = keepUnreadableCopy(file);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "projects.unreadable-1.json");
    EXPECT_EQ(readWholeFile(*first), "{broken");
    EXPECT_EQ(readWholeFile(*second), "{broken differently");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    // The store itself and one copy for each of the two contents.
    EXPECT_EQ(entries, 3);
}

// A dotfiles setup: the store is a link, possibly relative and chained; its target is what changes.
TEST(AtomicFileWriter, WritesThroughLinksToTheirFinalTarget) {
    auto dir = freshFolder();
    fs::create_directories(dir / "dotfiles/orvane");
    fs::create_directories(dir / "home");
    std::ofstream(dir / "dotfiles/orvane/config.json") << "{}";
    // Relative to home/, where the link lies. The walk goes from home/config.json to
    // home/middle.json, then to home/../dotfiles/orvane/config.json.
    fs::create_symlink("../dotfiles/orvane/config.json", dir / "home/middle.json");
    fs::create_symlink("middle.json", dir / "home/config.json");

    ASSERT_TRUE(AtomicFileWriter::write(dir / "home/config.json", "{\"a\":1}", {.mode = 0600, .keepBackup = true}));
    EXPECT_TRUE(fs::is_symlink(dir / "home/config.json"));
    EXPECT_TRUE(fs::is_symlink(dir / "home/middle.json"));
    EXPECT_EQ(readWholeFile(dir / "dotfiles/orvane/config.json"), "{\"a\":1}");
    // The backup also lands beside the final target, not beside the link.
    EXPECT_EQ(readWholeFile(dir / "dotfiles/orvane/config.json.bak"), "{}");
    EXPECT_EQ(modeOf(dir / "dotfiles/orvane/config.json"), 0600u);
    // The temporary file was made in the target's folder, and none is left.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir / "home")) ++entries;
    // Only the two links; a temporary file made here would raise the count.
    EXPECT_EQ(entries, 2);

    // A link whose target does not exist yet: the target is created.
    fs::create_symlink(dir / "dotfiles/new.json", dir / "home/new.json");
    ASSERT_TRUE(AtomicFileWriter::write(dir / "home/new.json", "new"));
    EXPECT_EQ(readWholeFile(dir / "dotfiles/new.json"), "new");

    // Files that must be ours alone replace the link itself.
    ASSERT_TRUE(AtomicFileWriter::write(dir / "home/config.json", "own", {.followLinks = false}));
    // Without following, the rename replaces the link's own name, so the old target keeps its
    // content.
    EXPECT_FALSE(fs::is_symlink(dir / "home/config.json"));
    EXPECT_EQ(readWholeFile(dir / "dotfiles/orvane/config.json"), "{\"a\":1}");
}

TEST(AtomicFileWriter, ReadsOnlyRegularFilesAndNeverBlocks) {
    auto dir = freshFolder();
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The open follows the link and reaches a character device, which the regular-file check turns
    // away; its endless content is not read.
    fs::create_symlink("/dev/zero", dir / "zero");
    std::ofstream(dir / "ten") << "0123456789";
    // A FIFO with no writer would hold a blocking open forever.
    EXPECT_EQ(readWholeFile(dir / "fifo"), std::nullopt);
    EXPECT_EQ(readWholeFile(dir / "zero"), std::nullopt);
    // A folder can be opened read-only, so it is the file type check that refuses it.
    EXPECT_EQ(readWholeFile(dir), std::nullopt);
    // The limit is inclusive: ten bytes fit a limit of ten and fail a limit of nine.
    EXPECT_EQ(readWholeFile(dir / "ten", 10), "0123456789");
    EXPECT_EQ(readWholeFile(dir / "ten", 9), std::nullopt);
}
