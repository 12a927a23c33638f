/*
 * Checks the merge in three layers: the pure plan over lists of tabs, the naming of one space, and
 * a full run on stores in a temporary folder. The full run saves two windows, lists them beside a
 * third whose session does not read, and then looks at the spaces, projects, merged session and
 * window list that result. Order matters there: the sessions and the list are filled before the
 * first call, and the skipped call comes before the one that migrates, since a finished run leaves
 * a marker that stops later ones.
 */
#include "workspace/SpaceMigration.h"

#include "AtomicFileWriter.h"
#include "projects/OrvaneProjectStore.h"
#include "workspace/SpaceStore.h"
#include "workspace/WindowsRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// Without a web name the tab is of the project kind even when it has no project, so savedTab()
// gives spaceName nothing to work with.
SavedTabState savedTab(std::optional<UUID> project = std::nullopt, std::optional<UUID> task = std::nullopt,
                       std::optional<std::string> webName = std::nullopt,
                       std::optional<std::string> rootPath = std::nullopt) {
    SavedTabState t;
    t.kind = webName ? TabKind::webBrowser : TabKind::project;
    t.projectID = project;
    t.taskID = task;
    t.webName = webName;
    t.rootPath = rootPath;
    return t;
}

} // namespace

TEST(SpaceMigrationPlan, GathersAProjectsTabsInItsHomeAndDropsDuplicates) {
    auto p = UUID::random(), q = UUID::random(), task = UUID::random(), other = UUID::random();
    // The label travels in rootPath, so the placements can later be told apart by it.
    auto at = [](std::optional<UUID> project, std::optional<UUID> t, const char* label) {
        return savedTab(project, t, std::nullopt, label);
    };
    auto loose = at({}, {}, "loose"), taskTab = at(p, task, "task"), home = at(p, {}, "home"),
         again = at(p, task, "again"), secondHome = at(p, {}, "second"), onlyTask = at(q, other, "only");
    // Project p has its plain tab in window 1, so its home is 1 and "task" moves there from window
    // 0. "again" repeats that task and "second" repeats the plain tab, which makes the two drops.
    auto r = SpaceMigrationPlan::plan({{loose, taskTab, onlyTask}, {home, again, secondHome}});
    EXPECT_EQ(r.duplicatesDropped, 2u);
    EXPECT_EQ(r.tasksMoved, 1u);
    EXPECT_EQ(r.projectHomes[p], 1u);
    // With only a task tab, q has its home where that tab was, and nothing moves.
    EXPECT_EQ(r.projectHomes[q], 0u);
    std::vector<std::string> order;
    for (auto& pl : r.placements) order.push_back(*pl.tab.rootPath);
    // Space 0 comes first, then space 1; within a space the tabs keep window order, so the moved
    // "task" stands before "home".
    EXPECT_EQ(order, (std::vector<std::string>{"loose", "only", "task", "home"}));
    // A placement keeps where the tab came from, not where it landed: window 0, second tab.
    EXPECT_EQ(r.placements[2].window, 0u);
    EXPECT_EQ(r.placements[2].position, 1u);
}

TEST(SpaceMigrationPlan, NamesASpaceAfterItsProjectElseItsFirstNamedTab) {
    auto known = UUID::random(), unknown = UUID::random();
    auto name = [&](const UUID& id) -> std::optional<std::string> {
        return id == known ? std::optional<std::string>("Alpha") : std::nullopt;
    };
    auto snapshot = [](std::vector<SavedTabState> tabs) {
        WindowSessionSnapshot s;
        s.tabs = std::move(tabs);
        return s;
    };
    EXPECT_EQ(SpaceMigrationPlan::spaceName(snapshot({savedTab(), savedTab(known)}), 0, name), "Alpha");
    // The unknown project yields no name and the blank web name is passed over, so the folder's
    // last part is used, cut after 24 characters.
    EXPECT_EQ(SpaceMigrationPlan::spaceName(
                  snapshot({savedTab(unknown), savedTab(std::nullopt, std::nullopt, " \t"),
                            savedTab(std::nullopt, std::nullopt, std::nullopt, "/src/a-rather-long-folder-name-here")}),
                  0, name),
              "a-rather-long-folder-nam");
    // The index counts from zero, the number in the name from one.
    EXPECT_EQ(SpaceMigrationPlan::spaceName(snapshot({savedTab()}), 2, name), "Space 3");
}

TEST(SpaceMigration, MergesTheSavedWindowsIntoSpacesOfOneWindowOnce) {
    // mkdtemp writes the final name into this array, so it can't be a string literal.
    char tmpl[] = "/tmp/orvane-space-migration-XXXXXX";
    fs::path root = ::mkdtemp(tmpl);
    {
        WindowSessionStore sessions({root / "windows", "boot", "test", 60.0, false});
        WindowsRegistry registry(root / "windows");
        OrvaneSpaceStore spaces(root);
        OrvaneProjectStore projects(root);
        auto alpha = projects.createProject("Alpha", root.string());
        auto idle = projects.createProject("Idle", "/");
        auto task = UUID::random();
        WindowSessionSnapshot w0, w1;
        w0.windowID = UUID::random();
        w1.windowID = UUID::random();
        w0.tabs = {savedTab(alpha.id, task), savedTab(std::nullopt, std::nullopt, "Docs page")};
        w1.tabs = {savedTab(alpha.id), savedTab(alpha.id, task)};
        w1.activeTabIndex = 0;
        sessions.recordSync(w0);
        sessions.recordSync(w1);
        sessions.checkpointNow(w0.windowID);
        sessions.checkpointNow(w1.windowID);
        auto lost = UUID::random(); // listed, but its session does not read
        registry.upsert(w0.windowID, 1);
        registry.upsert(w1.windowID, 2);
        registry.upsert(lost, 3);

        setenv("ORVANE_SKIP_SPACE_MIGRATION", "1", 1);
        SpaceMigration::runIfNeeded(root, sessions, registry, spaces, projects);
        EXPECT_FALSE(fs::exists(root / "spaces.migrated"));
        // The variable is set but "true" does not switch the migration off, unlike "1".
        setenv("ORVANE_SKIP_SPACE_MIGRATION", "true", 1);
        EXPECT_FALSE(SpaceMigration::isDisabled());
        unsetenv("ORVANE_SKIP_SPACE_MIGRATION");

        SpaceMigration::runIfNeeded(root, sessions, registry, spaces, projects);
        auto ordered = spaces.ordered();
        ASSERT_EQ(ordered.size(), 2u);
        // The task tab of Alpha has left the first window's space by now, so the name comes from
        // the web tab that remains. The "Default" space made by the store does not stay as a
        // third.
        EXPECT_EQ(ordered[0].name, "Docs page");
        EXPECT_EQ(ordered[1].name, "Alpha");
        EXPECT_EQ(projects.project(alpha.id)->spaceID, ordered[1].id);
        // Idle has no tab to follow, so it goes to the first space.
        EXPECT_EQ(projects.project(idle.id)->spaceID, ordered[0].id);
        auto merged = sessions.load(w1.windowID);
        ASSERT_TRUE(merged);
        // Four saved tabs less the repeated task tab.
        ASSERT_EQ(merged->tabs.size(), 3u);
        EXPECT_EQ(merged->tabs[0].webName, "Docs page");
        EXPECT_EQ(merged->tabs[0].spaceID, ordered[0].id);
        EXPECT_EQ(merged->tabs[1].taskID, task);
        EXPECT_EQ(merged->tabs[1].spaceID, ordered[1].id);
        // The tab active in w1 was at index 0; behind the web tab and the task tab it is now at 2.
        EXPECT_EQ(merged->activeTabIndex, 2);
        std::vector<UUID> listed;
        for (auto& e : registry.load().entries) listed.push_back(e.windowID);
        // w0 has been merged away, but the window that did not read stays listed.
        EXPECT_EQ(listed, (std::vector<UUID>{w1.windowID, lost}));
        EXPECT_TRUE(fs::exists(root / "windows.pre-spaces" / w0.windowID.uuidString()) ||
                    fs::exists(root / "windows.pre-spaces"));
        EXPECT_TRUE(fs::exists(root / "spaces.migrated"));
        // Once only.
        SpaceMigration::runIfNeeded(root, sessions, registry, spaces, projects);
        EXPECT_EQ(spaces.ordered().size(), 2u);
    }
    // The stores went out of scope with the block above, before their folder is deleted.
    fs::remove_all(root);
}
