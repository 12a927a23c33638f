/*
 * Exercises bookmark records, the editor's checks and the store against real files in a scratch
 * folder. The store tests build the chain the application uses, from defaults to configuration
 * file to store, and change it through put and remove. What they then check is a second store
 * reading the same file, the saved credentials, or the welcome tab's list of recent hosts.
 */
#include "foundation/OrvaneConfigFile.h"
#include "platform/OrvaneUserDefaults.h"
#include "ssh/SSHBookmarkStore.h"
#include "ssh/SSHCredentials.h"
#include "ssh/SSHTabHooks.h"
#include "shell/RecentStores.h"
#include "shell/WelcomeTabModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {
// A folder unique to the process and the instance, deleted with its contents. Tests declare it
// first so that it is destroyed last, after the objects whose files lie in it.
struct Folder {
    fs::path path = fs::temp_directory_path() / ("orvane-bm-" + std::to_string(::getpid()) + "-" +
                                                 UUID::random().uuidString().substr(0, 8));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
};
} // namespace

TEST(SSHBookmark, RecordsReadOnlyWhenEveryFieldFits) {
    // The null noAuth and the unknown "extra" are there to be tolerated: both must read without
    // failing the record and be gone when it is written again.
    auto good = JSONValue::parse(R"({"id":"0d7c2a1e-1111-4222-8333-944455556666","name":"Build","host":"buildhost",
        "user":"dev","port":2222,"authMethod":"key","identityFile":"~/.ssh/id","noAuth":null,"extra":1})");
    auto b = SSHBookmark::fromJSON(good);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->port, 2222);
    EXPECT_EQ(b->noAuth, std::nullopt);
    auto back = b->toJSON();
    // The id is read in lower case and written in upper case, so the text changes although the
    // bookmark stays equal.
    EXPECT_EQ(back["id"], "0D7C2A1E-1111-4222-8333-944455556666");
    EXPECT_FALSE(back.contains("noAuth"));
    EXPECT_FALSE(back.contains("extra"));
    EXPECT_EQ(SSHBookmark::fromJSON(back), b);

    // Each patch spoils one member of a record that otherwise reads, so a failure points at that
    // member.
    for (auto change : {R"({"authMethod":"Key"})", R"({"authMethod":null})", R"({"port":"2222"})",
                        R"({"port":22.5})", R"({"noAuth":1})", R"({"id":"nope"})", R"({"host":"-oProxyCommand=x"})",
                        R"({"user":"-lroot"})", R"({"name":null})"}) {
        auto bad = good;
        // A merge patch deletes a member whose new value is null, so the null cases for authMethod
        // and name test a missing member.
        bad.merge_patch(JSONValue::parse(change));
        EXPECT_FALSE(SSHBookmark::fromJSON(bad)) << change;
    }
}

TEST(SSHBookmark, EditorRefusesWhatCannotBeSaved) {
    SSHBookmark b;
    b.name = "x";
    b.host = "h";
    EXPECT_EQ(b.validationError(), std::nullopt);
    struct Case {
        std::string host;
        std::optional<std::string> user;
        std::optional<std::int64_t> port;
    };
    // Each case breaks one rule; 0 and 65536 lie just outside the range whose two ends are
    // accepted below.
    for (auto c : std::vector<Case>{{"", {}, {}}, {"-h", {}, {}}, {"h", "-u", {}}, {"h", {}, 0}, {"h", {}, 65536}}) {
        b.host = c.host;
        b.user = c.user;
        b.port = c.port;
        EXPECT_TRUE(b.validationError()) << c.host;
    }
    // A fresh bookmark, so that nothing from the last refused case carries over.
    b = SSHBookmark{};
    b.host = "h";
    for (std::int64_t p : {1, 65535}) {
        b.port = p;
        EXPECT_EQ(b.validationError(), std::nullopt);
    }
}

TEST(SSHBookmarkStore, OneBadRecordDropsOnlyItselfAndSurvivesTheNextSave) {
    Folder dir;
    OrvaneUserDefaults defaults(dir.path / "defaults.json");
    // One record that reads, one with an unknown method and one whose host begins with a dash: one
    // bookmark and two unreadable records.
    std::ofstream(dir.path / "config.json") << R"({"orvane.ssh.bookmarks":[
        {"id":"0D7C2A1E-1111-4222-8333-944455556666","name":"Good","host":"good","authMethod":"auto"},
        {"id":"1D7C2A1E-1111-4222-8333-944455556666","name":"Bad","host":"bad","authMethod":"sometimes"},
        {"id":"2D7C2A1E-1111-4222-8333-944455556666","name":"Sneaky","host":"-oProxyCommand=x","authMethod":"auto"}]})";
    {
        // This pair lives in its own scope, so the second pair below starts from the file and
        // shares no state with the first store.
        OrvaneConfigFile config(dir.path / "config.json", defaults);
        SSHBookmarkStore store(config);
        ASSERT_EQ(store.bookmarks().size(), 1u);
        EXPECT_EQ(store.bookmarks()[0].host, "good");
        EXPECT_EQ(store.unreadable().size(), 2u);
        EXPECT_TRUE(fs::exists(dir.path / "config.bookmarks.unreadable.json"));

        SSHBookmark added;
        added.name = "New";
        added.host = "newhost";
        added.port = 2200;
        store.put(added);
        // Index 0 is still "Good", because put appended the new bookmark behind it.
        EXPECT_TRUE(store.remove(store.bookmarks()[0].id));
        EXPECT_FALSE(store.remove(UUID::random()));
        config.synchronize();
    }
    OrvaneConfigFile again(dir.path / "config.json", defaults);
    SSHBookmarkStore reread(again);
    ASSERT_EQ(reread.bookmarks().size(), 1u);
    EXPECT_EQ(reread.bookmarks()[0].host, "newhost");
    EXPECT_EQ(reread.bookmarks()[0].port, 2200);
    // The records it could not read are still stored as they were.
    ASSERT_EQ(reread.unreadable().size(), 2u);
    // Index 0 is the record with the unknown method: unreadable records keep their order through
    // the save.
    EXPECT_EQ(reread.unreadable()[0]["authMethod"], "sometimes");
}

TEST(SSHBookmarkStore, DeletingABookmarkForgetsItsSecret) {
    Folder dir;
    // No session bus: the secret goes to the owner-only fallback under this HOME.
    setenv("HOME", dir.path.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    OrvaneUserDefaults defaults(dir.path / "defaults.json");
    OrvaneConfigFile config(dir.path / "config.json", defaults);
    SSHBookmarkStore store(config);
    SSHBookmark b;
    b.name = "Pw";
    b.host = "pw-host.invalid";
    b.user = "dev";
    store.put(b);
    ASSERT_TRUE(SSHCredentials::save("s3cret", b));
    EXPECT_EQ(SSHCredentials::load(b), "s3cret");
    EXPECT_EQ(SSHCredentials::account(b.user, b.host), "dev@pw-host.invalid");
    ASSERT_TRUE(store.remove(b.id));
    // The test's own b still has the user and host that name the account, so it can ask for the
    // secret after the store has dropped its bookmark.
    EXPECT_EQ(SSHCredentials::load(b), std::nullopt);
}

TEST(SSHBookmarkStore, WelcomeTabListsTheSavedHostsAndFollowsChanges) {
    Folder dir;
    OrvaneUserDefaults defaults(dir.path / "defaults.json");
    std::ofstream(dir.path / "config.json") << "{}";
    // "Saved" differs from the bookmark's host "saved" only in letter case, which must be enough
    // to hide the alias.
    std::ofstream(dir.path / "ssh_config") << "Host build\n  User ci\nHost Saved\n";
    OrvaneConfigFile config(dir.path / "config.json", defaults);
    SSHBookmarkStore store(config);
    // The constructor has already read the default path, so the hosts found there are replaced by
    // setting the path and then refreshing, in that order.
    store.setSSHConfigPath(dir.path / "ssh_config");
    store.refreshSSHConfig();
    // Connected before the put, so the bookmark can appear below only if the list follows changes.
    SSHTabHooks::feedRecentHosts(store);
    SSHBookmark saved;
    saved.name = "Saved box";
    saved.host = "saved";
    saved.user = "dev";
    store.put(saved);

    WelcomeTabModel model;
    std::vector<std::pair<std::string, std::string>> shown;
    for (auto& item : model.allRecents())
        if (item.kind == RecentKind::ssh) shown.emplace_back(item.name, item.path);
    // The bookmark covers the alias "Saved"; the other alias is offered as it stands.
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"Saved box", "dev@saved"}, {"build", "ci@build"}}));
    // With the bookmark gone nothing covers "Saved" any longer, so both aliases are listed: two
    // items.
    store.remove(saved.id);
    EXPECT_EQ(RecentStores::sshHosts().items().size(), 2u);
    // The recent hosts are reached through a static accessor rather than owned by this test, so
    // they are emptied before it ends.
    RecentStores::sshHosts().save({});
}
