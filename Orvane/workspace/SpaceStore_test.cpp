/*
 * Exercises the spaces store, the tab group store and the switcher that moves a window between
 * spaces. Each test works in a temporary folder of its own. The spaces store writes from the main
 * queue, so its tests run the main loop until a file appears, or for long enough that a write
 * would have happened. The switcher tests join a workspace and a switcher through two callbacks
 * and then change tabs on one side and spaces on the other, checking that both agree.
 */
#include "workspace/SpaceStore.h"

#include "AtomicFileWriter.h"
#include "platform/MainLoopTestHelper.h"
#include "platform/OrvaneNotificationCenter.h"
#include "projects/OrvaneProjectStore.h"
#include "window/WindowWorkspace.h"
#include "workspace/SpaceSwitcher.h"
#include "workspace/TabGroupStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// Declared before the stores that use it, so it is destroyed after them.
struct TempFolder {
    fs::path path;
    TempFolder() {
        char tmpl[] = "/tmp/orvane-spaces-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempFolder() {
        std::error_code ec;
        // Gives the owner full rights back, so the folder can be removed even if a test took them
        // away. Errors go to ec because a destructor must not throw.
        fs::permissions(path, fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
};

void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// A file that can't be read gives an empty text, so comparing it with known content fails instead
// of crashing.
std::string readText(const fs::path& p) { return readWholeFile(p).value_or(""); }

std::vector<std::string> names(const std::vector<OrvaneSpace>& list) {
    std::vector<std::string> n;
    for (auto& s : list) n.push_back(s.name);
    return n;
}

} // namespace

TEST(OrvaneSpaceStore, FirstStartWritesDefaultThenKeepsTheOldFileAsBackup) {
    TempFolder dir;
    OrvaneSpaceStore store(dir.path);
    ASSERT_EQ(store.spaces().size(), 1u);
    auto d = store.spaces().front();
    EXPECT_EQ(d.name, "Default");
    EXPECT_EQ(d.icon, (TabGroupIcon{"symbol", "square.stack"}));
    EXPECT_EQ(d.colorHex, "label");
    EXPECT_EQ(d.order, 1);
    // The constructor only queues the first write, so the loop has to run before there is a file.
    ASSERT_TRUE(runMainLoopUntil([&] { return fs::exists(store.fileURL()); }));
    // There was no earlier file to copy.
    EXPECT_FALSE(fs::exists(store.backupURL()));
    auto first = readText(store.fileURL());
    EXPECT_NE(first.find("\"schemaVersion\": 1"), std::string::npos);
    // An unset profile is left out, not written as null.
    EXPECT_EQ(first.find("browserProfileID"), std::string::npos);

    int posts = 0;
    // Observed from here on, so the making of "Default" is not counted.
    OrvaneObservation o(OrvaneSpaceStore::didChange, [&](const OrvaneNotification&) { ++posts; });
    store.create("Work", {"emoji", "🔧"}, "#5856D6");
    store.rename(store.spaces()[1].id, "  Job\n");
    EXPECT_EQ(posts, 2) << "one notification per change, before any write";
    EXPECT_EQ(store.spaces()[1].name, "Job");
    store.rename(store.spaces()[1].id, " \n ");
    EXPECT_EQ(posts, 2) << "a blank name changes nothing";
    // The create and the rename share one delayed write. Had each been written, the backup would
    // hold the state between them and not the first text.
    ASSERT_TRUE(runMainLoopUntil([&] { return fs::exists(store.backupURL()); }));
    EXPECT_EQ(readText(store.backupURL()), first);

    OrvaneSpaceStore again(dir.path);
    // Equality covers all fields, createdAt included, so the date has to survive its text form.
    EXPECT_EQ(again.spaces(), store.spaces());
}

TEST(OrvaneSpaceStore, RemovingTheOnlySpaceIsRefused) {
    TempFolder dir;
    OrvaneSpaceStore store(dir.path);
    int posts = 0;
    OrvaneObservation o(OrvaneSpaceStore::didChange, [&](const OrvaneNotification&) { ++posts; });
    EXPECT_FALSE(store.remove(store.spaces().front().id));
    EXPECT_EQ(store.spaces().size(), 1u);
    EXPECT_EQ(posts, 0);
}

TEST(OrvaneSpaceStore, MoveUsesMidpointsAndRenumbersWhenTooClose) {
    // Orders start as A 1, B 2, C 3. C before B lands halfway at 1.5; C before A gets 0, one
    // below; A to the end gets 4. C to the end stays at 3, since the highest of the others is 2. B
    // before itself finds no target and goes to the end with 4.
    struct Case {
        int moving;
        std::optional<int> before;
        double order;
    } cases[] = {{2, 1, 1.5}, {2, 0, 0}, {0, std::nullopt, 4}, {2, std::nullopt, 3}, {1, 1, 4}};
    for (auto c : cases) {
        TempFolder dir;
        OrvaneSpaceStore store(dir.path);
        store.rename(store.spaces()[0].id, "A");
        store.create("B", {}, "label");
        store.create("C", {}, "label");
        std::vector<UUID> ids;
        for (auto& s : store.spaces()) ids.push_back(s.id);
        store.move(ids[c.moving], c.before ? std::optional(ids[*c.before]) : std::nullopt);
        EXPECT_EQ(store.space(ids[c.moving])->order, c.order) << c.moving;
    }

    TempFolder dir;
    // Writes the orders straight into the file, as a gap this small would otherwise take many
    // moves.
    auto space = [](const char* name, double order) {
        return encodeSpace({UUID::random(), name, {"symbol", "folder"}, "label", std::nullopt, order,
                            parseISODate("2025-03-01T09:30:00Z").value()});
    };
    writeText(dir.path / "spaces.json",
              JSONValue{{"schemaVersion", 1}, {"spaces", {space("A", 1), space("B", 1.00005), space("C", 3)}}}.dump());
    OrvaneSpaceStore store(dir.path);
    ASSERT_EQ(store.spaces().size(), 3u);
    // C gets order 0, well clear of A, but A and B are only 0.00005 apart, so all three are
    // renumbered.
    store.move(store.spaces()[2].id, store.spaces()[0].id);
    EXPECT_EQ(names(store.ordered()), (std::vector<std::string>{"C", "A", "B"}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(store.ordered()[i].order, double(i + 1));
}

TEST(OrvaneSpaceStore, UnreadableFileIsKeptAsideAndNeverWritten) {
    // The first text is not JSON at all; the second parses, but its one space lacks most fields.
    for (const char* text : {"{not json", R"({"schemaVersion":1,"spaces":[{"id":"x"}]})"}) {
        TempFolder dir;
        writeText(dir.path / "spaces.json", text);
        OrvaneSpaceStore store(dir.path);
        EXPECT_TRUE(store.isReadOnlyAfterFailedLoad());
        EXPECT_TRUE(store.loadFailureMessage());
        EXPECT_EQ(readText(store.unreadableURL()), text);
        // The failed load left the list empty, so this makes "Default" and "Later" becomes the
        // second space.
        auto d = store.defaultSpace();
        store.create("Later", {}, "label");
        EXPECT_EQ(store.spaces().size(), 2u) << "changes still show while running";
        // Three times the save delay, so a queued write would have had its turn.
        runMainLoopFor(0.15);
        EXPECT_EQ(readText(store.fileURL()), text);
        (void)d;
    }
}

// A symbol is written with "sf:" in front and an emoji as it is. An emoji text that itself starts
// with "sf:" or "emoji:" gets "emoji:" in front, or it would read back as something else. The
// match minds case, so "SF:x" needs no prefix.
TEST(TabGroupIconText, RoundTripsSymbolsAndEmojiAlike) {
    struct Case {
        TabGroupIcon icon;
        std::string text;
    } cases[] = {{{"symbol", "folder"}, "sf:folder"},
                 {{"symbol", ""}, "sf:"},
                 {{"emoji", "🚀"}, "🚀"},
                 {{"emoji", ""}, ""},
                 {{"emoji", "SF:x"}, "SF:x"},
                 {{"emoji", "sf:star"}, "emoji:sf:star"},
                 {{"emoji", "emoji:x"}, "emoji:emoji:x"}};
    for (const auto& c : cases) {
        EXPECT_EQ(tabGroupIconText(c.icon), c.text);
        EXPECT_EQ(tabGroupIconFromText(c.text), c.icon) << c.text;
        EXPECT_EQ(decodeTabGroupIcon(encodeTabGroupIcon(c.icon)), c.icon);
    }
    // An icon without a value is refused, and so is a kind other than the two known ones.
    EXPECT_FALSE(decodeTabGroupIcon(JSONValue{{"kind", "symbol"}}));
    EXPECT_FALSE(decodeTabGroupIcon(JSONValue{{"kind", "image"}, {"value", "x"}}));
}

TEST(TabGroupStore, CreatesInOrderAndKnowsCustomIcons) {
    TempFolder dir;
    TabGroupStore store(dir.path);
    EXPECT_TRUE(store.groups().empty());
    auto g = store.create("Fixes", "#FF9500", {"symbol", "folder"});
    EXPECT_EQ(g.order, 1);
    EXPECT_TRUE(g.isExpanded);
    // The file is read with no run of the main loop in between, so this store has written by the
    // time create returns. The flag is absent until someone sets it.
    EXPECT_EQ(readText(store.fileURL()).find("iconChosen"), std::string::npos);
    EXPECT_EQ(store.create("B", "none", {"emoji", "🐛"}).order, 2);
    store.setExpanded(g.id, false);
    // The star alone would count as a custom icon; the stored false has to override that, also
    // after a reload.
    store.setIcon(g.id, {"symbol", "star"}, false);
    TabGroupStore again(dir.path);
    ASSERT_EQ(again.groups().size(), 2u);
    EXPECT_FALSE(again.groups()[0].isExpanded);
    EXPECT_FALSE(again.groups()[0].hasCustomIcon()) << "a chosen flag wins over the icon";
    EXPECT_TRUE(fs::exists(store.backupURL()));

    // No flag is set here, so the icon decides: the two stock symbols are not custom, another
    // symbol or an emoji is.
    struct Case {
        TabGroupIcon icon;
        bool custom;
    } cases[] = {{{"symbol", "folder"}, false}, {{"symbol", "square.stack"}, false}, {{"symbol", "star"}, true},
                 {{"emoji", "x"}, true}};
    for (auto c : cases) EXPECT_EQ((TabGroup{UUID::random(), "", "", c.icon, true, 1, {}}).hasCustomIcon(), c.custom);
}

TEST(TabGroupStore, UnreadableFileIsKeptAsideNotReplacedAndPruneKeepsGroupsInUse) {
    TempFolder dir;
    const std::string bad = R"({"groups":[{"id":"not-a-uuid"}]})";
    writeText(dir.path / "groups.json", bad);
    {
        TabGroupStore store(dir.path);
        EXPECT_TRUE(store.groups().empty());
        // The new group must not reach the file that could not be read.
        store.create("New", "label", {"symbol", "folder"});
        EXPECT_EQ(readText(store.fileURL()), bad);
        EXPECT_EQ(readText(store.unreadableURL()), bad);
    }
    // With the bad file gone, the next store starts with no groups, so the count after prune is
    // exact.
    fs::remove(dir.path / "groups.json");
    TabGroupStore store(dir.path);
    auto a = store.create("A", "label", {});
    auto b = store.create("B", "label", {});
    // The argument lists the groups still in use; A is not among them and goes.
    store.prune({b.id});
    ASSERT_EQ(store.groups().size(), 1u);
    EXPECT_EQ(store.groups()[0].id, b.id);
    (void)a;
}

namespace {

class SpaceSwitcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.path / "home");
        // Set before the stores are made, so that a lookup of HOME from here on lands in the
        // temporary folder.
        setenv("HOME", (dir_.path / "home").c_str(), 1);
        sessions_ = std::make_unique<WindowSessionStore>(
            WindowSessionStore::Environment{dir_.path / "windows", "boot", "instance", 30.0, false});
        spaces_ = std::make_unique<OrvaneSpaceStore>(dir_.path);
        workspace_ = std::make_unique<WindowWorkspace>(UUID::random(), *sessions_);
        switcher_ = std::make_unique<SpaceSwitcher>(*workspace_, *spaces_);
        // Without these two callbacks the switcher would not hear of tabs that the test opens or
        // activates directly.
        workspace_->tabsChanged = [this] { switcher_->tabsChanged(); };
        workspace_->activeChanged = [this] { switcher_->activeTabChanged(); };
        a_ = spaces_->spaces()[0].id;
        b_ = spaces_->create("B", {}, "label").id;
        c_ = spaces_->create("C", {}, "label").id;
    }
    // The space is set before the insert, so the tab does not join the one on show. Inserting also
    // makes it active, which brings its space forward.
    WindowWorkspace::TabRef open(const UUID& space) {
        auto t = ProjectTab::make(TabKind::webBrowser);
        t->spaceID = space;
        workspace_->insert(t, true);
        return t;
    }
    // Members are destroyed in reverse order: the switcher goes before the workspace and the
    // stores it was built on, and the folder goes last.
    TempFolder dir_;
    std::unique_ptr<WindowSessionStore> sessions_;
    std::unique_ptr<OrvaneSpaceStore> spaces_;
    std::unique_ptr<WindowWorkspace> workspace_;
    std::unique_ptr<SpaceSwitcher> switcher_;
    UUID a_, b_, c_;
};

} // namespace

TEST_F(SpaceSwitcherTest, SwitchingLandsOnTheLastTabOfEachSpaceAndCyclingStopsAtTheEnds) {
    // Each open activates its tab, so B is on show afterwards and a2 is the last one used in A.
    auto a1 = open(a_), a2 = open(a_), b1 = open(b_);
    EXPECT_EQ(switcher_->currentSpaceID(), b_);
    switcher_->switchToSpace(a_);
    EXPECT_EQ(workspace_->activeTabID(), a2->id) << "the tab last active in A";
    workspace_->setActive(a1->id);
    switcher_->switchToSpace(b_);
    EXPECT_EQ(workspace_->activeTabID(), b1->id);
    switcher_->switchToSpace(a_);
    EXPECT_EQ(workspace_->activeTabID(), a1->id);

    switcher_->cycleSpace(-1);
    EXPECT_EQ(switcher_->currentSpaceID(), a_) << "no wrap at the first space";
    // Two steps from A pass B and reach C, which has no tabs yet.
    switcher_->cycleSpace(1);
    switcher_->cycleSpace(1);
    EXPECT_EQ(switcher_->currentSpaceID(), c_);
    auto landed = workspace_->activeTab();
    ASSERT_TRUE(landed);
    EXPECT_EQ(landed->tabKind, TabKind::welcome) << "an empty space shows its own welcome tab";
    // Made without a space of its own, unlike the tabs from open.
    auto c1 = ProjectTab::make(TabKind::webBrowser);
    workspace_->insert(c1, true);
    EXPECT_EQ(c1->spaceID, c_) << "a new tab joins the space shown";
    switcher_->cycleSpace(1);
    EXPECT_EQ(switcher_->currentSpaceID(), c_);
}

TEST_F(SpaceSwitcherTest, DeletingASpaceClosesItsTabsMovesItsProjectsAndShowsTheFallback) {
    auto a1 = open(a_), b1 = open(b_), b2 = open(b_);
    auto& projects = OrvaneProjectStore::shared();
    // The project lives in the shared store, which outlasts this test, hence its removal further
    // down.
    auto p = projects.createProject("Site", "/srv/site", std::nullopt, b_);
    EXPECT_EQ(switcher_->spaceContents(b_).tabs, 2u);
    EXPECT_EQ(switcher_->spaceContents(b_).projects, 1u);
    // B is deleted while C is on show, so its tabs must close without being the active ones.
    switcher_->switchToSpace(c_);
    EXPECT_TRUE(switcher_->deleteSpace(b_));
    EXPECT_FALSE(spaces_->contains(b_));
    EXPECT_FALSE(workspace_->tab(b1->id));
    EXPECT_FALSE(workspace_->tab(b2->id));
    EXPECT_TRUE(workspace_->tab(a1->id));
    EXPECT_EQ(projects.project(p.id)->spaceID, a_);
    // The window goes to A, where the project went, although C was on show and still exists.
    EXPECT_EQ(switcher_->currentSpaceID(), a_);
    EXPECT_EQ(workspace_->activeTabID(), a1->id);
    projects.remove(p.id);

    EXPECT_TRUE(switcher_->deleteSpace(c_));
    // A is the only space left by now.
    EXPECT_FALSE(switcher_->deleteSpace(a_)) << "the last space stays";
}
