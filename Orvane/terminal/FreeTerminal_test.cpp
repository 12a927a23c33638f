/*
 * Checks how saved records and bookmarks become terminal targets: the fallback to the home folder,
 * the merge of bookmark and record, the naming, and which control socket is used. The tests build
 * a record, install a bookmark list in the global savedBookmarks hook where one is needed, and
 * inspect the target that comes back. The last test goes further and follows a bookmark's
 * connection through splitting a tab and breaking a pane out.
 */
#include "terminal/FreeTerminal.h"

#include "JSONValue.h"
#include "ssh/SSHConnectionManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace orvane;

namespace {

// Gives each test a home folder with a random name, so that leftovers of one run cannot satisfy
// the folder checks of another.
struct FreeTerminalTest : ::testing::Test {
    std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("orvane-free-" + UUID::random().uuidString());
    void SetUp() override {
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        // The hook is global and some lists below capture a test's locals by reference, so it must
        // be cleared before another test can call it.
        FreeTerminal::savedBookmarks = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
};

// ADD_FAILURE records the failure but does not return, so a static empty target is handed back to
// keep the caller going. Otherwise the reference points into the argument: for a temporary it
// lasts only until the end of the full expression, which is why the tests copy the result with
// auto or read a field at once.
const FreeTerminalTarget::SSH& sshOf(const std::optional<FreeTerminalTarget>& t) {
    static FreeTerminalTarget::SSH none;
    if (!t || !std::holds_alternative<FreeTerminalTarget::SSH>(t->value)) {
        ADD_FAILURE() << "not an SSH target";
        return none;
    }
    return std::get<FreeTerminalTarget::SSH>(t->value);
}

// Host, port and folder are fixed at build.example, 2222 and /srv/app. Only user and name vary, so
// a difference in the outcome comes from those or from what the test sets itself.
SavedScratchState sshRecord(std::optional<std::string> user, std::optional<std::string> name = std::nullopt) {
    SavedScratchState r;
    r.isSSH = true;
    r.sshHost = "build.example";
    r.sshUser = std::move(user);
    r.sshPort = 2222;
    r.sshRemoteDirectory = "/srv/app";
    r.name = std::move(name);
    return r;
}

} // namespace

TEST_F(FreeTerminalTest, LocalRecordsFallBackToTheHomeFolder) {
    auto kept = home / "work";
    std::filesystem::create_directories(kept);
    struct Case {
        const char* what;
        std::optional<std::string> folder;
        bool isFolder;
    } cases[] = {
        {"existing folder", kept.string(), true},
        {"deleted folder", (home / "gone").string(), false},
        {"no folder", std::nullopt, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        SavedScratchState r;
        r.localDirectory = c.folder;
        auto t = FreeTerminal::target(r);
        ASSERT_TRUE(t.has_value());
        if (c.isFolder) {
            ASSERT_TRUE(std::holds_alternative<FreeTerminalTarget::Folder>(t->value));
            EXPECT_EQ(std::get<FreeTerminalTarget::Folder>(t->value).url, kept);
        } else {
            EXPECT_TRUE(std::holds_alternative<FreeTerminalTarget::Local>(t->value));
        }
    }
    // The same fallback for a target that is already built: a missing folder turns into Local, an
    // existing one stays a Folder.
    auto gone = FreeTerminal::existing(FreeTerminalTarget::folder(home / "gone"));
    EXPECT_TRUE(std::holds_alternative<FreeTerminalTarget::Local>(gone.value));
    auto there = FreeTerminal::existing(FreeTerminalTarget::folder(kept));
    EXPECT_TRUE(std::holds_alternative<FreeTerminalTarget::Folder>(there.value));
}

TEST_F(FreeTerminalTest, SSHRecordsWithoutABookmark) {
    auto empty = sshRecord("deploy");
    // Set but empty, which target() refuses just as it does an absent host.
    empty.sshHost = "";
    EXPECT_FALSE(FreeTerminal::target(empty).has_value());

    auto withUser = FreeTerminal::target(sshRecord("deploy"));
    auto a = sshOf(withUser);
    // With neither bookmark nor record name, the title is built from user and host; the port 2222
    // is not part of it.
    EXPECT_EQ(a.displayName, "deploy@build.example");
    EXPECT_EQ(a.info.host, "build.example");
    EXPECT_EQ(a.info.port, 2222);
    EXPECT_EQ(a.info.remoteDirectory, "/srv/app");
    EXPECT_FALSE(a.info.bookmarkID.has_value());
    EXPECT_FALSE(a.info.controlSocketPath.empty());

    // Without a user the title is the bare host, and a name in the record takes precedence over
    // the built one.
    EXPECT_EQ(sshOf(FreeTerminal::target(sshRecord(std::nullopt))).displayName, "build.example");
    EXPECT_EQ(sshOf(FreeTerminal::target(sshRecord("deploy", "Staging"))).displayName, "Staging");

    // Every restore of a written record gets a socket of its own; a live record keeps its own.
    auto readBack = SavedScratchState::fromJSON(*parseJSON(sshRecord("deploy").toJSON().dump()));
    // Shows that reading the record back leaves the path unset, so that each target() call below
    // has to create one.
    EXPECT_FALSE(readBack.sshControlSocketPath.has_value());
    auto first = sshOf(FreeTerminal::target(readBack)).info.controlSocketPath;
    auto second = sshOf(FreeTerminal::target(readBack)).info.controlSocketPath;
    EXPECT_NE(first, second);
    // Under the storage root, or a short folder when that root's paths would be too long for a socket.
    EXPECT_TRUE(first.starts_with(SSHConnectionManager::socketFolder().string())) << first;
    auto live = sshRecord("deploy");
    live.sshControlSocketPath = "/run/user/ctl.sock";
    EXPECT_EQ(sshOf(FreeTerminal::target(live)).info.controlSocketPath, "/run/user/ctl.sock");
}

TEST_F(FreeTerminalTest, AWrittenLocalRecordHoldsOnlyItsKind) {
    // Fields that were never set are left out of the JSON, not written as null.
    EXPECT_EQ(SavedScratchState{}.toJSON().dump(), R"({"isSSH":false})");
}

TEST_F(FreeTerminalTest, BookmarksFillWhatTheyKnow) {
    // Differs from the record in host and user and has no port, so only the id can match it, and
    // each value checked below shows which side it came from.
    FreeTerminal::Bookmark byID{UUID::random(), "Build box", "other.example", "ops",
                                std::nullopt,   "/home/ops", "~/.ssh/build",  "jump.example"};
    FreeTerminal::Bookmark byKey{UUID::random(), "Same connection", "build.example", "deploy",
                                 2222,           std::nullopt,      std::nullopt,    std::nullopt};
    FreeTerminal::savedBookmarks = [&] { return std::vector{byID, byKey}; };

    // Matched by id: its name wins, its absent port keeps the record's, the host stays the record's.
    auto record = sshRecord("deploy", "Saved name");
    record.sshBookmarkID = byID.id;
    auto a = sshOf(FreeTerminal::target(record));
    EXPECT_EQ(a.displayName, "Build box");
    EXPECT_EQ(a.info.host, "build.example");
    EXPECT_EQ(a.info.user, "ops");
    EXPECT_EQ(a.info.port, 2222);
    EXPECT_EQ(a.info.remoteDirectory, "/home/ops");
    EXPECT_EQ(a.info.identityFile, "~/.ssh/build");
    EXPECT_EQ(a.info.jumpHost, "jump.example");
    EXPECT_EQ(a.info.bookmarkID, byID.id);

    // Matched by the connection; a host alone never matches.
    EXPECT_EQ(sshOf(FreeTerminal::target(sshRecord("deploy"))).info.bookmarkID, byKey.id);
    auto otherUser = sshOf(FreeTerminal::target(sshRecord("root")));
    EXPECT_FALSE(otherUser.info.bookmarkID.has_value());
    EXPECT_EQ(otherUser.displayName, "root@build.example");

    // Two bookmarks on the same connection: a restore cannot tell which was meant and takes neither.
    auto twin = byKey;
    // Only the id differs, which leaves the connection ambiguous without making either bookmark
    // invalid.
    twin.id = UUID::random();
    FreeTerminal::savedBookmarks = [&] { return std::vector{byKey, twin}; };
    EXPECT_FALSE(sshOf(FreeTerminal::target(sshRecord("deploy"))).info.bookmarkID.has_value());
    FreeTerminal::savedBookmarks = [&] { return std::vector{byID, byKey}; };

    // Opened straight from the bookmark there is no record to merge with: the host is the
    // bookmark's own and its absent port stays absent.
    auto opened = sshOf(FreeTerminal::target(byID));
    EXPECT_EQ(opened.displayName, "Build box");
    EXPECT_EQ(opened.info.host, "other.example");
    EXPECT_EQ(opened.info.bookmarkID, byID.id);
    EXPECT_FALSE(opened.info.port.has_value());
    EXPECT_EQ(opened.info.jumpHost, "jump.example");
    EXPECT_FALSE(opened.info.controlSocketPath.empty());
}

TEST_F(FreeTerminalTest, APaneBrokenOutOfAFreeSSHTerminalKeepsItsBookmarksConnection) {
    FreeTerminal::Bookmark bookmark{UUID::random(), "Build box", "build.example",    "dev",
                                    2222,           "/srv/app",  "~/.ssh/build_key", "jump.example"};
    // Captured by value, so the list does not depend on the test's local.
    FreeTerminal::savedBookmarks = [bookmark] { return std::vector{bookmark}; };
    auto tab = ProjectTab::makeFreeTerminal(FreeTerminal::target(bookmark));
    // The split provides a second pane, so the original tab still has one after the break-out and
    // its socket path can be compared.
    auto leaf = tab->splitFocused(SplitDirection::horizontal);
    ASSERT_TRUE(leaf);
    auto out = tab->breakOutLeaf(*leaf);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->sshConnection);
    // The live tab's record names no key or jump host: the bookmark supplies them.
    EXPECT_EQ(out->sshConnection->identityFile, bookmark.identityFile);
    EXPECT_EQ(out->sshConnection->jumpHost, bookmark.jumpHost);
    EXPECT_EQ(out->sshConnection->bookmarkID, bookmark.id);
    // It shares the running control master.
    EXPECT_EQ(out->sshConnection->controlSocketPath, tab->sshConnection->controlSocketPath);
    EXPECT_EQ(out->name, "Build box");
}
