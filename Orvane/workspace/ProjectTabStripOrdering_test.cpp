/*
 * Pins the ordering rules and the project block's contents with small hand-built tab lists. The
 * expected indexes depend on each row's position in its list, so adding or moving a row changes
 * them. Orders are compared through tab ids, and ids are random on each run, so no case relies on
 * their values.
 */
#include "workspace/ProjectTabStripOrdering.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// Group goes through its setter and only when given, so the default tab belongs to no project,
// task or group.
std::shared_ptr<ProjectTab> tab(std::optional<UUID> project = std::nullopt, std::optional<UUID> task = std::nullopt,
                                std::optional<UUID> group = std::nullopt) {
    auto t = ProjectTab::make(TabKind::project);
    t->projectID = project;
    t->taskID = task;
    if (group) t->setGroupID(group);
    return t;
}

std::vector<UUID> ids(const TabRefs& tabs) {
    std::vector<UUID> out;
    for (auto& t : tabs) out.push_back(t->id);
    return out;
}

} // namespace

// Rows 0 to 2 belong to a, row 3 is loose and row 4 belongs to b.
TEST(SidebarOrdering, SnapsPastAProjectBlockUnlessTheDraggedTabBelongsThere) {
    auto a = UUID::random(), b = UUID::random();
    auto taskOfA = tab(a, UUID::random()), plainOfA = tab(a), loose = tab();
    TabRefs rows = {tab(a), tab(a), tab(a), tab(), tab(b)};
    auto order = ids(rows);
    TabRefs all = rows;
    // The dragged tabs are known to the lookup but are not rows, so they never shift the indexes.
    all.insert(all.end(), {taskOfA, plainOfA, loose});
    auto lookup = [&](const UUID& id) -> const ProjectTab* {
        for (auto& t : all)
            if (t->id == id) return t.get();
        return nullptr;
    };
    struct Case {
        long index;
        std::optional<UUID> draggedTab, draggedProject;
        long want;
    };
    // Index 1 has row 0 of a above it and walks over rows 1 and 2 to 3. Index 3 is already the
    // block's end, and 5 ends b's block at the list's end. Indexes 6 and -1 are out of range and
    // come back unchanged, while an unknown dragged id snaps as a loose tab does.
    std::vector<Case> cases = {
        {0, loose->id, {}, 0},        {1, loose->id, {}, 3},        {2, loose->id, {}, 3},
        {3, loose->id, {}, 3},        {4, loose->id, {}, 4},        {5, loose->id, {}, 5},
        {2, std::nullopt, a, 2},      {2, taskOfA->id, {}, 2},      {2, plainOfA->id, {}, 3},
        {6, loose->id, {}, 6},        {-1, loose->id, {}, -1},      {2, UUID::random(), {}, 3},
    };
    for (auto& c : cases)
        EXPECT_EQ(SidebarOrdering::snappedPastProject(c.index, order, lookup, c.draggedTab, c.draggedProject), c.want)
            << "index " << c.index;
    // A row the lookup does not know stops the walk at once.
    auto blind = [&](const UUID& id) -> const ProjectTab* { return id == order[2] ? nullptr : lookup(id); };
    // Row 1 above is still known as a's, but row 2 is not, so the index stays 2 instead of
    // reaching 3.
    EXPECT_EQ(SidebarOrdering::snappedPastProject(2, order, blind, loose->id, {}), 2);
}

TEST(SidebarOrdering, TheRowAboveDecidesTheGroupAndProjectOfADrop) {
    auto p = UUID::random(), g = UUID::random(), other = UUID::random();
    // Row 0 is in group g, rows 1 to 3 form p's block with a task's tab in the middle, and row 4
    // is loose.
    TabRefs rows = {tab(std::nullopt, std::nullopt, g), tab(p), tab(p, UUID::random()), tab(p), tab()};
    auto loose = tab(std::nullopt, std::nullopt, other);
    using M = SidebarOrdering::Membership;
    EXPECT_EQ(SidebarOrdering::inferMembership(rows, 0, *loose), (M{std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(SidebarOrdering::inferMembership(rows, 1, *loose), (M{g, std::nullopt, 1}));
    EXPECT_EQ(SidebarOrdering::inferMembership(rows, 2, *loose), (M{std::nullopt, std::nullopt, 4}));
    // A tab of p without a task is moved out of the block as well; the next case shows that a
    // task's tab stays at 2.
    EXPECT_EQ(SidebarOrdering::inferMembership(rows, 2, *tab(p)), (M{std::nullopt, std::nullopt, 4}));
    EXPECT_EQ(SidebarOrdering::inferMembership(rows, 2, *tab(p, UUID::random())), (M{std::nullopt, p, 2}));
    // The loose row above has no group, so the dragged tab's own group is not carried over.
    EXPECT_EQ(SidebarOrdering::inferMembership(rows, 5, *loose), (M{std::nullopt, std::nullopt, 5}));
    EXPECT_EQ(SidebarOrdering::inferMembership(rows, 9, *loose), (M{std::nullopt, std::nullopt, 9}));
    // Here the block runs to the end of the list, so the walk must stop at the size and not read
    // past it.
    TabRefs endsInProject = {tab(), tab(p)};
    EXPECT_EQ(SidebarOrdering::inferMembership(endsInProject, 2, *loose), (M{std::nullopt, std::nullopt, 2}));
}

TEST(SidebarOrdering, NavigationVisitsProjectsInOrderOwnTabsFirstThenLooseTabs) {
    auto here = UUID::random(), there = UUID::random(), p = UUID::random(), q = UUID::random(), unknown = UUID::random();
    auto task1 = tab(p, UUID::random()), own1 = tab(p), task2 = tab(p, UUID::random()), own2 = tab(p);
    auto ofQ = tab(q), looseA = tab(), ofUnknown = tab(unknown), looseB = tab();
    // Each of these four fails exactly one condition: frozen flag, hibernation, pin or space.
    auto frozen = tab(), paused = tab(), pinned = ProjectTab::make(TabKind::webBrowser), away = tab();
    frozen->isFrozen = true;
    paused->hibernation = TabHibernation::paused;
    pinned->setIsPinned(true);
    away->spaceID = there;
    TabRefs tabs = {looseA, task1, frozen, own1, ofQ, task2, paused, ofUnknown, own2, pinned, away, looseB};
    // A tab without a space of its own counts as being here.
    auto spaceOf = [&](const ProjectTab& t) { return t.spaceID.value_or(here); };
    // q is listed first, so ofQ leads although p's tabs precede it in the window. ofUnknown keeps
    // its window place between the two loose tabs.
    EXPECT_EQ(ids(SidebarOrdering::navigable(tabs, here, spaceOf, {q, p})),
              ids({ofQ, own1, own2, task1, task2, looseA, ofUnknown, looseB}));
    EXPECT_EQ(ids(SidebarOrdering::navigable(tabs, here, spaceOf, {})),
              ids({looseA, task1, own1, ofQ, task2, ofUnknown, own2, looseB}));
    EXPECT_EQ(ids(SidebarOrdering::navigable(tabs, there, spaceOf, {})), ids({away}));
}

TEST(ProjectContainer, ShowsEightItemsLiveTabsFirstAndCountsTheRest) {
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    struct Case {
        std::size_t live, records, shown, hidden;
    };
    // Live tabs use up the eight places first: 3 leave room for 5 of 10 records, 8 leave none, and
    // 10 go over the limit without being cut.
    for (auto c : std::vector<Case>{{3, 10, 5, 5}, {8, 2, 0, 2}, {10, 4, 0, 4}, {10, 0, 0, 0}, {2, 3, 3, 0}}) {
        OrvaneProject project;
    project.id = UUID::random();
        TabRefs members;
        for (std::size_t i = 0; i < c.live; ++i) members.push_back(tab(project.id));
        for (std::size_t i = 0; i < c.records; ++i) {
            OrvaneTask t;
            t.id = UUID::random();
            t.title = "task " + std::to_string(i);
            t.createdAt = now;
            t.order = static_cast<double>(i);
            project.tasks.push_back(t);
        }
        auto none = [](const UUID&) { return false; };
        auto cut = ProjectContainerContents::make(project, members, false, now, none);
        EXPECT_EQ(cut.liveTabs.size(), c.live);
        EXPECT_EQ(cut.visibleRecords.size(), c.shown) << c.live << " live, " << c.records << " records";
        EXPECT_EQ(cut.hiddenCount, c.hidden) << c.live << " live, " << c.records << " records";
        auto all = ProjectContainerContents::make(project, members, true, now, none);
        EXPECT_EQ(all.visibleRecords.size(), c.records);
        // Showing all does not reset the count; it still tells how many records the short form
        // hides.
        EXPECT_EQ(all.hiddenCount, c.hidden);
    }
}

// The open task has a tab among the members, so it appears as a live tab and not as a record too;
// the waiting task has no tab and stays a record.
TEST(ProjectContainer, TheHubAndOpenTasksAreNoRecordsAndTheHubIsNoLiveTab) {
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    OrvaneProject project;
    project.id = UUID::random();
    OrvaneTask open, waiting;
    open.id = UUID::random();
    waiting.id = UUID::random();
    open.createdAt = waiting.createdAt = now;
    project.tasks = {open, waiting};
    auto hub = ProjectTab::make(TabKind::projectHub);
    hub->projectID = project.id;
    auto c = ProjectContainerContents::make(project, {hub, tab(project.id, open.id)}, false, now,
                                            [](const UUID&) { return false; });
    EXPECT_EQ(c.hub, hub);
    ASSERT_EQ(c.liveTabs.size(), 1u);
    EXPECT_EQ(c.liveTabs[0]->taskID, open.id);
    ASSERT_EQ(c.records.size(), 1u);
    EXPECT_EQ(c.records[0].id, waiting.id);
    EXPECT_TRUE(c.openHere.contains(open.id));
}

