#include "workspace/WindowSessionStore.h"
#include "workspace/WindowsRegistry.h"

#include "AtomicFileWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

struct TempRoot {
    fs::path path;
    TempRoot() {
        char templ[] = "/tmp/orvane-session-XXXXXX";
        path = ::mkdtemp(templ);
    }
    ~TempRoot() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

WindowSessionStore::Environment env(const fs::path& root, double delay = 30.0) {
    return {root / "windows", "boot-A", "orvane-test", delay, true};
}

WindowSessionSnapshot snapshot(const UUID& id, const std::string& marker) {
    WindowSessionSnapshot s;
    s.windowID = id;
    s.createdAt = s.updatedAt = SavedDates::now();
    SavedTabState tab;
    tab.rootPath = "/p";
    tab.activeWorkspaceName = marker;
    s.tabs.push_back(tab);
    s.activeTabIndex = 0;
    return s;
}

std::string marker(const std::optional<WindowSessionSnapshot>& s) {
    if (!s || s->tabs.empty()) return "<none>";
    return s->tabs[0].activeWorkspaceName.value_or("<none>");
}

std::string read(const fs::path& p) {
    return readWholeFile(p).value_or("<missing>");
}

void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

} // namespace

TEST(WindowSessionStore, ABurstOfRecordsGivesOneCheckpointAfterTheQuietPeriod) {
    TempRoot root;
    auto id = UUID::random();
    WindowSessionStore store(env(root.path, 0.3));
    auto dir = store.windowFolder(id);
    put(dir / "snapshot.json", snapshot(id, "zero").encode());

    store.record(snapshot(id, "one"));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    store.record(snapshot(id, "two"));
    store.knownWindowIDs(); // both appended
    EXPECT_EQ(marker(WindowSessionSnapshot::decode(read(dir / "snapshot.json")).value()), "zero");
    EXPECT_NE(read(dir / "wal.log").find("\"two\""), std::string::npos);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (read(dir / "wal.log") != "" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read(dir / "wal.log"), "");
    EXPECT_EQ(marker(WindowSessionSnapshot::decode(read(dir / "snapshot.json")).value()), "two");
    EXPECT_EQ(marker(WindowSessionSnapshot::decode(read(dir / "snapshot.json.bak")).value()), "zero");
}

TEST(WindowSessionStore, LoadPrefersTheNewestReadableState) {
    auto a = snapshot(UUID(), "log-1").encode();
    auto b = snapshot(UUID(), "log-2").encode();
    struct Case {
        const char* name;
        std::optional<std::string> wal, snap, bak;
        std::string expect;
        bool recovered;
    };
    const Case cases[] = {
        {"torn last line", a + "\n" + b.substr(0, b.size() / 2), std::nullopt, std::nullopt, "log-1", true},
        {"garbage log falls back to the snapshot", "{nope\n\n}}}\n", snapshot(UUID(), "snap").encode(),
         std::nullopt, "snap", false},
        {"empty log", "", snapshot(UUID(), "snap").encode(), std::nullopt, "snap", false},
        {"broken snapshot uses the backup", std::nullopt,
         "{\"schemaVersion\":", snapshot(UUID(), "bak").encode(), "bak", false},
        {"newest line wins", a + "\n" + b + "\n", snapshot(UUID(), "snap").encode(), std::nullopt, "log-2",
         true},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, "<none>", false},
    };
    for (auto& c : cases) {
        TempRoot root;
        auto id = UUID::random();
        WindowSessionStore store(env(root.path));
        auto dir = store.windowFolder(id);
        fs::create_directories(dir);
        auto fix = [&](std::string s) {
            // The fixtures were made with a nil window id.
            auto nil = UUID().uuidString();
            for (auto p = s.find(nil); p != std::string::npos; p = s.find(nil))
                s.replace(p, nil.size(), id.uuidString());
            return s;
        };
        if (c.wal) put(dir / "wal.log", fix(*c.wal));
        if (c.snap) put(dir / "snapshot.json", fix(*c.snap));
        if (c.bak) put(dir / "snapshot.json.bak", fix(*c.bak));
        EXPECT_EQ(marker(store.load(id)), c.expect) << c.name;
        EXPECT_EQ(store.recoveredFromCrash().contains(id), c.recovered) << c.name;
        if (c.wal && c.expect == "snap") {
            store.checkpointNow(id);
            EXPECT_EQ(read(dir / "wal.log"), fix(*c.wal)) << c.name << ": a log without a valid record stays";
        }
    }
}

TEST(WindowSessionStore, AnAppendAfterATornRecordStaysReadable) {
    TempRoot root;
    auto id = UUID::random();
    WindowSessionStore store(env(root.path));
    auto dir = store.windowFolder(id);
    auto first = snapshot(id, "one").encode();
    put(dir / "wal.log", first + "\n" + first.substr(0, 40));
    store.recordSync(snapshot(id, "two"));
    WindowSessionStore fresh(env(root.path));
    EXPECT_EQ(marker(fresh.load(id)), "two");
}

TEST(WindowSessionStore, CheckpointsKeepTheLogUntilTheSnapshotIsOnDisk) {
    TempRoot root;
    auto id = UUID::random();
    WindowSessionStore store(env(root.path));
    auto dir = store.windowFolder(id);
    store.recordSync(snapshot(id, "dirty"));
    EXPECT_FALSE(fs::exists(dir / "snapshot.json")); // recordSync alone leaves it dirty
    // A snapshot path that cannot be replaced: the write fails, the log must survive.
    fs::create_directories(dir / "snapshot.json" / "blocker");
    store.checkpointNow(id);
    EXPECT_NE(read(dir / "wal.log").find("dirty"), std::string::npos);
    fs::remove_all(dir / "snapshot.json");
    store.checkpointNow(id);
    EXPECT_EQ(read(dir / "wal.log"), "");
    EXPECT_EQ(marker(WindowSessionSnapshot::decode(read(dir / "snapshot.json")).value()), "dirty");

    // flushAll after a launch that only loaded a dirty window cleans it.
    store.recordSync(snapshot(id, "later"));
    WindowSessionStore next(env(root.path));
    EXPECT_EQ(marker(next.load(id)), "later");
    next.flushAll();
    EXPECT_EQ(read(dir / "wal.log"), "");
    EXPECT_EQ(marker(WindowSessionSnapshot::decode(read(dir / "snapshot.json")).value()), "later");
}

TEST(WindowSessionStore, AnUnreadableSnapshotIsKeptAsideAndItsBadTabCarried) {
    TempRoot root;
    auto id = UUID::random();
    WindowSessionStore store(env(root.path));
    auto dir = store.windowFolder(id);
    auto good = snapshot(id, "good").encode();
    // Second tab: unknown engine.
    auto withBad = good;
    withBad.replace(withBad.find("],\"activeTabIndex\""), 1,
                    ",{\"kind\":\"project\",\"terminalEngine\":\"metal\"}]");
    put(dir / "snapshot.json", withBad);
    auto loaded = store.load(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->tabs.size(), 1u);
    EXPECT_EQ(read(dir / "snapshot.unreadable.json"), withBad);

    store.recordSync(snapshot(id, "next"));
    store.checkpointNow(id);
    WindowSessionStore later(env(root.path));
    auto again = later.load(id);
    ASSERT_TRUE(again);
    EXPECT_EQ(marker(again), "next");
    ASSERT_EQ(again->unreadableTabs.size(), 1u);
    EXPECT_EQ(again->unreadableTabs[0]["terminalEngine"], "metal");

    // A snapshot that does not decode at all is copied aside before a checkpoint replaces it.
    put(dir / "snapshot.json", "{broken");
    later.recordSync(snapshot(id, "third"));
    later.checkpointNow(id);
    bool keptBroken = false;
    for (auto& e : fs::directory_iterator(dir))
        keptBroken = keptBroken || (e.path().filename().string().starts_with("snapshot.unreadable") &&
                                    read(e.path()) == "{broken");
    EXPECT_TRUE(keptBroken);
    EXPECT_EQ(marker(WindowSessionSnapshot::decode(read(dir / "snapshot.json")).value()), "third");
}

TEST(WindowSessionStore, LockRules) {
    TempRoot root;
    auto id = UUID::random();
    WindowSessionStore store(env(root.path));
    auto lockPath = store.windowFolder(id) / "owner.lock";

    // Left by an earlier boot under a pid that is alive now (ours): taken over.
    put(lockPath,
        WindowSessionStore::OwnerLock{int(::getpid()), "boot-OLD", "orvane-other", SavedDates::now()}
            .encode());
    ASSERT_TRUE(store.claimLock(id));
    auto mine = WindowSessionStore::OwnerLock::decode(read(lockPath));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->pid, ::getpid());
    EXPECT_EQ(mine->bootID, "boot-A");
    EXPECT_EQ(mine->instanceID, "orvane-test");
    // Claiming again renews it.
    EXPECT_TRUE(store.claimLock(id));
    store.releaseLock(id);
    EXPECT_FALSE(fs::exists(lockPath));

    // A dead owner of this boot: taken over.
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    put(lockPath, WindowSessionStore::OwnerLock{child, "boot-A", "orvane-test", SavedDates::now()}.encode());
    EXPECT_TRUE(store.claimLock(id));
    store.releaseLock(id);

    // Releasing a lock that names someone else leaves it.
    auto other = WindowSessionStore::OwnerLock{1, "boot-A", "orvane-other", SavedDates::now()}.encode();
    put(lockPath, other);
    store.releaseLock(id);
    EXPECT_EQ(read(lockPath), other);
}
