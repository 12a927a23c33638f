/*
 * Runs the config store against real files: the tests build stores over config.json in a temporary
 * folder, with a user-defaults database beside it, then compare what the getters return and what
 * the file holds. Because a change reaches the disk only after a short delay, tests either force
 * the write with synchronize or synchronizeAndReport, or watch the folder for the rename. Several
 * open a second store on the same path to see what a later start would find, so the order of
 * closing, deleting and reopening matters there.
 */
#include "foundation/OrvaneConfigFile.h"

#include "AtomicFileWriter.h"
#include "foundation/FoundationTestSupport.h"
#include "platform/OrvaneUserDefaults.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace orvane;
using orvane::testing::TempFolder;

namespace {

void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::string readFile(const std::filesystem::path& p) {
    return readWholeFile(p).value_or("<missing>");
}

// Counts the times config.json is moved into place, as the kernel reports it.
class ReplaceWatcher {
public:
    // The watch must be in place before the first change, since inotify reports only what happens
    // after it was added. IN_CLOSE_WRITE events wake the loop as well but are not counted, so a
    // file written in place does not pass for a replacement.
    explicit ReplaceWatcher(const std::filesystem::path& folder) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~ReplaceWatcher() { ::close(fd_); }
    // Waits up to timeoutMs for events and returns how many replaced config.json.
    int replacements(int timeoutMs) {
        int count = 0;
        pollfd p{fd_, POLLIN, 0};
        // The timeout applies to each wait, not to the whole call, and starts again after every
        // batch of events. With no event at all the result is 0.
        while (::poll(&p, 1, timeoutMs) > 0) {
            alignas(inotify_event) char buf[4096];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            for (char* ptr = buf; n > 0 && ptr < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(ptr);
                // An event without a name has len 0, so len is tested before the name is read.
                if (ev->len && std::string(ev->name) == "config.json" && (ev->mask & IN_MOVED_TO)) ++count;
                // Records vary in length: the name that follows the header, padding included,
                // takes ev->len bytes.
                ptr += sizeof(inotify_event) + ev->len;
            }
            // 300 ms is three times the store's 0.1 s save delay, long enough for a second,
            // separate save to show up and make the count 2.
            if (count > 0) timeoutMs = 300; // then only look for stragglers
        }
        return count;
    }

private:
    int fd_ = -1;
};

// Member order matters: the folder is created first because both paths are built from it, and it
// is destroyed last. GoogleTest makes a new fixture for each test, so no settings carry over.
struct ConfigFixture : ::testing::Test {
    TempFolder dir;
    std::filesystem::path file = dir / "config.json";
    OrvaneUserDefaults defaults{dir / "defaults.json"};
};

} // namespace

TEST_F(ConfigFixture, BurstOfChangesIsOneAtomicWriteHoldingAll) {
    OrvaneConfigFile config(file, defaults);
    EXPECT_FALSE(std::filesystem::exists(file)) << "a first launch writes nothing";
    ReplaceWatcher watcher(dir.path());

    auto start = std::chrono::steady_clock::now();
    config.set(JSONValue(true), "orvane.a");
    config.set(JSONValue(42), "orvane.b");
    config.set(JSONValue("x"), "orvane.c");
    auto elapsed = std::chrono::steady_clock::now() - start;
    // The three changes share one write only if they fall within the 0.1 s delay that the first
    // one starts. Past 80 ms the save may already have run between them, so the test is skipped
    // because a count of 2 would prove nothing.
    if (elapsed > std::chrono::milliseconds(80))
        GTEST_SKIP() << "machine too loaded to keep three changes together";

    EXPECT_EQ(watcher.replacements(5000), 1);
    auto parsed = parseJSON(readFile(file));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (JSONValue{{"orvane.a", true}, {"orvane.b", 42}, {"orvane.c", "x"}}));
}

TEST_F(ConfigFixture, FileFormIsSortedPrettyWithEscapedSlashesAndDataForms) {
    OrvaneConfigFile config(file, defaults);
    config.set(JSONValue("https://example.com/a"), "orvane.webBrowser.homepageURL");
    // These bytes parse as a JSON object, so the file holds a nested object and not text.
    config.set(ConfigData{R"({"size":12,"family":"JetBrains Mono"})"}, "orvane.terminal.font");
    // The length is given because a string built from the bare literal would end at the first zero
    // byte. The two bytes are not JSON and are kept as base64, AAE= after the prefix.
    config.set(ConfigData{std::string("\x00\x01", 2)}, "orvane.blob");
    config.set(JSONValue(2.5), "orvane.number");
    config.set(JSONValue("gone"), "orvane.removed");
    // Setting null removes the key, which is why it is absent from the expected text below.
    config.set(JSONValue(), "orvane.removed");
    config.synchronize();

    EXPECT_EQ(readFile(file), "{\n"
                              "  \"orvane.blob\": \"data:base64,AAE=\",\n"
                              "  \"orvane.number\": 2.5,\n"
                              "  \"orvane.terminal.font\": {\n"
                              "    \"family\": \"JetBrains Mono\",\n"
                              "    \"size\": 12\n"
                              "  },\n"
                              "  \"orvane.webBrowser.homepageURL\": \"https:\\/\\/example.com\\/a\"\n"
                              "}");
    // What went in as data comes back as data: compact JSON for a record, the bytes for a blob.
    auto font = config.data("orvane.terminal.font");
    ASSERT_TRUE(font);
    EXPECT_EQ(parseJSON(font->bytes), (JSONValue{{"family", "JetBrains Mono"}, {"size", 12}}));
    // The file shows the record over several lines, but data() serializes it again without line
    // breaks, so callers must not expect the original bytes or key order back.
    EXPECT_EQ(font->bytes.find('\n'), std::string::npos);
    EXPECT_EQ(config.data("orvane.blob"), (ConfigData{std::string("\x00\x01", 2)}));
    // A second store reads the escaped slashes back as plain text.
    OrvaneConfigFile again(file, defaults);
    EXPECT_EQ(again.string("orvane.webBrowser.homepageURL"), "https://example.com/a");
}

TEST_F(ConfigFixture, TypedGettersConvertLikeTheirKinds) {
    writeFile(file, R"({"one": 1, "zero": 0, "t": true, "text": "true", "real": 2.7, "neg": -2.7,
        "data": "data:base64,aGk=", "badData": "data:base64,%%%", "plain": "hi", "list": [1, 2],
        "dict": {"k": "v"}, "big": 18446744073709551615})");
    OrvaneConfigFile config(file, defaults);
    EXPECT_TRUE(config.boolValue("one"));
    EXPECT_FALSE(config.boolValue("zero"));
    EXPECT_TRUE(config.boolValue("t"));
    // Text is not interpreted: "true" in quotes reads as false, and as integer 0 further down.
    EXPECT_FALSE(config.boolValue("text"));
    EXPECT_FALSE(config.boolValue("missing"));
    // Reals are cut toward zero: 2.7 gives 2 and -2.7 gives -2, where rounding down would give -3.
    EXPECT_EQ(config.integer("real"), 2);
    EXPECT_EQ(config.integer("neg"), -2);
    EXPECT_EQ(config.integer("t"), 1);
    EXPECT_EQ(config.integer("text"), 0);
    // 18446744073709551615 is the largest unsigned 64-bit number; it is clamped to INT64_MAX and
    // does not wrap to -1.
    EXPECT_EQ(config.integer("big"), INT64_MAX);
    EXPECT_DOUBLE_EQ(config.doubleValue("real"), 2.7);
    EXPECT_DOUBLE_EQ(config.doubleValue("one"), 1.0);
    EXPECT_EQ(config.string("plain"), "hi");
    EXPECT_EQ(config.string("one"), std::nullopt);
    EXPECT_EQ(config.data("data"), ConfigData{"hi"});
    // Both a prefixed value with invalid base64 and plain text without the prefix give none, not
    // empty data.
    EXPECT_EQ(config.data("badData"), std::nullopt);
    EXPECT_EQ(config.data("plain"), std::nullopt);
    EXPECT_EQ(config.array("list"), (JSONValue{1, 2}));
    EXPECT_EQ(config.array("dict"), std::nullopt);
    EXPECT_EQ(config.dictionary("dict"), (JSONValue{{"k", "v"}}));
    EXPECT_EQ(config.dictionary("list"), std::nullopt);
    EXPECT_TRUE(config.hadSettingsAtLaunch());
    // Keys come back sorted by bytes, so "badData" precedes "big".
    EXPECT_EQ(config.allKeys().front(), "badData");
}

TEST_F(ConfigFixture, UnreadableFileIsKeptAsideAndNeverOverwritten) {
    const std::string broken = "{\"orvane.appearance.mode\": \"dark\",";
    writeFile(file, broken);
    defaults.set("orvane.appearance.mode", "light");
    // Declared outside the block so that it outlives the store, whose handler holds a reference to
    // it.
    std::vector<std::string> told;
    {
        OrvaneConfigFile config(file, defaults);
        EXPECT_TRUE(config.isReadOnly());
        config.setSaveProblemHandler([&](const std::string& problem) { told.push_back(problem); });
        // Settings still work in memory for this session.
        config.set(JSONValue("system"), "orvane.appearance.mode");
        EXPECT_EQ(config.string("orvane.appearance.mode"), "system");
        auto problem = config.synchronizeAndReport();
        ASSERT_TRUE(problem.has_value());
        // The reason names the file and where its unreadable copy is.
        EXPECT_NE(problem->find(file.string()), std::string::npos) << *problem;
        EXPECT_NE(problem->find((dir / "config.unreadable.json").string()), std::string::npos) << *problem;
        config.set(JSONValue("dark"), "orvane.appearance.mode");
        config.synchronize();
    }
    // Two changes and two forced saves failed above, yet the handler ran once. The list is read
    // after the store is gone, when its queue can no longer call the handler.
    EXPECT_EQ(told.size(), 1u); // the user is told once per session
    EXPECT_EQ(readFile(file), broken);
    EXPECT_EQ(readFile(dir / "config.unreadable.json"), broken);
    // The one-time copy waits until the file can be written.
    EXPECT_FALSE(defaults.boolValue(OrvaneConfigFile::kMigratedFlag));

    // Later starts with the same broken file keep no second copy.
    for (int start = 0; start < 3; ++start)
        OrvaneConfigFile again(file, defaults);
    // Matching the prefix also counts copies with something added to the name; four starts in
    // total must leave one.
    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with("config.unreadable")) ++copies;
    EXPECT_EQ(copies, 1);
}

TEST_F(ConfigFixture, SaveThatFailsOnDiskIsReportedNotDropped) {
    writeFile(file, R"({"orvane.keep": 1})");
    OrvaneConfigFile config(file, defaults);
    std::vector<std::string> told;
    config.setSaveProblemHandler([&](const std::string& problem) { told.push_back(problem); });
    // With nothing pending and a writable file there is no problem to report, so the later one
    // comes from the blocked save.
    EXPECT_EQ(config.synchronizeAndReport(), std::nullopt);
    // A folder where the file should be: the new file cannot be renamed over it.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    config.set(JSONValue(42), "orvane.test.value");
    auto problem = config.synchronizeAndReport();
    // Removed before the assertions so that the path is free for the retry at the end.
    std::filesystem::remove(file);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(file.string()), std::string::npos) << *problem;
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], *problem);
    // The change stays pending and reaches the disk once the folder can be written again.
    EXPECT_EQ(config.synchronizeAndReport(), std::nullopt);
    EXPECT_NE(readFile(file).find("\"orvane.test.value\": 42"), std::string::npos) << readFile(file);
}

// Valid JSON is not enough: a top-level array counts as unreadable and makes the store read-only.
// A missing file is an ordinary first start, empty but writable.
TEST_F(ConfigFixture, TopLevelArrayOrMissingFileGiveEmptyStore) {
    writeFile(file, "[1, 2]");
    OrvaneConfigFile fromArray(file, defaults);
    EXPECT_TRUE(fromArray.allKeys().empty());
    EXPECT_FALSE(fromArray.hadSettingsAtLaunch());
    EXPECT_TRUE(fromArray.isReadOnly());

    std::filesystem::remove(file);
    OrvaneConfigFile fresh(file, defaults);
    EXPECT_TRUE(fresh.allKeys().empty());
    EXPECT_FALSE(fresh.isReadOnly());
}

// The file and user defaults disagree on the appearance mode: "dark" in the file gives way to
// "light". A key found only in the file stays, and "orvane.unrelated" is not copied.
TEST_F(ConfigFixture, MigrationCopiesOnceAndUserDefaultsWin) {
    writeFile(file, R"({"orvane.appearance.mode": "dark", "orvane.keep": 1})");
    defaults.set("orvane.appearance.mode", "light");
    defaults.set("orvane.ai.someFutureKey", 7);
    defaults.set("orvane.plugin.demo.settings", JSONValue{{"k", 1}});
    defaults.set("orvane.unrelated", true);
    {
        OrvaneConfigFile config(file, defaults);
        EXPECT_TRUE(config.hadSettingsAtLaunch());
    }
    // Written at once, without waiting for a change.
    auto onDisk = parseJSON(readFile(file));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(*onDisk, (JSONValue{{"orvane.appearance.mode", "light"},
                                  {"orvane.keep", 1},
                                  {"orvane.ai.someFutureKey", 7},
                                  {"orvane.plugin.demo.settings", {{"k", 1}}}}));
    EXPECT_TRUE(defaults.boolValue(OrvaneConfigFile::kMigratedFlag));
    EXPECT_TRUE(defaults.object("orvane.appearance.mode")) << "nothing is deleted from user defaults";

    // Deleting the file afterwards resets everything; nothing is copied again.
    std::filesystem::remove(file);
    // User defaults still hold "light", but the flag set by the first store stops a second copy,
    // so this store starts empty.
    OrvaneConfigFile after(file, defaults);
    EXPECT_TRUE(after.allKeys().empty());
    EXPECT_FALSE(after.hadSettingsAtLaunch());
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The migrated flag is set even when there was nothing to copy, and that alone does not create the
// file.
TEST_F(ConfigFixture, FirstLaunchWithNothingWritesOnlyAfterFirstChange) {
    {
        OrvaneConfigFile config(file, defaults);
        EXPECT_FALSE(config.hadSettingsAtLaunch());
        EXPECT_TRUE(defaults.boolValue(OrvaneConfigFile::kMigratedFlag));
        EXPECT_FALSE(std::filesystem::exists(file));
        config.set(JSONValue(1), "orvane.x");
        config.synchronize();
    }
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(ConfigFixture, ChangesFromManyThreadsAllArrive) {
    OrvaneConfigFile config(file, defaults);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own t by value and writes keys no other thread uses, so 8 times
            // 50 changes must leave exactly 400 entries; a lower count means a lost update.
            for (int i = 0; i < 50; ++i)
                config.set(JSONValue(i), "orvane.t" + std::to_string(t) + "." + std::to_string(i));
        });
    // Joining first ensures that every set has returned before the forced write, so one
    // synchronize covers them all.
    for (auto& th : threads)
        th.join();
    config.synchronize();
    auto onDisk = parseJSON(readFile(file));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->size(), 400u);
    EXPECT_EQ((*onDisk)["orvane.t7.49"], 49);
}
