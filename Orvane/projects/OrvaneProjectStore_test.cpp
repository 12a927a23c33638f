/*
 * Checks the project records and the store that keeps them. The record tests stay in memory for
 * the most part: they encode projects to text, damage or extend that text, decode it again, and
 * check the values worked out from a project or task. The store tests each use a temporary folder
 * and look at both sides of the store, its getters and the bytes on disk. They call writeNow to
 * put changes in the file at once, because the delayed save needs the main loop, which runs just
 * in the burst check of the last test. Reopening a store over a folder whose file was altered by
 * hand is how loading is tested.
 */
#include "projects/OrvaneProjectStore.h"

#include "AtomicFileWriter.h"
#include "platform/MainLoopTestHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// A fresh folder for one test. mkdtemp fills in the X characters in place, so the template must be
// a writable array. Declare it before the stores that use it: locals are destroyed in reverse
// order, so the stores go first and the folder after them.
struct TempFolder {
    fs::path path;
    TempFolder() {
        char tmpl[] = "/tmp/orvane-projects-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempFolder() {
        std::error_code ec;
        // Owner rights are restored before the removal so that a test which took them away can
        // still be tidied up. Both calls take an error code, because a file system error thrown
        // from a destructor would end the program.
        fs::permissions(path, fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
};

// The temporary stream closes at the end of the statement, so the text is written out before a
// store opens the file. Binary mode keeps the bytes exact for later comparisons.
void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
std::string readText(const fs::path& p) { return readWholeFile(p).value_or(""); }

// Counts the posts that arrive while action runs. The observation ends with this function, so a
// post sent later from the main loop is not counted.
int countPosts(const std::string& name, const std::function<void()>& action) {
    int n = 0;
    OrvaneObservation o(name, [&](const OrvaneNotification&) { ++n; });
    action();
    return n;
}

} // namespace

TEST(OrvaneProjectRecords, RoundTripLeavesAbsentOptionalsOutAndReadsBackEqual) {
    OrvaneProject p;
    p.id = UUID::random();
    p.name = "Site";
    p.primaryPath = "/srv/site";
    p.createdAt = parseISODate("2025-03-14T09:26:53Z").value();
    OrvaneTask t;
    t.id = UUID::random();
    t.title = "Fix login";
    t.createdAt = p.createdAt;
    // An explicit false must leave no key in the text, just as an unset value does.
    t.worktreeMissing = false;
    t.faviconData = std::vector<std::uint8_t>{1, 2, 3};
    t.workspace = TaskWorkspace::ofWorktree({"/w/fix-login", "orvane/fix-login", true});
    p.tasks.push_back(t);
    auto text = encodeProjectDocument({p});
    // The search covers the whole text, values included, so the sample strings above must not
    // contain these words. "null" is in the list because an absent value has to be left out, not
    // written as null.
    for (auto key : {"remote", "spaceID", "worktreeRootOverride", "branchPrefixOverride", "archiveAfterDays",
                     "\"setup\"", "worktreeMissing", "null"})
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    EXPECT_NE(text.find("\\/srv\\/site"), std::string::npos) << "slashes are written escaped";
    auto doc = decodeProjectDocument(text);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->projects.size(), 1u);
    p.tasks[0].worktreeMissing.reset(); // false reads as absent
    EXPECT_EQ(doc->projects[0], p);
    EXPECT_FALSE(doc->hasDroppedRecords());
}

TEST(OrvaneProjectRecords, BadRecordsAreDroppedOneByOneAndKeptRaw) {
    struct Case {
        const char* what;
        std::string taskPatch;
    };
    // Each patch goes at the end of the bad record and repeats a key the record already has. The
    // cases therefore depend on the reader taking the later value: the earlier ones are a known
    // kind, a date in whole seconds and a known workspace.
    const std::vector<Case> cases = {
        {"unknown kind", R"("kind": "notes")"},
        {"date with fractions", R"("createdAt": "2025-03-14T09:26:53.120Z")"},
        {"unknown workspace kind", R"("workspace": {"kind": "elsewhere"})"},
        {"missing workspace", R"("workspace": null)"},
    };
    for (const auto& c : cases) {
        std::string good = R"({"id":"6B2A58F6-3C55-4D5C-9C63-8E7B4A8E0C11","title":"good","kind":"terminal",
            "status":"active","createdAt":"2025-03-14T09:26:53Z","order":1,"workspace":{"kind":"projectPath","value":{}}})";
        std::string bad = R"({"id":"7B2A58F6-3C55-4D5C-9C63-8E7B4A8E0C11","title":"bad","kind":"terminal",
            "status":"active","createdAt":"2025-03-14T09:26:53Z","order":2,"workspace":{"kind":"projectPath"},)" +
                          c.taskPatch + "}";
        std::string project = R"({"id":"1B2A58F6-3C55-4D5C-9C63-8E7B4A8E0C11","name":"P","primaryPath":"/p",
            "extraPaths":[],"colorHex":"#5856D6","icon":{"kind":"symbol","value":"x"},"isExpanded":true,
            "isArchiveExpanded":false,"order":1,"createdAt":"2025-03-14T09:26:53Z","tasks":[)" +
                              good + "," + bad + "]}";
        std::string brokenProject = R"({"id":"2B2A58F6-3C55-4D5C-9C63-8E7B4A8E0C11","name":"Q","primaryPath":"/q",
            "extraPaths":[],"colorHex":"#5856D6","icon":{"kind":"symbol","value":"x"},"isExpanded":true,
            "order":2,"createdAt":"2025-03-14T09:26:53Z","tasks":[]})"; // no isArchiveExpanded
        // The version is 7 on purpose: a number other than 1 does not stop the document from being
        // read.
        auto doc = decodeProjectDocument(R"({"schemaVersion":7,"projects":[)" + project + "," + brokenProject + "]}");
        ASSERT_TRUE(doc) << c.what;
        ASSERT_EQ(doc->projects.size(), 1u) << c.what;
        EXPECT_EQ(doc->projects[0].tasks.size(), 1u) << c.what;
        EXPECT_EQ(doc->projects[0].tasks[0].title, "good");
        EXPECT_FALSE(doc->projects[0].tasks[0].workspace.worktree) << "projectPath ignores its value";
        // Just the broken project is listed here. The bad task is not, since its project was
        // readable; it travels inside that project, which is how the encoding below can still
        // write it out.
        EXPECT_EQ(doc->unreadableProjects.size(), 1u);
        // One problem for the bad task and one for the broken project.
        EXPECT_EQ(doc->problems.size(), 2u) << c.what;
        // Both raw records survive the next write; schemaVersion is written as 1.
        auto again = encodeProjectDocument(doc->projects, doc->unreadableProjects);
        EXPECT_NE(again.find("\"bad\""), std::string::npos) << c.what;
        EXPECT_NE(again.find("\"Q\""), std::string::npos) << c.what;
        EXPECT_NE(again.find("\"schemaVersion\": 1"), std::string::npos);
    }
}

TEST(OrvaneProjectRecords, LargeFilesReadRecordByRecordGiveTheWholeReadersAnswer) {
    // Large files are split into records and read on several threads; what comes out must be
    // what one parse of the whole text gives, damaged records and broken text included.
    std::vector<OrvaneProject> projects;
    for (int i = 0; i < 100; ++i) {
        OrvaneProject p;
        p.id = UUID::random();
        p.name = "P \"" + std::to_string(i) + "\" {[,]}"; // brackets and quotes inside strings
        p.primaryPath = "/srv/p" + std::to_string(i);
        p.createdAt = parseISODate("2025-03-14T09:26:53Z").value();
        projects.push_back(p);
    }
    const std::string text = encodeProjectDocument(projects);
    // Replaces the first match after the id of project i. All records share one date, so a search
    // from the start of the text would always hit the first of them. Which record the match falls
    // in depends on the key order; the cases need just one record to change. The text in from must
    // occur after that id.
    auto withRecord = [&](int i, const std::string& from, const std::string& to) {
        auto at = text.find(from, text.find(projects[i].id.uuidString()));
        return text.substr(0, at) + to + text.substr(at + from.size());
    };
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::size_t> projects; // none: unreadable
        std::size_t dropped = 0;
    };
    // A bad value costs one record, 99 read and 1 dropped, but broken JSON inside a record makes
    // the whole document unreadable. The case without a schema version cuts at the last comma and
    // closes the object again, so it relies on schemaVersion being written as the last key. The
    // extra key is put in right after the opening brace, which must be the first character.
    const std::vector<Case> cases = {
        {"as written", text, 100},
        {"one record with a fraction date", withRecord(40, "09:26:53Z", "09:26:53.5Z"), 99, 1},
        {"one record that is not JSON", withRecord(70, "\"name\"", "name"), std::nullopt},
        {"text after the document", text + "x", std::nullopt},
        {"no schema version", text.substr(0, text.rfind(",")) + "\n}\n", std::nullopt},
        {"an unknown top-level key", "{\"extra\": [1, 2]," + text.substr(1), 100},
    };
    for (const auto& c : cases) {
        auto doc = decodeProjectDocument(c.text);
        ASSERT_EQ(doc.has_value(), c.projects.has_value()) << c.what;
        if (!doc) continue;
        EXPECT_EQ(doc->projects.size(), *c.projects) << c.what;
        EXPECT_EQ(doc->unreadableProjects.size(), c.dropped) << c.what;
        // Compares the whole list, so records read in pieces must also come back in their original
        // order.
        if (c.dropped == 0) EXPECT_EQ(doc->projects, projects) << c.what;
    }
}

TEST(OrvaneProjectRecords, DerivedViews) {
    auto now = parseISODate("2025-06-01T12:00:00Z").value();
    auto ago = [&](long s) { return now - std::chrono::seconds(s); };
    OrvaneTask closed;
    closed.status = TaskStatus::closed;
    // The age limit is strict: closed exactly 30 days ago (2592000 s) is not yet archived, one
    // second more is. An archive stamp counts at once on a closed task, here after 30 s, but not
    // on an active one. With a limit of 0 days a task closed a second ago is archived, while a
    // closed task with no closing time is not.
    struct Case {
        std::optional<OrvaneDate> closedAt, archivedAt;
        TaskStatus status;
        int days;
        bool archived;
    } cases[] = {
        {ago(29 * 86400 + 23 * 3600), {}, TaskStatus::closed, 30, false},
        {ago(30 * 86400 + 1), {}, TaskStatus::closed, 30, true},
        {ago(30 * 86400), {}, TaskStatus::closed, 30, false},
        {ago(60), ago(30), TaskStatus::closed, 30, true},
        {{}, ago(30), TaskStatus::active, 30, false},
        {ago(1), {}, TaskStatus::closed, 0, true},
        {{}, {}, TaskStatus::closed, 0, false},
    };
    for (const auto& c : cases) {
        OrvaneTask t;
        t.status = c.status;
        t.closedAt = c.closedAt;
        t.archivedAt = c.archivedAt;
        EXPECT_EQ(t.isArchived(c.days, now), c.archived);
    }
    auto task = [&](TaskKind k, std::optional<OrvaneDate> opened, OrvaneDate created, std::string title) {
        OrvaneTask t;
        t.kind = k;
        t.lastOpenedAt = opened;
        t.createdAt = created;
        t.title = std::move(title);
        return t;
    };
    // Newest first, and a task that was never opened is placed by its creation time. B and D share
    // the same time and come out in the order given, C is an hour old, and A, opened two hours
    // ago, is last. The kind plays no part.
    auto order = OrvaneProject::inDisplayOrder({task(TaskKind::terminal, ago(7200), ago(9000), "A"),
                                                task(TaskKind::browser, {}, ago(1), "B"),
                                                task(TaskKind::terminal, {}, ago(3600), "C"),
                                                task(TaskKind::canvas, {}, ago(1), "D")});
    std::string titles;
    for (auto& t : order) titles += t.title;
    EXPECT_EQ(titles, "BDCA");

    EXPECT_EQ(OrvaneSlug::make("Add Login Page"), "add-login-page");
    // A run of other characters becomes one dash and the ends are trimmed: the comma and space
    // give a single dash, the exclamation mark and outer spaces none.
    EXPECT_EQ(OrvaneSlug::make("  Hello, World!  "), "hello-world");
    EXPECT_EQ(OrvaneSlug::make("feature/ABC_12.x"), "feature-abc_12.x");
    // Accented letters are not turned into plain ones; each counts as a separator, even though it
    // takes two bytes in UTF-8.
    EXPECT_EQ(OrvaneSlug::make("Crème brûlée"), "cr-me-br-l-e");
    EXPECT_EQ(OrvaneSlug::make("-lead.trail-."), "lead.trail");
    // With no usable character left, a fixed word stands in, so the slug is not empty.
    EXPECT_EQ(OrvaneSlug::make("!!!"), "task");
    EXPECT_EQ(OrvaneSlug::make(std::string(50, 'x')), std::string(40, 'x'));
    // Numbering starts at 2 and goes on until a name is free: "fix" and "fix-2" are taken, so the
    // result is "fix-3".
    EXPECT_EQ(OrvaneSlug::unique("fix", {"fix", "fix-2"}), "fix-3");
    EXPECT_EQ(OrvaneProject::pathKey("/tmp/x/../y"), OrvaneProject::pathKey("/tmp/y"));
    ProjectRemoteRef ref{std::nullopt, "h", "u", 2222};
    EXPECT_EQ(ref.connectionKey(), "u@h:2222");
}

TEST(OrvaneProjectRecords, TaskFoldersAndTheFoldersAProjectHolds) {
    TempFolder tmp;
    OrvaneProject p;
    p.primaryPath = "~/src/app";
    p.extraPaths = {(tmp.path / "docs").string()};
    p.worktreeRootOverride = (tmp.path / "trees").string();
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // A folder is held when it is one of the project's folders or lies below one; extra paths and
    // the worktree root count too. Whole path parts are compared, so "apple" is not inside "app".
    // Case matters, doubled slashes do not, and a leading tilde is expanded on both sides.
    struct Case {
        std::string path;
        bool held;
    } cases[] = {
        {home + "/src/app", true},
        {home + "/src/app/lib//x", true},
        {"~/src/app/lib", true},
        {home + "/src/ap", false},
        {home + "/src/apple", false},
        {home + "/Src/app", false},
        {(tmp.path / "trees" / "fix").string(), true},
        {(tmp.path / "docs").string(), true},
        {"/", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(p.holdsFolder(c.path), c.held) << c.path;
    // A root of "/" must not count, or such a project would claim every folder on the machine.
    OrvaneProject root;
    root.primaryPath = "/";
    root.worktreeRootOverride = "/";
    EXPECT_FALSE(root.holdsFolder("/etc"));

    OrvaneTask t;
    // The path comes back as it was stored, with its tilde.
    EXPECT_EQ(p.workingDirectory(t), "~/src/app");
    // Index 1 is the first extra path. Index 2 is past the end of the list here and falls back to
    // the primary path.
    t.pathIndex = 1;
    EXPECT_EQ(p.workingDirectory(t), p.extraPaths[0]);
    t.pathIndex = 2;
    EXPECT_EQ(p.workingDirectory(t), "~/src/app");
    // A worktree takes precedence over pathIndex, which is still 2. Its folder has to exist on
    // this machine, so the answer is none until the folder is created below.
    t.workspace = TaskWorkspace::ofWorktree({(tmp.path / "gone").string(), "b", true});
    EXPECT_EQ(p.workingDirectory(t), std::nullopt);
    fs::create_directories(tmp.path / "gone");
    EXPECT_EQ(p.workingDirectory(t), (tmp.path / "gone").string());
    // A host's worktree is not looked for here.
    p.remote = ProjectRemoteRef{std::nullopt, "h", std::nullopt, std::nullopt};
    t.workspace = TaskWorkspace::ofWorktree({"/srv/tree", "b", true});
    EXPECT_EQ(p.workingDirectory(t), "/srv/tree");
}

TEST(OrvaneProjectStore, DamagedFileLosesOnlyItsBadRecordAndIsCopiedAside) {
    TempFolder dir;
    {
        // This store lives in an inner scope so that it is gone before the file is changed by hand
        // and opened by a second one.
        OrvaneProjectStore store(dir.path);
        auto p = store.createProject("Keep", "/srv/keep");
        store.addTask(p.id, "one", TaskKind::terminal, TaskWorkspace::projectPath());
        store.addTask(p.id, "two", TaskKind::terminal, TaskWorkspace::projectPath());
        ASSERT_TRUE(store.writeNow());
    }
    // Damage the second task only: a kind this version does not know.
    auto json = parseJSON(readText(dir.path / "projects.json")).value();
    json["projects"][0]["tasks"][1]["kind"] = "notes";
    // Kept so that the copy set aside and the later backup can be compared with the damaged file
    // byte for byte.
    auto text = json.dump(2);
    writeText(dir.path / "projects.json", text);

    OrvaneProjectStore store(dir.path);
    ASSERT_FALSE(store.isReadOnlyAfterFailedLoad());
    ASSERT_EQ(store.projects().size(), 1u);
    ASSERT_EQ(store.projects()[0].tasks.size(), 1u);
    EXPECT_EQ(store.projects()[0].tasks[0].title, "one");
    ASSERT_TRUE(store.droppedRecordsMessage());
    EXPECT_EQ(readText(dir.path / "projects.unreadable.json"), text);
    // A change is saved and the unreadable record still rides along in the file.
    store.rename(store.projects()[0].id, "Kept");
    ASSERT_TRUE(store.writeNow());
    auto after = readText(dir.path / "projects.json");
    EXPECT_NE(after.find("\"Kept\""), std::string::npos);
    EXPECT_NE(after.find("\"notes\""), std::string::npos);
    EXPECT_EQ(readText(dir.path / "projects.json.bak"), text) << "the previous file is the backup";
}

TEST(OrvaneProjectStore, GarbageFallsBackToBackupOrTurnsReadOnly) {
    TempFolder dir;
    {
        OrvaneProjectStore store(dir.path);
        store.createProject("A", "/a");
        // The first write holds A alone. The second one moves that file to the backup, so the
        // backup is one write behind and lacks B.
        store.writeNow();
        store.createProject("B", "/b");
        store.writeNow();
    }
    ASSERT_TRUE(fs::exists(dir.path / "projects.json.bak"));
    writeText(dir.path / "projects.json", "garbage{");
    {
        OrvaneProjectStore store(dir.path);
        EXPECT_FALSE(store.isReadOnlyAfterFailedLoad());
        EXPECT_EQ(store.projects().size(), 1u) << "the backup held A only";
        // No write was asked for here: loading from the backup also repairs the main file.
        EXPECT_TRUE(decodeProjectDocument(readText(dir.path / "projects.json"))) << "rewritten from the backup";
    }
    fs::remove(dir.path / "projects.json.bak");
    // The load above repaired the file, so it has to be spoiled again. With the backup gone too,
    // nothing readable is left and the store turns read-only.
    writeText(dir.path / "projects.json", "garbage{");
    OrvaneProjectStore store(dir.path);
    EXPECT_TRUE(store.isReadOnlyAfterFailedLoad());
    ASSERT_TRUE(store.loadFailureMessage());
    // The change must not reach the disk: writeNow refuses, and the unreadable file keeps its
    // bytes for a later rescue.
    store.createProject("C", "/c");
    EXPECT_FALSE(store.writeNow());
    EXPECT_EQ(readText(dir.path / "projects.json"), "garbage{");
    EXPECT_EQ(readText(dir.path / "projects.unreadable.json"), "garbage{");
}

TEST(OrvaneProjectStore, WriteFailuresAreReported) {
    TempFolder dir;
    OrvaneProjectStore store(dir.path);
    store.createProject("A", "/a");
    // A folder where the file goes: the rename that replaces it fails, even for root.
    fs::create_directories(dir.path / "projects.json" / "in-the-way");
    EXPECT_FALSE(store.writeNow());
    ASSERT_TRUE(store.lastWriteError());
    EXPECT_NE(store.lastWriteError()->find("projects.json"), std::string::npos);
}

TEST(OrvaneProjectStore, OperationsSaveAndAnnounce) {
    TempFolder dir;
    OrvaneProjectStore store(dir.path);
    auto p = store.createProject("P", "/p");
    EXPECT_EQ(p.order, 1);
    // A blank title is replaced when a task is added, but a blank rename further down is ignored
    // and posts nothing.
    auto t = store.addTask(p.id, "  ", TaskKind::terminal, TaskWorkspace::projectPath()).value();
    EXPECT_EQ(t.title, "Untitled task");

    // Unknown task: nothing changes, nothing is posted.
    EXPECT_EQ(countPosts("", [&] { EXPECT_FALSE(store.deleteTask(UUID::random(), p.id)); }), 0);
    EXPECT_EQ(countPosts("", [&] { store.renameTask(t.id, p.id, "   "); }), 0);
    EXPECT_EQ(countPosts("", [&] {
                  store.markTaskOpened(UUID::random(), p.id, UUID::random(), UUID::random(), false);
                  store.markTaskClosed(UUID::random(), p.id, nowSeconds());
              }),
              0);
    // Opening an unknown task must not leave a binding behind for a task that does not exist.
    EXPECT_TRUE(store.liveBindings().empty());

    auto tab = UUID::random(), window = UUID::random();
    // Binds the task to the tab. The calls below name just the tab and find the task through this
    // binding.
    store.markTaskOpened(t.id, p.id, tab, window, false);
    EXPECT_TRUE(store.isTaskLive(t.id));
    EXPECT_TRUE(store.projects()[0].tasks[0].lastOpenedAt);
    store.markTabProcessesExited(tab, nowSeconds());
    auto first = store.projects()[0].tasks[0].processExitedAt;
    // The second report is five seconds later so that an overwritten time would show; the first
    // exit time is the one kept.
    store.markTabProcessesExited(tab, nowSeconds() + std::chrono::seconds(5));
    EXPECT_EQ(store.projects()[0].tasks[0].processExitedAt, first);
    store.clearTabProcessesExited(tab);
    EXPECT_FALSE(store.projects()[0].tasks[0].processExitedAt);

    auto at = nowSeconds();
    // Archiving an open task closes it as well and uses the given time as its closing time.
    store.archiveTask(t.id, p.id, at);
    EXPECT_EQ(store.projects()[0].tasks[0].status, TaskStatus::closed);
    EXPECT_EQ(store.projects()[0].tasks[0].closedAt, at);
    store.setNotifyWhenDone(t.id, p.id, false);
    store.writeNow();
    EXPECT_EQ(readText(dir.path / "projects.json").find("notifyWhenDone"), std::string::npos);

    // A burst of changes is announced each time and written once, after the burst.
    int changes = 0;
    OrvaneObservation o("orvane.projects.didChange", [&](const OrvaneNotification&) { ++changes; });
    for (int i = 0; i < 10; ++i) store.setColor(p.id, "#00000" + std::to_string(i));
    EXPECT_EQ(changes, 10);
    // The posts have already arrived but the file still lacks the last colour, "#000009", because
    // the main loop has not run since the burst.
    EXPECT_EQ(readText(dir.path / "projects.json").find("#000009"), std::string::npos);
    EXPECT_TRUE(runMainLoopUntil([&] { return readText(dir.path / "projects.json").find("#000009") != std::string::npos; }, 2));

    EXPECT_EQ(countPosts("orvane.task.deleted", [&] { EXPECT_TRUE(store.deleteTask(t.id, p.id)); }), 1);
    // Deleting a task also drops its binding to the tab.
    EXPECT_FALSE(store.isTaskLive(t.id));
}
