/*
 * Checks the path from typed text, saved bookmarks and ssh configuration entries to a connection
 * target and its settings. The model tests drive the panel's state as a user would, so the steps
 * within a test build on each other. Further tests cover configuration parsing, the merging of
 * configuration hosts with bookmarks, the bookmark form and the quoting in the askpass helper
 * script. The store test works with real files in a temporary folder.
 */
#include "foundation/OrvaneConfigFile.h"
#include "platform/OrvaneUserDefaults.h"
#include "ssh/SSHAskpass.h"
#include "ssh/SSHBookmarkForm.h"
#include "ssh/SSHConfigParser.h"
#include "ssh/SSHConnectModel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {
using Entry = SSHBookmarkStore::HostEntry;

SSHBookmark mark(const std::string& name, const std::string& host, std::optional<std::string> user = {},
                 std::optional<std::int64_t> port = {}) {
    SSHBookmark b;
    b.name = name;
    b.host = host;
    b.user = user;
    b.port = port;
    return b;
}

// The name also serves as the id, so pass it in lower case to match what the parser produces.
SSHConfigParser::SSHHost alias(const std::string& name, std::optional<std::string> user = {}) {
    return {name, name, {}, user, {}};
}
} // namespace

// The cases pin down where the text is split: at the first "@", and at the last ":" only if a
// whole number follows. An overlong number does not fit, so its colon stays in the host, while
// "@web1" gives a user that is present but empty.
TEST(SSHConnectModel, ParsesTypedTargets) {
    using P = SSHConnectModel::Parsed;
    struct Case {
        std::string text;
        P want;
    } cases[] = {
        {"web1", {"web1", {}, {}}},
        {"ops@web1:2200", {"web1", "ops", 2200}},
        {"web1:", {"web1:", {}, {}}},
        {"web1:ssh", {"web1:ssh", {}, {}}},
        {"a@b@c", {"b@c", "a", {}}},
        {"@web1", {"web1", "", {}}},
        {"[::1]:22", {"[::1]", {}, 22}},
        {"web1:+22", {"web1", {}, 22}},
        {"web1:99999999999999999999", {"web1:99999999999999999999", {}, {}}},
    };
    for (auto& c : cases)
        EXPECT_EQ(SSHConnectModel::parseConnectionString(c.text), c.want) << c.text;
}

TEST(SSHConnectModel, ListsRecentHostsUnderTheirKindAndFiltersAll) {
    std::vector<Entry> hosts;
    for (int i = 0; i < 10; ++i)
        hosts.push_back({mark("mark" + std::to_string(i), "h" + std::to_string(i))});
    hosts.push_back({alias("gateway", "ops")});
    SSHConnectModel m(hosts);
    // Eleven hosts are known, but without text the list stops at kRecentLimit.
    EXPECT_EQ(m.filteredHosts().size(), 8u);
    EXPECT_FALSE(m.canConnect());
    // Filtering is on the untrimmed, lower-cased text over the whole list.
    m.setText("OPS");
    // The match comes from the user "ops" of the gateway entry, not from a name or host.
    ASSERT_EQ(m.filteredHosts().size(), 1u);
    EXPECT_EQ(m.filteredHosts()[0].id(), "config:gateway");
    m.setText("  gate");
    // The leading blanks belong to the query, so no row matches, yet the trimmed text is still
    // enough to connect.
    EXPECT_TRUE(m.filteredHosts().empty());
    EXPECT_TRUE(m.canConnect());
    m.setText("mark");
    // The limit of eight applies only to empty text.
    EXPECT_EQ(m.filteredHosts().size(), 10u);
}

TEST(SSHConnectModel, ReturnConnectsTheTypedTextOrTheSelectedRow) {
    auto saved = mark("Build", "build.example", "dev", 2222);
    SSHConnectModel m({{saved}, {alias("gateway", "ops")}});

    // Matches shown but none selected: the text itself, with the save choice.
    m.setText("  root@build:2201 ");
    m.saveAsBookmark = true;
    // The host stays "build" as typed and is not replaced by the saved "build.example".
    EXPECT_EQ(m.submit(), (SSHConnectTarget{"build", "root", 2201, true}));

    // Arrow keys: down from nothing selects the first row, stops at the last, up returns to none.
    m.setText("");
    EXPECT_FALSE(m.moveUp());
    EXPECT_TRUE(m.moveDown());
    EXPECT_TRUE(m.moveDown());
    // The third press finds the index already at the last row, 1, and still reports the key as
    // used.
    EXPECT_TRUE(m.moveDown());
    EXPECT_EQ(m.selectedIndex(), 1);
    // A configuration host goes on by its alias alone, never saved.
    EXPECT_EQ(m.submit(), (SSHConnectTarget{"gateway", std::nullopt, std::nullopt, false}));
    EXPECT_EQ(m.text(), "gateway");

    // The previous submit left "gateway" in the text; clearing it lists both hosts again, so that
    // row 0 is the saved bookmark.
    m.setText("");
    m.select(0);
    // The save flag is still set on the model, but a selected row overrides it.
    EXPECT_EQ(m.submit(), (SSHConnectTarget{"build.example", "dev", 2222, false}));

    m.setText("zzz");
    EXPECT_FALSE(m.moveDown());
    // In turn: a host that starts with "-", a user that does, blank text and an empty host.
    for (auto bad : {"-oProxyCommand=x", "-l@host", "   ", "@"}) {
        m.setText(bad);
        EXPECT_FALSE(m.submit()) << bad;
    }
    // A saved bookmark goes through the same check as typed text, so selecting the row does not
    // get its host accepted.
    SSHConnectModel refused({{mark("Sneaky", "-oProxyCommand=x")}});
    refused.select(0);
    EXPECT_FALSE(refused.submit());
}

TEST(SSHConnectModel, TargetTakesTheSettingsOfTheBookmarkItMeans) {
    auto a = mark("A", "box", "dev", 2222);
    a.identityFile = "/keys/a";
    auto b = mark("B", "other");
    b.jumpHost = "hop";
    // User, host and port all agree with the first bookmark, so it is found by its key.
    auto info = connectionInfoFor({"box", "dev", 2222, false}, {a, b});
    EXPECT_EQ(info.bookmarkID, a.id);
    EXPECT_EQ(info.identityFile, "/keys/a");
    EXPECT_FALSE(info.controlSocketPath.empty());
    // Only bookmark of that host: its user and port fill what was not typed.
    auto byHost = connectionInfoFor({"other", std::nullopt, std::nullopt, false}, {a, b});
    EXPECT_EQ(byHost.jumpHost, "hop");
    // Another user on the only bookmark's host keeps what was typed.
    auto typed = connectionInfoFor({"box", "root", 22, false}, {a, b});
    EXPECT_EQ(typed.user, "root");
    EXPECT_EQ(typed.port, 22);
    EXPECT_EQ(typed.identityFile, "/keys/a");
    // A second bookmark for "box" makes the host ambiguous, and neither has the user root with
    // port 22, so no bookmark is applied.
    EXPECT_FALSE(connectionInfoFor({"box", "root", 22, false}, {a, b, mark("A2", "box")}).bookmarkID);
}

TEST(SSHConfigParser, ReadsConcreteAliasesWithTheirFirstValues) {
    auto hosts = SSHConfigParser::parse(R"(User nobody
Host web1 Web1 *.corp !bad -oProxyCommand=x
  HostName web1.example.com
  User=ops
  Port 2200
  User ignored
Host "db" gateway
  hostname 10.0.0.5 # the database
Match host foo
  User matched
Host web1
  Port 1
)");
    // Web1 repeats web1 in another letter case, and the pattern, the negated name and the name
    // with a leading "-" are skipped, which leaves web1, db and gateway.
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(hosts[0].name, "web1");
    EXPECT_EQ(hosts[0].hostName, "web1.example.com");
    EXPECT_EQ(hosts[0].user, "ops");
    // The last block's "Port 1" changes nothing, because web1 is already known when that block
    // begins.
    EXPECT_EQ(hosts[0].port, "2200");
    EXPECT_EQ(hosts[1].name, "db");
    EXPECT_EQ(hosts[1].hostName, "10.0.0.5");
    EXPECT_EQ(hosts[2].name, "gateway");
    // Neither the user before the first Host line nor the one in the Match block reaches gateway.
    EXPECT_FALSE(hosts[2].user);

    auto b = SSHBookmark::fromSSHConfig(hosts[0]);
    // The bookmark's host is the alias, not the HostName value.
    EXPECT_EQ(b.host, "web1");
    EXPECT_EQ(b.port, 2200);
    // The port text must be a whole number from start to end: a sign is accepted, a blank or
    // trailing letter is not. The last value is one more than a signed 64-bit integer can hold.
    for (auto [text, want] : std::initializer_list<std::pair<const char*, std::optional<std::int64_t>>>{
             {"", {}}, {" 22", {}}, {"22a", {}}, {"+22", 22}, {"-5", -5}, {"9223372036854775808", {}}}) {
        auto h = hosts[0];
        h.port = text;
        EXPECT_EQ(SSHBookmark::fromSSHConfig(h).port, want) << text;
    }
}

TEST(SSHBookmarkStore, ConfigHostsCoveredByABookmarkLeaveThePickers) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    auto dir = fs::temp_directory_path() / ("orvane-cfg-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "ssh_config") << "Host Web1\n  HostName web1.example\nHost db\nHost other\n";
    {
        // The inner block destroys the store, the config and the defaults before their folder is
        // removed.
        OrvaneUserDefaults defaults(dir / "defaults.json");
        OrvaneConfigFile config(dir / "config.json", defaults);
        SSHBookmarkStore store(config);
        store.setSSHConfigPath(dir / "ssh_config");
        store.refreshSSHConfig();
        ASSERT_EQ(store.sshConfigHosts().size(), 3u);
        store.put(mark("Web", "WEB1"));
        store.put(mark("By name", "web1.example"));
        int told = 0;
        int token = store.addObserver([&] { ++told; });
        // Entries keep the file's order, so index 1 is db.
        store.promoteToBookmark(store.sshConfigHosts()[1]);
        store.removeObserver(token);
        store.refreshSSHConfig();
        // Only the promotion is counted, since the observer is gone before the second refresh.
        EXPECT_EQ(told, 1);
        std::vector<std::string> ids;
        for (auto& e : store.allHosts())
            ids.push_back(e.isBookmark() ? e.name() : e.id());
        // Web1 no longer appears beside the two bookmarks, db is now listed as a bookmark, and
        // only "other" is still a configuration entry.
        EXPECT_EQ(ids, (std::vector<std::string>{"Web", "By name", "db", "config:other"}));
    }
    fs::remove_all(dir);
}

TEST(SSHBookmarkForm, ChecksAndBuildsTheBookmark) {
    SSHBookmarkForm f;
    f.host = " \t";
    EXPECT_FALSE(f.isValid());
    f.host = "  box ";
    EXPECT_TRUE(f.isValid());
    // The blank in front does not hide the leading "-" from the check.
    f.user = " -lroot";
    EXPECT_FALSE(f.isValid());
    f.user = "  dev";
    EXPECT_TRUE(f.isValid());
    // An empty port is valid and means none was given; otherwise it must be a whole number from 1
    // to 65535 with nothing after it.
    for (auto [port, ok] : std::initializer_list<std::pair<const char*, bool>>{
             {"22", true}, {"+22", true}, {"", true}, {"0", false}, {"65536", false}, {"22 ", false}, {"abc", false}}) {
        f.port = port;
        EXPECT_EQ(f.isValid(), ok) << port;
    }
    f.port = "+22";
    f.authMethod = SSHBookmark::AuthMethod::Key;
    f.passphrase = "pp";
    f.password = "pw";
    // Both secrets are filled in, and the key method picks the passphrase.
    EXPECT_EQ(f.secret(), "pp");
    auto id = UUID::random();
    auto b = f.forSave(id);
    EXPECT_EQ(b.id, id);
    // No name was entered, so the host without its blanks takes its place.
    EXPECT_EQ(b.name, "box");
    EXPECT_EQ(b.host, "box");
    EXPECT_EQ(b.user, "  dev");
    EXPECT_EQ(b.port, 22);
    EXPECT_EQ(b.colorHex, "#3584E4");
    EXPECT_FALSE(b.noAuth);
    EXPECT_EQ(f.forTest().name, "test");
    f.noAuth = true;
    // Turning authentication off resets the method to Auto, although the form still has Key
    // selected.
    EXPECT_EQ(f.forSave(id).authMethod, SSHBookmark::AuthMethod::Auto);
    EXPECT_EQ(f.forSave(id).noAuth, true);
    // Reading a key bookmark back puts its secret into the passphrase.
    auto back = SSHBookmarkForm::from(b, std::string("secret"));
    EXPECT_EQ(back.passphrase, "secret");
    EXPECT_TRUE(back.password.empty());
    // The port returns as the plain number, without the "+" that was typed.
    EXPECT_EQ(back.port, "22");
}

TEST(SSHAskpass, HelperScriptQuotesTheToolPath) {
    auto script = SSHAskpass::helperScript("/opt/my tools/it's/orvane-cli");
    // A single quote cannot stand inside single quotes in a shell, so the script closes them, adds
    // the quote in double quotes and opens them again.
    EXPECT_NE(script.find("exec '/opt/my tools/it'\"'\"'s/orvane-cli' ssh-askpass \"$@\""), std::string::npos);
}
