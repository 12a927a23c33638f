#include "workspace/ProjectTabStripDrop.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

std::shared_ptr<ProjectTab> tab(TabKind kind = TabKind::project, std::optional<UUID> group = std::nullopt,
                                std::optional<UUID> project = std::nullopt, std::optional<UUID> task = std::nullopt) {
    auto t = ProjectTab::make(kind);
    t->projectID = project;
    t->taskID = task;
    if (group) t->setGroupID(group);
    return t;
}

// Rows 46 high, one after the other from y = 0.
RowFrames stacked(const TabRefs& tabs) {
    RowFrames frames;
    double y = 0;
    for (const auto& t : tabs) {
        frames.push_back({t->id, {y, y + 46}});
        y += 46;
    }
    return frames;
}

std::vector<UUID> ids(const TabRefs& tabs) {
    std::vector<UUID> out;
    for (const auto& t : tabs) out.push_back(t->id);
    return out;
}

} // namespace

TEST(TabListDrop, MergeTargetIsTheMiddleOfAnotherLooseWebRow) {
    auto web = tab(TabKind::webBrowser), other = tab(TabKind::webBrowser), terminal = tab();
    auto taskWeb = tab(TabKind::webBrowser, std::nullopt, UUID::random(), UUID::random());
    TabRefs tabs = {web, other, terminal, taskWeb};
    auto frames = stacked(tabs); // other spans 46..92: its middle 30 % is 62.1..75.9
    struct Case {
        std::shared_ptr<ProjectTab> dragged;
        double y;
        std::optional<UUID> want;
    };
    std::vector<Case> cases = {
        {web, 46 + 0.35 * 46, other->id}, // the edge of the middle counts
        {web, 46 + 0.35 * 46 - 0.5, {}},  // just above it is between rows
        {web, 69, other->id},
        {web, 92 - 0.35 * 46, other->id},
        {web, 10, {}},                    // its own row
        {web, 115, {}},                   // a terminal row
        {web, 161, {}},                   // a task's web row
        {terminal, 69, {}},               // only a web tab merges
        {taskWeb, 69, {}},                // nor one of a task
    };
    for (const auto& c : cases)
        EXPECT_EQ(TabListDrop::mergeTarget(tabs, c.dragged->id, frames, c.y), c.want) << c.y;
}

TEST(TabListDrop, InsertionIndexStaysInTheSpaceAndHidesWhereTheTabWouldNotMove) {
    auto p = UUID::random();
    // Window order: one tab of another space, then the space's rows A1 A2 A3 (project p), L, M.
    auto before = tab(), a1 = tab(TabKind::project, {}, p), a2 = tab(TabKind::project, {}, p),
         a3 = tab(TabKind::project, {}, p), l = tab(), m = tab(), outside = tab();
    TabRefs tabs = {before, a1, a2, a3, l, m, outside};
    RowFrames frames = stacked({a1, a2, a3, l, m});
    auto pinned = UUID::random(); // a tile dragged in from the pinned grid has no row here
    struct Case {
        std::optional<UUID> dragged;
        double y;
        std::optional<std::size_t> want;
    };
    std::vector<Case> cases = {
        {pinned, -5, 1},           // above the first row's middle: the space's start
        {pinned, 500, 6},          // below the last row: the space's end, not the window's
        {pinned, 30, 4},           // below A1's middle, inside the project: past its block
        {a2->id, 30, 4},           // A2 dragged below A1 still snaps past the block
        {l->id, 150, std::nullopt}, // just above its own row
        {l->id, 170, std::nullopt}, // just below it
        {l->id, 210, 6},
        {std::nullopt, 170, 5},    // a group block has no own row to skip
    };
    for (const auto& c : cases) EXPECT_EQ(TabListDrop::insertionIndex(tabs, frames, 1, 6, c.dragged, c.y), c.want) << c.y;
}

TEST(TabListDrop, GroupMovesAsOneBlockKeepingItsOrder) {
    auto g = UUID::random();
    auto x = tab(), g1 = tab(TabKind::project, g), y = tab(), g2 = tab(TabKind::project, g), z = tab(), w = tab();
    TabRefs tabs = {x, g1, y, g2, z, w};
    EXPECT_EQ(ids(*TabListDrop::movingGroup(tabs, g, 5)), ids({x, y, z, g1, g2, w}));
    EXPECT_EQ(ids(*TabListDrop::movingGroup(tabs, g, 0)), ids({g1, g2, x, y, z, w}));
    // Past the end, and with only members after the index: the block goes last.
    EXPECT_EQ(ids(*TabListDrop::movingGroup(tabs, g, 6)), ids({x, y, z, w, g1, g2}));
    EXPECT_EQ(ids(*TabListDrop::movingGroup({x, g1, g2}, g, 1)), ids({x, g1, g2}));
    EXPECT_FALSE(TabListDrop::movingGroup(tabs, UUID::random(), 0));
    // Members keep their group: nothing but the order changes.
    EXPECT_EQ(g1->groupID(), g);
}

TEST(PinnedDrag, SlotUnderThePointer) {
    PinnedTilesLayout layout;
    // Five tiles and a preview at width 250: four per row, the second row's two cells 121 wide.
    EXPECT_EQ(PinnedDrag::slotAt(layout, 250, 140, 60, 6, 5), 5);
    EXPECT_EQ(PinnedDrag::slotAt(layout, 250, 10, 60, 6, 5), 4);
    EXPECT_EQ(PinnedDrag::slotAt(layout, 250, 70, -20, 6, 5), 1);  // above the grid: the first row
    EXPECT_EQ(PinnedDrag::slotAt(layout, 250, 249, 900, 6, 5), 5); // below it: the last row
    // Reordering three tiles in one row never passes the last tile.
    EXPECT_EQ(PinnedDrag::slotAt(layout, 250, 249, 10, 3, 2), 2);
    EXPECT_EQ(PinnedDrag::slotAt(layout, 0, 10, 10, 3, 2), -1); // not measured yet
}

TEST(PinnedDrag, PlacementStandsBeforeThePinnedTabAtTheSlot) {
    auto p1 = tab(TabKind::webBrowser), p2 = tab(TabKind::webBrowser), p3 = tab(TabKind::webBrowser), r = tab();
    TabRefs tabs = {p1, p2, p3, r};
    std::vector<UUID> pinned = ids({p1, p2, p3});
    EXPECT_EQ(PinnedDrag::placement(tabs, p3->id, 0, pinned, 0), 0u);  // before p1
    EXPECT_EQ(PinnedDrag::placement(tabs, p1->id, 1, pinned, 0), 2u);  // before p3: after p2
    EXPECT_EQ(PinnedDrag::placement(tabs, p1->id, 9, pinned, 0), 3u);  // past the last pinned tab
    EXPECT_EQ(PinnedDrag::placement(tabs, r->id, 0, {}, 2), 2u);       // none pinned: the space's start
    EXPECT_FALSE(PinnedDrag::placement(tabs, UUID::random(), 0, pinned, 0));
}

TEST(SpaceReorder, TheDraggedSpaceTakesTheTargetsPlace) {
    auto a = UUID::random(), b = UUID::random(), c = UUID::random();
    std::vector<UUID> order = {a, b, c};
    using D = SpaceReorder::Destination;
    EXPECT_EQ(SpaceReorder::destination(SpaceReorder::payload(a), c, order), D{std::nullopt}); // B C A
    EXPECT_EQ(SpaceReorder::destination(SpaceReorder::payload(c), a, order), D{a});            // C A B
    EXPECT_EQ(SpaceReorder::destination(SpaceReorder::payload(a), b, order), D{c});            // B A C
    EXPECT_EQ(SpaceReorder::destination(SpaceReorder::payload(b), a, order), D{a});            // B A C
    // The id may be in either case; the prefix may not.
    auto lower = SpaceReorder::payload(b);
    std::transform(lower.begin() + 6, lower.end(), lower.begin() + 6, ::tolower);
    EXPECT_EQ(SpaceReorder::destination(lower, a, order), D{a});
    for (const std::string& refused : {SpaceReorder::payload(a), std::string("space:"), std::string("hello"),
                                       "Space:" + b.uuidString(), SpaceReorder::payload(UUID::random())})
        EXPECT_FALSE(SpaceReorder::destination(refused, a, order)) << refused;
}
