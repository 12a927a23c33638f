/*
 * Pins the saved form of tabs, windows, the owner lock and the window index by encoding them,
 * checking the JSON keys and decoding the text again. The round trips start from a tab with every
 * field set, so a key that is lost, renamed or mixed up with another shows as a wrong key set or
 * an unequal record. Hand-written JSON then covers the reading rules: which input fails a tab, and
 * which of those failures fail the document around it. A window snapshot survives an unreadable
 * tab, while the single-file session does not.
 */
#include "workspace/SavedTabState.h"
#include "workspace/WindowSessionStore.h"
#include "workspace/WindowsRegistry.h"

#include "JSONValue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

using namespace orvane;

namespace {

// Collects the keys of one JSON object, without descending into nested ones. A set ignores order,
// so these tests fix which keys are written but not their sequence. Plain nlohmann::json values
// are converted to OrderedJSON by the caller.
std::set<std::string> keysOf(const OrderedJSON& j) {
    std::set<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.insert(it.key());
    return keys;
}

// Dereferences the parse result without a check, so it takes only well-formed literals.
UUID uuid(const char* text) {
    return *UUID::parse(text);
}

// A leaf with web, canvas, agent and terminal values all set at once. No real pane needs to look
// like this; the point is that each key appears in the output and carries its own value back.
SavedSplitNodePtr fullLeaf() {
    auto n = std::make_shared<SavedSplitNode>();
    n->isLeaf = true;
    n->paneName = "build";
    n->tmuxSessionName = "main";
    n->sessionID = uuid("11111111-2222-3333-4444-555555555555");
    n->paneKind = "web";
    n->webURL = "https://example.org/a?b=1";
    n->webProfileID = uuid("00000000-0000-0000-0000-0000000000FF");
    n->canvasFilePath = "/tmp/a.excalidraw";
    n->agentID = "claude";
    n->agentSessionID = "abc";
    n->workingDirectory = "/home/u/p";
    n->scrollbackFile = "X.txt";
    n->mulvoSessionName = "m";
    n->mulvoTerminalID = "t1";
    n->mulvoOnTabHost = true;
    n->coreTerminal = "box/t2";
    return n;
}

// Sets every field of SavedTabState, including the ones the header marks read only. A field added
// to the record has to be set here and listed in the key set of the first test, or the round trip
// won't cover it. Identifiers are random, so two calls give unequal tabs: keep the returned value
// if it is to be compared later.
SavedTabState fullTab() {
    SavedTabState t;
    t.kind = TabKind::webBrowser;
    t.spaceID = UUID::random();
    t.rootPath = "/home/u/p";
    t.webName = "Docs";
    t.webURL = "https://example.org";
    t.webColorHex = "#FF8800";
    t.webStoreID = UUID::random();
    t.webHasCustomName = true;
    t.webProfileID = UUID::random();
    auto old = std::make_shared<SavedBrowserSplitNode>();
    old->isLeaf = true;
    old->url = "https://old.example";
    old->paneName = "old";
    t.webSplitTree = old;
    t.webIsFrozen = true;
    t.webIsPinned = true;
    // The length is passed because the bytes contain a zero; without it the string would stop
    // after four of the six. The zero and the 0x89 also show that the favicon is handled as bytes,
    // not as text.
    t.webPinnedFavicon = std::string("\x89PNG\0\x01", 6);
    auto split = std::make_shared<SavedSplitNode>();
    split->isLeaf = false;
    split->direction = SplitDirection::vertical;
    split->ratio = 0.25;
    split->first = fullLeaf();
    // Left at its defaults, in contrast to the full first child, to show what a node without
    // optional values writes.
    split->second = std::make_shared<SavedSplitNode>();
    t.splitTree = split;
    t.splitDirection = SplitDirection::horizontal;
    t.splitRatio = 0.4;
    t.isSyncInputEnabled = true;
    t.activeWorkspaceName = "Review";
    t.sshBookmarkID = UUID::random();
    t.sshHost = "box";
    t.sshUser = "me";
    t.sshPort = 2222;
    t.sshRemoteDirectory = "/srv";
    t.sshName = "Box";
    t.sshColorHex = "#00FF00";
    t.sshTmuxSessionName = "tm";
    t.sshMulvoSessionName = "ms";
    t.sshMulvoTerminalID = "mt";
    t.canvasName = "Sketch";
    t.canvasColorHex = "#123456";
    t.canvasFilePath = "/a.excalidraw";
    t.canvasRootPath = "/old";
    t.canvasActiveFilePath = "/old/a.excalidraw";
    t.gutter = SavedGutterState{nlohmann::json{{"cards", {"git", "notes"}}}};
    t.groupID = UUID::random();
    t.projectID = UUID::random();
    t.taskID = UUID::random();
    SavedScratchState s;
    s.isSSH = true;
    s.name = "n";
    s.colorHex = "#FFFFFF";
    s.sshBookmarkID = UUID::random();
    s.sshHost = "h";
    s.sshUser = "u";
    s.sshPort = 22;
    s.sshRemoteDirectory = "/r";
    s.localDirectory = "/l";
    // Set so that the test can prove it is left out of the JSON.
    s.sshControlSocketPath = "/never/written";
    t.scratch = s;
    // A date on a whole second, since the ISO form has no fraction and a finer time could not come
    // back equal.
    t.frozen = SavedFrozenState{SavedDates::parseISO8601("2026-12-16T23:49:36Z").value(), UUID::random()};
    t.terminalEngine = TerminalEngine::canvas;
    return t;
}

} // namespace

// Compares the complete key set rather than looking up single keys, so an extra key fails the test
// just as a missing one does. Renaming a key here means that records already on disk no longer
// supply that value.
TEST(SavedRecords, EveryTabFieldRoundTripsUnderItsOwnKey) {
    auto tab = fullTab();
    auto json = tab.toJSON();
    EXPECT_EQ(keysOf(json), (std::set<std::string>{"kind",
                                                   "spaceID",
                                                   "rootPath",
                                                   "webName",
                                                   "webURL",
                                                   "webColorHex",
                                                   "webStoreID",
                                                   "webHasCustomName",
                                                   "webProfileID",
                                                   "webSplitTree",
                                                   "webIsFrozen",
                                                   "webIsPinned",
                                                   "webPinnedFavicon",
                                                   "splitTree",
                                                   "splitDirection",
                                                   "splitRatio",
                                                   "isSyncInputEnabled",
                                                   "activeWorkspaceName",
                                                   "sshBookmarkID",
                                                   "sshHost",
                                                   "sshUser",
                                                   "sshPort",
                                                   "sshRemoteDirectory",
                                                   "sshName",
                                                   "sshColorHex",
                                                   "sshTmuxSessionName",
                                                   "sshMulvoSessionName",
                                                   "sshMulvoTerminalID",
                                                   "canvasName",
                                                   "canvasColorHex",
                                                   "canvasFilePath",
                                                   "canvasRootPath",
                                                   "canvasActiveFilePath",
                                                   "gutter",
                                                   "groupID",
                                                   "projectID",
                                                   "taskID",
                                                   "scratch",
                                                   "frozen",
                                                   "terminalEngine"}));
    EXPECT_EQ(keysOf(json["splitTree"]),
              (std::set<std::string>{"isLeaf", "direction", "ratio", "first", "second"}));
    EXPECT_EQ(keysOf(json["splitTree"]["first"]),
              (std::set<std::string>{"isLeaf", "paneName", "tmuxSessionName", "sessionID", "paneKind",
                                     "webURL", "webProfileID", "canvasFilePath", "agentID", "agentSessionID",
                                     "workingDirectory", "scrollbackFile", "mulvoSessionName",
                                     "mulvoTerminalID", "mulvoOnTabHost", "coreTerminal"}));
    // Values that are not set are left out, not written as null.
    EXPECT_EQ(keysOf(json["splitTree"]["second"]), (std::set<std::string>{"isLeaf"}));
    EXPECT_EQ(keysOf(json["scratch"]),
              (std::set<std::string>{"isSSH", "name", "colorHex", "sshBookmarkID", "sshHost", "sshUser",
                                     "sshPort", "sshRemoteDirectory", "localDirectory"}));
    EXPECT_EQ(keysOf(json["frozen"]), (std::set<std::string>{"frozenAt", "tabID"}));
    EXPECT_EQ(keysOf(json["webSplitTree"]), (std::set<std::string>{"isLeaf", "paneName", "url"}));
    EXPECT_EQ(json["frozen"]["frozenAt"], "2026-12-16T23:49:36Z");
    // Base64 of the six bytes 89 50 4E 47 00 01. Six divides by three, so there is no padding.
    EXPECT_EQ(json["webPinnedFavicon"], "iVBORwAB");
    EXPECT_EQ(json["splitTree"]["first"]["sessionID"], "11111111-2222-3333-4444-555555555555");

    // Through text, as the store writes it.
    auto back = SavedTabState::decode(nlohmann::json::parse(compactText(json)));
    // Stops the test on failure, because the lines below dereference the result.
    ASSERT_TRUE(back) << back.error();
    tab.scratch->sshControlSocketPath.reset(); // memory only
    // Decoding builds new tree nodes, so this holds only while the tab's operator== compares split
    // trees by content and not by pointer.
    EXPECT_EQ(*back, tab);
    EXPECT_FALSE(back->scratch->sshControlSocketPath);
}

// Covers the records around the tabs, where the date form matters: the window snapshot is read and
// written through its own encode and decode, while the session is given its form by the caller.
TEST(SavedRecords, WindowFilesRoundTripWithTheirKeys) {
    WindowSessionSnapshot s;
    s.windowID = UUID::random();
    s.frame = SavedWindowFrame{10, 20.5, 800, 600, "Built-in"};
    // One full and one default tab, so both extremes pass through the same list. Only the first
    // has a scratch record, which is why the reset further down touches index 0 alone.
    s.tabs = {fullTab(), SavedTabState{}};
    s.activeTabIndex = 1;
    s.createdAt = SavedDates::parseISO8601("2025-01-02T03:04:05Z").value();
    s.updatedAt = SavedDates::parseISO8601("2025-01-02T03:04:06Z").value();
    auto text = s.encode();
    // The snapshot is encoded as a single line.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    auto json = nlohmann::json::parse(text);
    EXPECT_EQ(keysOf(OrderedJSON(json)), (std::set<std::string>{"schemaVersion", "windowID", "frame", "tabs",
                                                                "activeTabIndex", "createdAt", "updatedAt"}));
    EXPECT_EQ(keysOf(OrderedJSON(json["frame"])),
              (std::set<std::string>{"x", "y", "width", "height", "screenName"}));
    EXPECT_EQ(json["windowID"], s.windowID.uuidString());
    auto back = WindowSessionSnapshot::decode(text);
    ASSERT_TRUE(back) << back.error();
    s.tabs[0].scratch->sshControlSocketPath.reset();
    EXPECT_EQ(*back, s);

    WindowSessionStore::OwnerLock lock{4242, "1700000000.5", "orvane-test", s.createdAt};
    auto lockJSON = nlohmann::json::parse(lock.encode());
    EXPECT_EQ(keysOf(OrderedJSON(lockJSON)),
              (std::set<std::string>{"pid", "bootID", "instanceID", "acquiredAt"}));
    EXPECT_EQ(WindowSessionStore::OwnerLock::decode(lock.encode()), lock);

    WindowsIndex index;
    // Only the second entry has a closing date, so the key check below uses that one; the
    // comparison after it covers both the empty and the set case.
    index.entries = {{UUID::random(), 3, std::nullopt}, {UUID::random(), 0, s.updatedAt}};
    index.updatedAt = s.updatedAt;
    auto indexJSON = nlohmann::json::parse(index.encode());
    EXPECT_EQ(keysOf(OrderedJSON(indexJSON)),
              (std::set<std::string>{"schemaVersion", "entries", "updatedAt"}));
    EXPECT_EQ(keysOf(OrderedJSON(indexJSON["entries"][1])),
              (std::set<std::string>{"windowID", "zOrder", "lastClosedAt"}));
    EXPECT_EQ(WindowsIndex::decode(index.encode()), index);

    SavedSessionState legacy{{fullTab()}, 0};
    legacy.tabs[0].scratch->sshControlSocketPath.reset();
    auto legacyJSON = legacy.toJSON(SavedDateForm::referenceSeconds);
    // With referenceSeconds the date is a JSON number instead of an ISO string, and the form has
    // to reach the frozen record nested inside the tab. Encoding and decoding must be given the
    // same form.
    EXPECT_TRUE(legacyJSON["tabs"][0]["frozen"]["frozenAt"].is_number());
    auto legacyBack =
        SavedSessionState::decode(nlohmann::json::parse(legacyJSON.dump()), SavedDateForm::referenceSeconds);
    ASSERT_TRUE(legacyBack) << legacyBack.error();
    EXPECT_EQ(*legacyBack, legacy);
}

TEST(SavedRecords, ReadingRules) {
    struct Case {
        const char* json;
        bool readable;
        TabKind kind = TabKind::project;
    };
    // Tolerance is narrow: an unknown kind string reads as unknown, extra keys are ignored and
    // null counts as absent. An unknown engine or split direction fails the tab, as does a value
    // of the wrong type. Numbers are not rounded, so port 22.5 fails. Nested records have required
    // keys too: isLeaf in a split node, isSSH in scratch and frozenAt in frozen, whereas the
    // frozen tabID may be missing.
    const Case cases[] = {
        {R"({"kind":"project"})", true, TabKind::project},
        {R"({"kind":"hologram"})", true, TabKind::unknown},
        {R"({"kind":"project","futureKey":[1,2]})", true},
        {R"({"kind":"project","rootPath":null})", true},
        {R"({"rootPath":"/a"})", false},
        {R"({"kind":7})", false},
        {R"({"kind":"project","splitTree":{"isLeaf":false,"direction":"diagonal"}})", false},
        {R"({"kind":"project","splitTree":{"direction":"vertical"}})", false},
        {R"({"kind":"project","terminalEngine":"metal"})", false},
        {R"({"kind":"project","terminalEngine":"ghostty"})", true},
        {R"({"kind":"project","sshPort":"22"})", false},
        {R"({"kind":"project","sshPort":22.5})", false},
        {R"({"kind":"project","spaceID":"not-a-uuid"})", false},
        {R"({"kind":"project","spaceID":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"})", true},
        {R"({"kind":"project","webIsPinned":"yes"})", false},
        {R"({"kind":"project","frozen":{"frozenAt":"2026-01-01T00:00:00Z"}})", true},
        {R"({"kind":"project","frozen":{"frozenAt":"2026-01-01T00:00:00.250Z"}})", false},
        {R"({"kind":"project","frozen":{"frozenAt":"2026-01-01T00:00:00+01:00"}})", false},
        {R"({"kind":"project","frozen":{}})", false},
        {R"({"kind":"project","scratch":{"name":"x"}})", false},
        {R"({"kind":"project","gutter":[1]})", false},
        {R"({"kind":"project","webPinnedFavicon":"***"})", false},
    };
    for (auto& c : cases) {
        auto tab = SavedTabState::decode(nlohmann::json::parse(c.json));
        EXPECT_EQ(tab.has_value(), c.readable) << c.json;
        // The kind is compared only for rows that should read; in the others it is just the
        // default.
        if (tab && c.readable) {
            EXPECT_EQ(tab->kind, c.kind) << c.json;
        }
    }
    // Lower-case identifiers read; they are written upper-case.
    auto tab = SavedTabState::decode(
        nlohmann::json::parse(R"({"kind":"project","spaceID":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"})"));
    EXPECT_EQ(tab->toJSON()["spaceID"], "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    // The old single-file session fails as a whole on one bad tab.
    EXPECT_FALSE(SavedSessionState::decode(nlohmann::json::parse(R"({"tabs":[{"kind":"project"},{"x":1}]})"),
                                           SavedDateForm::referenceSeconds));
    // The tabs key is required, even though an active index is present.
    EXPECT_FALSE(SavedSessionState::decode(nlohmann::json::parse(R"({"activeTabIndex":0})"),
                                           SavedDateForm::referenceSeconds));
}

// Three tabs go in, the middle one with an unknown direction. Two remain, and the active index
// moves from 2 to 1 so that it still points at the webBrowser tab.
TEST(SavedRecords, SnapshotDropsOnlyTheUnreadableTabAndKeepsItsRecord) {
    auto id = UUID::random();
    // Doubled braces are literal ones for fmt; the single pair takes the window's identifier.
    auto text =
        fmt::format(R"({{"schemaVersion":1,"windowID":"{}","tabs":[{{"kind":"project","rootPath":"/a"}},)"
                    R"({{"kind":"project","splitTree":{{"isLeaf":false,"direction":"sideways"}}}},)"
                    R"({{"kind":"webBrowser"}}],"activeTabIndex":2,)"
                    R"("createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"}})",
                    id.uuidString());
    auto s = WindowSessionSnapshot::decode(text);
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->tabs.size(), 2u);
    EXPECT_EQ(s->tabs[1].kind, TabKind::webBrowser);
    EXPECT_EQ(s->activeTabIndex, 1); // follows its tab
    ASSERT_EQ(s->unreadableTabs.size(), 1u);
    // Written again, the unreadable record is still there for a later version.
    auto again = WindowSessionSnapshot::decode(s->encode());
    ASSERT_TRUE(again);
    // The kept record must not shift the active index on the second read, so both are checked
    // after the round trip.
    EXPECT_EQ(again->unreadableTabs, s->unreadableTabs);
    EXPECT_EQ(again->activeTabIndex, 1);

    // The active tab itself dropped: no active index.
    auto dropActive = WindowSessionSnapshot::decode(
        fmt::format(R"({{"schemaVersion":1,"windowID":"{}","tabs":[{{"kind":1}}],"activeTabIndex":0,)"
                    R"("createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"}})",
                    id.uuidString()));
    ASSERT_TRUE(dropActive);
    // The index is cleared rather than moved to a neighbour, and the snapshot still reads with no
    // tabs left.
    EXPECT_FALSE(dropActive->activeTabIndex);

    // Bad dates or missing keys at the top fail the snapshot.
    for (
        auto bad :
        {R"({"schemaVersion":1,"windowID":"%","tabs":[],"createdAt":"2025-01-01T00:00:00.5Z","updatedAt":"2025-01-01T00:00:00Z"})",
         R"({"schemaVersion":1,"windowID":"%","createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"})",
         R"({"windowID":"%","tabs":[],"createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"})"}) {
        // Puts a valid identifier in place of the percent sign, so that each text fails for its
        // own reason: a fractional second, no tabs, or no schemaVersion.
        std::string t = bad;
        t.replace(t.find('%'), 1, id.uuidString());
        EXPECT_FALSE(WindowSessionSnapshot::decode(t)) << t;
    }
}

// Reference seconds count from the start of 2001 in UTC, not from 1970.
TEST(SavedRecords, DatesAreWholeSecondsInUTC) {
    EXPECT_EQ(SavedDates::formatISO8601(SavedDates::fromReferenceSeconds(0)), "2001-01-01T00:00:00Z");
    // The parser takes one exact form. Impossible days are refused, not rolled over into March,
    // and a zero fraction or a +00:00 offset is refused although it names the same instant.
    for (auto bad : {"2026-12-16T23:49:36", "2026-12-16 23:49:36Z", "2026-13-01T00:00:00Z",
                     "2026-02-30T00:00:00Z", "2026-12-16T23:49:36.000Z", "2026-12-16T23:49:36+00:00"})
        EXPECT_FALSE(SavedDates::parseISO8601(bad)) << bad;
    // 2024 is a leap year, so this day has to be accepted where 30 February is not.
    auto d = SavedDates::parseISO8601("2024-02-29T12:00:59Z");
    ASSERT_TRUE(d);
    EXPECT_EQ(SavedDates::formatISO8601(*d), "2024-02-29T12:00:59Z");
}
