/*
 * Checks the window session store by the files it leaves on disk, and the tab text cache by the
 * bytes it returns. Store tests build a store on a temporary folder, plant log, snapshot, backup
 * or lock files by hand where a case needs them, then call the store and read the files or the
 * loaded state back. A second store on the same folder plays the part of a later launch, since it
 * knows only what was written. Cache tests hold each result against a full encode and also count
 * how many tabs were encoded again.
 */
#include "workspace/WindowSessionStore.h"
#include "workspace/WindowsRegistry.h"

#include "AtomicFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// Has to be declared before the store that uses it: locals are destroyed in reverse order, so the
// store finishes its work while the folder still exists.
struct TempRoot {
    fs::path path;
    TempRoot() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char templ[] = "/tmp/orvane-session-XXXXXX";
        path = ::mkdtemp(templ);
    }
    ~TempRoot() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The default delay of 30 seconds is far longer than a test should run, so a checkpoint happens
// only when the test asks for one. The tests about timing pass a short delay instead. The boot and
// instance IDs are fixed because the lock test compares against them.
WindowSessionStore::Environment env(const fs::path& root, double delay = 30.0) {
    return {root / "windows", "boot-A", "orvane-test", delay, true};
}

// The marker travels in the only tab's activeWorkspaceName, which lets a test tell by one string
// which record it got back. The dates are taken anew on every call, so two snapshots with the same
// marker need not encode to the same text.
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

// A missing file gives "<missing>" and not "", so a check for an emptied log fails if the log was
// deleted instead.
std::string read(const fs::path& p) {
    return readWholeFile(p).value_or("<missing>");
}

void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the caller goes on.
    std::ofstream(p, std::ios::binary) << bytes;
}

} // namespace

// The second record comes 150 ms into the 300 ms delay, so the checkpoint is due about 450 ms
// after the first record, provided that each record restarts the wait.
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
    // Polls with a generous limit so that a slow machine does not fail the test. It waits for the
    // log to empty because the snapshot must already be in place by then; the checks below read it
    // straight away.
    while (read(dir / "wal.log") != "" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read(dir / "wal.log"), "");
    EXPECT_EQ(marker(WindowSessionSnapshot::decode(read(dir / "snapshot.json")).value()), "two");
    // This is what proves a single checkpoint: a separate one for "one" would have moved "zero"
    // out of the backup, leaving "one" there.
    EXPECT_EQ(marker(WindowSessionSnapshot::decode(read(dir / "snapshot.json.bak")).value()), "zero");
}

TEST(WindowSessionStore, LoadPrefersTheNewestReadableState) {
    auto a = snapshot(UUID(), "log-1").encode();
    auto b = snapshot(UUID(), "log-2").encode();
    // An unset file is not created at all, while an empty string creates an empty file. The
    // recovered flag is true just for the cases whose expected state comes out of the log.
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
            // Searches from the start again after each replacement, as a log of two lines holds
            // the nil ID more than once. It ends because the random ID put in its place is not the
            // nil one.
            for (auto p = s.find(nil); p != std::string::npos; p = s.find(nil))
                s.replace(p, nil.size(), id.uuidString());
            return s;
        };
        if (c.wal) put(dir / "wal.log", fix(*c.wal));
        if (c.snap) put(dir / "snapshot.json", fix(*c.snap));
        if (c.bak) put(dir / "snapshot.json.bak", fix(*c.bak));
        EXPECT_EQ(marker(store.load(id)), c.expect) << c.name;
        EXPECT_EQ(store.recoveredFromCrash().contains(id), c.recovered) << c.name;
        // Picks the garbage log and the empty log, where the state came from the snapshot. A
        // checkpoint may empty a log only once its content is saved elsewhere, so these must keep
        // their bytes.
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
    // The 40 characters have no line feed after them. If the next record were simply appended, it
    // would join them on one line and neither could be read.
    put(dir / "wal.log", first + "\n" + first.substr(0, 40));
    store.recordSync(snapshot(id, "two"));
    // A new store has to find the record in the file, so nothing the first store remembers can
    // hide a damaged log.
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
    // While this write fails, the log holds the only copy of the record.
    store.checkpointNow(id);
    EXPECT_NE(read(dir / "wal.log").find("dirty"), std::string::npos);
    fs::remove_all(dir / "snapshot.json");
    // Nothing was recorded since the failed attempt, so this passes only if that attempt left the
    // window still due for a checkpoint.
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
    // Swaps the bracket that closes the tab list for a second element plus a new bracket. This
    // relies on activeTabIndex being written right after the tabs; if the pattern were not found,
    // replace would throw std::out_of_range.
    withBad.replace(withBad.find("],\"activeTabIndex\""), 1,
                    ",{\"kind\":\"project\",\"terminalEngine\":\"metal\"}]");
    put(dir / "snapshot.json", withBad);
    auto loaded = store.load(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->tabs.size(), 1u);
    EXPECT_EQ(read(dir / "snapshot.unreadable.json"), withBad);

    // This snapshot has no unreadable tabs of its own. The one found further down must therefore
    // come from what the store kept when it loaded the window.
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
    // Looks through every name with the prefix, because snapshot.unreadable.json is already taken
    // by the earlier copy and must not be overwritten.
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
    // _exit skips the exit handlers and stream buffers the child inherited from the test process.
    // The parent then waits for the child, as an unreaped process still holds its pid and would
    // look alive.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // The boot ID matches the store's this time, so unlike the first case it gives no ground for
    // taking over; the dead pid has to.
    put(lockPath, WindowSessionStore::OwnerLock{child, "boot-A", "orvane-test", SavedDates::now()}.encode());
    EXPECT_TRUE(store.claimLock(id));
    store.releaseLock(id);

    // Releasing a lock that names someone else leaves it.
    auto other = WindowSessionStore::OwnerLock{1, "boot-A", "orvane-other", SavedDates::now()}.encode();
    put(lockPath, other);
    store.releaseLock(id);
    EXPECT_EQ(read(lockPath), other);
}

namespace {

// Each call draws a new session ID, so two panes with the same name are still different records.
SavedSplitNodePtr pane(const std::string& name) {
    auto n = std::make_shared<SavedSplitNode>();
    n->paneName = name;
    n->sessionID = UUID::random();
    n->workingDirectory = "/home/u/" + name;
    n->agentID = "claude";
    return n;
}

SavedSplitNodePtr twoPanes(const std::string& a, const std::string& b, double ratio = 0.5) {
    auto n = std::make_shared<SavedSplitNode>();
    n->isLeaf = false;
    n->direction = SplitDirection::vertical;
    n->ratio = ratio;
    n->first = pane(a);
    n->second = pane(b);
    return n;
}

// Changes replace nodes: a new root with the same children.
SavedSplitNodePtr withRatio(const SavedSplitNodePtr& tree, double ratio) {
    // Copying a node copies the pointers to its children, not the children. The old root stays as
    // it was, so a cache that shares it still sees the old ratio to compare with.
    auto root = std::make_shared<SavedSplitNode>(*tree);
    root->ratio = ratio;
    return root;
}

// The random space ID keeps two tabs apart even when they are given the same name.
SavedTabState projectTab(const std::string& name) {
    SavedTabState t;
    t.spaceID = UUID::random();
    t.rootPath = "/home/u/" + name;
    t.splitTree = twoPanes(name + "-a", name + "-b");
    t.gutter = SavedGutterState{nlohmann::json{{"cards", {"git"}}, {"width", 280}}};
    return t;
}

// A tab with every field written, pane trees of both kinds included.
SavedTabState everyFieldTab() {
    // The mix of web, SSH, canvas and scratch fields makes no sense for a real tab. It is there so
    // that the written record holds a value for each of them, which the walk over the record can
    // then change.
    auto t = projectTab("all");
    t.kind = TabKind::webBrowser;
    t.webName = "Docs";
    t.webURL = "https://example.org";
    t.webColorHex = "#FF8800";
    t.webStoreID = UUID::random();
    t.webHasCustomName = true;
    t.webProfileID = UUID::random();
    auto old = std::make_shared<SavedBrowserSplitNode>();
    old->isLeaf = false;
    old->direction = SplitDirection::horizontal;
    old->ratio = 0.25;
    old->first = std::make_shared<SavedBrowserSplitNode>();
    old->first->paneName = "left";
    old->first->url = "https://a.example";
    old->second = std::make_shared<SavedBrowserSplitNode>();
    old->second->url = "https://b.example";
    t.webSplitTree = old;
    t.webIsFrozen = false;
    t.webIsPinned = true;
    // The length is given because the text ends in a zero byte, which a plain C string constructor
    // would drop.
    t.webPinnedFavicon = std::string("\x89PNG\0", 5);
    // This pointer shares the node with the tree, so the assignments below change the tab itself.
    auto leaf = t.splitTree->first;
    leaf->tmuxSessionName = "main";
    leaf->paneKind = "web";
    leaf->webURL = "https://example.org/a";
    leaf->webProfileID = UUID::random();
    leaf->canvasFilePath = "/tmp/a.excalidraw";
    leaf->agentSessionID = "abc";
    leaf->scrollbackFile = "X.txt";
    leaf->mulvoSessionName = "m";
    leaf->mulvoTerminalID = "t1";
    leaf->mulvoOnTabHost = true;
    leaf->coreTerminal = "box/t2";
    t.splitDirection = SplitDirection::horizontal;
    t.splitRatio = 0.5;
    t.isSyncInputEnabled = true;
    t.activeWorkspaceName = "ws";
    t.sshBookmarkID = UUID::random();
    t.sshHost = "host";
    t.sshUser = "me";
    t.sshPort = 2222;
    t.sshRemoteDirectory = "/srv";
    t.sshName = "box";
    t.sshColorHex = "#00FF00";
    t.sshTmuxSessionName = "tm";
    t.sshMulvoSessionName = "ms";
    t.sshMulvoTerminalID = "mt";
    t.canvasName = "Sketch";
    t.canvasColorHex = "#0000FF";
    t.canvasFilePath = "/tmp/s.excalidraw";
    t.canvasRootPath = "/tmp";
    t.canvasActiveFilePath = "/tmp/s.excalidraw";
    t.groupID = UUID::random();
    t.projectID = UUID::random();
    t.taskID = UUID::random();
    SavedScratchState scratch;
    scratch.isSSH = true;
    scratch.name = "free";
    scratch.colorHex = "#111111";
    scratch.sshBookmarkID = UUID::random();
    scratch.sshHost = "h";
    scratch.sshUser = "u";
    scratch.sshPort = 22;
    scratch.sshRemoteDirectory = "/r";
    scratch.localDirectory = "/l";
    t.scratch = scratch;
    t.frozen = SavedFrozenState{SavedDates::now(), UUID::random()};
    t.terminalEngine = TerminalEngine::ghostty;
    return t;
}

WindowSessionSnapshot windowOf(std::vector<SavedTabState> tabs) {
    WindowSessionSnapshot s;
    s.windowID = UUID::random();
    s.createdAt = s.updatedAt = SavedDates::now();
    s.tabs = std::move(tabs);
    s.activeTabIndex = 0;
    return s;
}

// Every value of a written record changed in turn, the result still readable.
void eachChangedValue(nlohmann::json& value, const std::function<void()>& check) {
    // Walks down to the single values and changes each in place, so the caller's check sees the
    // new value through its own reference to the record.
    if (value.is_object() || value.is_array()) {
        for (auto& child : value)
            eachChangedValue(child, check);
        return;
    }
    // Put back after the check, so the record never differs from the original in more than one
    // value.
    auto before = value;
    if (value.is_boolean())
        value = !value.get<bool>();
    else if (value.is_number_integer())
        value = value.get<std::int64_t>() + 1;
    else if (value.is_number())
        value = value.get<double>() + 0.125;
    else if (value.is_string()) {
        // IDs and dates are swapped for other valid ones, since an added "x" would stop them from
        // parsing. Other text just grows, for example "main" to "mainx", which some fields such as
        // the kind may refuse.
        auto text = value.get<std::string>();
        if (UUID::parse(text))
            value = UUID::random().uuidString();
        else if (auto date = SavedDates::parseISO8601(text))
            value = SavedDates::formatISO8601(*date + std::chrono::seconds(1));
        else
            value = text + "x";
    }
    check();
    value = before;
}

} // namespace

TEST(SnapshotTextCache, WritesWhatAFullEncodeWritesAfterEveryKindOfChange) {
    auto s = windowOf({projectTab("one"), projectTab("two"), projectTab("three"), projectTab("four")});
    SnapshotTextCache cache;
    ASSERT_EQ(cache.encode(s), s.encode());
    EXPECT_EQ(cache.tabsEncodedLastTime(), 4u);

    // Steps run in order on one snapshot and one cache, so each count is relative to the state the
    // step before left. Moving or removing a step can change the counts after it.
    struct Step {
        const char* name;
        std::function<void(WindowSessionSnapshot&)> change;
        std::size_t encoded; // tabs the cache had to encode again
    };
    // Some steps change the text but not the value: 0.0 equals -0.0, and JSON 1 equals 1.0, yet
    // each prints differently, so a plain comparison would reuse stale text. The steps that open,
    // close or move tabs show that a tab's text is found again after its position shifts.
    const Step steps[] = {
        {"nothing changed", [](auto&) {}, 0},
        {"window fields only",
         [](auto& w) {
             // These fields lie outside the tabs, so the text changes while no tab is encoded
             // again.
             w.updatedAt += std::chrono::seconds(5);
             w.frame = SavedWindowFrame{1, 2, 300, 400, "HDMI-1"};
             w.activeTabIndex = 2;
         },
         0},
        {"a pane renamed, new nodes", [](auto& w) { w.tabs[1].splitTree = twoPanes("two-a", "renamed"); }, 1},
        {"the same tree again as new equal nodes",
         [](auto& w) { w.tabs[0].splitTree = SavedSplitNode::fromJSON(w.tabs[0].splitTree->toJSON()); }, 0},
        {"a node filled in place after it was recorded",
         [](auto& w) { w.tabs[2].splitTree->first->scrollbackFile = "scroll.txt"; }, 1},
        {"filled in place again, then sent as new equal nodes",
         [](auto& w) {
             // The cache shares this node, so its kept record now says "later.txt" too, though its
             // text still says "scroll.txt". The new nodes assigned next equal the kept tree, so
             // only the separate copy of the scrollback names reveals the change.
             w.tabs[2].splitTree->first->scrollbackFile = "later.txt";
             w.tabs[2].splitTree = SavedSplitNode::fromJSON(w.tabs[2].splitTree->toJSON());
         },
         1},
        {"ratio 0 then -0 print apart",
         [](auto& w) { w.tabs[0].splitTree = withRatio(w.tabs[0].splitTree, 0.0); }, 1},
        {"-0", [](auto& w) { w.tabs[0].splitTree = withRatio(w.tabs[0].splitTree, -0.0); }, 1},
        {"a leaf replaced, the rest of the tree kept",
         [](auto& w) {
             // Only the root and its second child are new; the first child is still the node the
             // cache knows.
             auto root = std::make_shared<SavedSplitNode>(*w.tabs[0].splitTree);
             root->second = pane("swapped");
             w.tabs[0].splitTree = root;
         },
         1},
        {"gutter 1 then 1.0 print apart", [](auto& w) { w.tabs[3].gutter->value["width"] = 1; }, 1},
        {"1.0", [](auto& w) { w.tabs[3].gutter->value["width"] = 1.0; }, 1},
        {"invalid UTF-8 and a line feed in a name",
         [](auto& w) { w.tabs[1].activeWorkspaceName = std::string("a\xC3(b\nc"); }, 1},
        {"a tab opened in front", [](auto& w) { w.tabs.insert(w.tabs.begin(), projectTab("zero")); }, 1},
        {"the first tab closed", [](auto& w) { w.tabs.erase(w.tabs.begin()); }, 0},
        {"the first tab moved to the end",
         [](auto& w) { std::rotate(w.tabs.begin(), w.tabs.begin() + 1, w.tabs.end()); }, 1},
        {"the same tab twice", [](auto& w) { w.tabs.push_back(w.tabs.back()); }, 1},
        {"an unreadable tab kept",
         [](auto& w) {
             // Unreadable records are written out but not counted as encoded tabs.
             w.unreadableTabs.push_back(nlohmann::json{{"kind", "project"}, {"x", 1.5}});
         },
         0},
        {"every tab new",
         [](auto& w) {
             w.tabs = {projectTab("a"), projectTab("b")};
         },
         2},
        {"no tabs",
         [](auto& w) {
             w.tabs.clear();
             w.unreadableTabs.clear();
         },
         0},
        {"back to some", [](auto& w) { w.tabs = {projectTab("c")}; }, 1},
    };
    for (auto& step : steps) {
        step.change(s);
        // The two checks guard against opposite errors: this one fails on stale text, the next on
        // a cache that encodes more than it must.
        EXPECT_EQ(cache.encode(s), s.encode()) << step.name;
        EXPECT_EQ(cache.tabsEncodedLastTime(), step.encoded) << step.name;
    }
}

TEST(SnapshotTextCache, NoticesAChangeInAnyWrittenField) {
    auto base = windowOf({projectTab("first"), everyFieldTab()});
    SnapshotTextCache cache;
    ASSERT_EQ(cache.encode(base), base.encode());
    // Goes through text so that the values have the types a reader would get from a file.
    auto record = nlohmann::json::parse(base.tabs[1].toJSON().dump());
    int checked = 0;
    eachChangedValue(record, [&] {
        auto changed = SavedTabState::decode(record);
        if (!changed) return; // a value no reader takes (an unknown kind)
        auto s = base;
        s.tabs[1] = *changed;
        ASSERT_EQ(cache.encode(s), s.encode()) << record.dump();
        EXPECT_EQ(cache.tabsEncodedLastTime(), 1u) << record.dump();
        ++checked;
    });
    // Changed records that do not decode are skipped without a failure, so this floor stops the
    // test from passing with next to nothing checked.
    EXPECT_GT(checked, 60);
    EXPECT_EQ(cache.encode(base), base.encode());
}

TEST(WindowSessionStore, EachLogLineIsTheFullEncodingOfItsRecord) {
    TempRoot root;
    auto s = windowOf({projectTab("one"), projectTab("two")});
    WindowSessionStore store(env(root.path));
    std::string expected;
    auto add = [&] {
        store.recordSync(s);
        expected += s.encode() + "\n";
    };
    add();
    s.tabs[0].splitTree = twoPanes("x", "y");
    add();
    s.tabs.push_back(projectTab("three"));
    // Queued, while the next record is written synchronously. That one must not overtake this one,
    // or the lines would be in the wrong order.
    store.record(s); // the same window through the queued path
    expected += s.encode() + "\n";
    s.tabs[2].rootPath = "/elsewhere";
    add();
    // Nothing changed since the last call, yet the expected text gains a second equal line: a
    // repeated record is logged again, not dropped.
    add();
    // The last record was synchronous, so the file can be read without waiting. The 30 second
    // delay keeps a checkpoint from emptying the five lines first.
    EXPECT_EQ(read(store.windowFolder(s.windowID) / "wal.log"), expected);
}

TEST(WindowSessionStore, WindowsRecordedFromSeveralThreadsEndInTheirLastState) {
    TempRoot root;
    // Checkpoints fire between the appends all along.
    WindowSessionStore store(env(root.path, 0.001));
    constexpr int kThreads = 4, kRecords = 60;
    // One window per thread: the order of records within a window is then fixed, and "60" is the
    // only right final marker.
    std::vector<UUID> ids(kThreads);
    for (auto& id : ids)
        id = UUID::random();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int n = 1; n <= kRecords; ++n) {
                auto s = snapshot(ids[t], std::to_string(n));
                // Odd numbers go through the queue and even ones are synchronous, so each thread
                // keeps switching paths for its window. The last pair is 59 queued and 60
                // synchronous, where a late 59 would replace the final state.
                if (n % 2)
                    store.record(s);
                else
                    store.recordSync(s);
                if (n % 10 == 0) store.checkpointNow(ids[t]);
            }
        });
    for (auto& th : threads)
        th.join();
    // Called after the joins, when no thread can add another record. A checkpoint that saved an
    // older state, or emptied the log past a newer line, would show up below as a number under 60.
    store.flushAll();
    for (auto& id : ids) {
        EXPECT_EQ(read(store.windowFolder(id) / "wal.log"), "");
        EXPECT_EQ(
            marker(WindowSessionSnapshot::decode(read(store.windowFolder(id) / "snapshot.json")).value()),
            std::to_string(kRecords));
    }
}
