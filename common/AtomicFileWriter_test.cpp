#include "AtomicFileWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {
fs::path freshFolder() {
    auto p = fs::temp_directory_path() / ("orvane-atomic-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}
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

    ASSERT_TRUE(AtomicFileWriter::write(file, "two", {.mode = 0600, .keepBackup = true}));
    EXPECT_EQ(readWholeFile(file), "two");
    EXPECT_EQ(readWholeFile(dir / "store.json.bak"), "one");
    // No temporary files are left behind.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 2);
}

TEST(AtomicFileWriter, FailsIntoMissingFolderWithoutCreatingAnything) {
    auto dir = freshFolder();
    auto result = AtomicFileWriter::write(dir / "missing" / "x.json", "data");
    ASSERT_FALSE(result);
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
    EXPECT_EQ(*again, *first);
    ASSERT_TRUE(AtomicFileWriter::write(file, "{broken differently"));
    auto second = keepUnreadableCopy(file);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "projects.unreadable-1.json");
    EXPECT_EQ(readWholeFile(*first), "{broken");
    EXPECT_EQ(readWholeFile(*second), "{broken differently");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 3);
}
