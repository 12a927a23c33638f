/*
 * Runs the recent tabs store against files in a temporary folder and covers three paths: ordinary
 * changes, a file that cannot be decoded and a list still in the configuration file. What was
 * stored is checked through a second store over the same file or through the raw text, since the
 * lists returned by the first store could differ from the disk.
 */
#include "browser/WebBrowserTabStore.h"

#include "browser/WebBrowserProfile.h"
#include "foundation/OrvaneConfigFile.h"
#include "platform/OrvaneUserDefaults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

struct RecentTabsTest : ::testing::Test {
    // A random name gives each test its own folder, so tests running side by side do not share a
    // file.
    fs::path dir = fs::temp_directory_path() / ("orvane-recent-tabs-" + UUID::random().uuidString());
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path file() const { return dir / "recent-tabs.json"; }
    // The fixed time lets dates be compared exactly. Colour, icon and profile stay empty unless a
    // test sets them.
    static WebTabInfo record(const std::string& name, std::time_t at = 1'700'000'000) {
        return WebTabInfo{UUID::random(), name, "http://127.0.0.1:9/" + name, at};
    }
    static std::vector<std::string> names(const std::vector<WebTabInfo>& list) {
        std::vector<std::string> out;
        for (auto& r : list) out.push_back(r.name);
        return out;
    }
    std::string contents() const {
        std::stringstream s;
        s << std::ifstream(file()).rdbuf();
        return s.str();
    }
};

} // namespace

TEST_F(RecentTabsTest, TheListOnDiskIsNewestFirstOfTenAndSurvivesANewStore) {
    WebBrowserTabStore store(file(), nullptr);
    std::vector<WebTabInfo> added;
    // Eleven tabs for ten places: t0 falls off, leaving t10 down to t1.
    for (int i = 0; i < 11; ++i) added.push_back(record("t" + std::to_string(i)));
    added[3].colorHex = "#112233";
    // Zero and 255 are included because they would not survive being stored as plain text.
    added[3].faviconData = std::vector<std::uint8_t>{0, 255, 7};
    added[3].profileID = UUID::random();
    for (auto& r : added) store.add(r);

    // Re-adding moves to the front without a second entry; an update keeps the place.
    store.add(added[5]);
    auto renamed = added[3];
    renamed.name = "renamed";
    store.update(renamed);
    auto fresh = record("fresh");
    // This id is not listed, so update adds it in front. The list was full with t5 first and t1
    // last, so t1 drops out.
    store.update(fresh);
    // Private tabs are never kept, by either path.
    auto secret = record("secret");
    secret.profileID = WebBrowserProfile::privateProfileID();
    store.add(secret);
    store.update(secret);

    WebBrowserTabStore reread(file(), nullptr);
    auto list = reread.storedTabs();
    EXPECT_EQ(names(list), (std::vector<std::string>{"fresh", "t5", "t10", "t9", "t8", "t7", "t6", "t4", "renamed",
                                                     "t2"}));
    // Looked up by id, since the name has changed.
    auto kept = std::ranges::find_if(list, [&](auto& r) { return r.id == added[3].id; });
    ASSERT_NE(kept, list.end());
    EXPECT_EQ(kept->colorHex, "#112233");
    EXPECT_EQ(kept->faviconData, added[3].faviconData);
    EXPECT_EQ(kept->profileID, added[3].profileID);
    EXPECT_EQ(kept->lastOpenedAt, added[3].lastOpenedAt);
    EXPECT_EQ(kept->lastURL, "http://127.0.0.1:9/t3");

    // Dates are seconds since 2001; absent fields are left out.
    auto j = JSONValue::parse(contents());
    // Index 1 is t5, which was given no colour, icon or profile.
    EXPECT_DOUBLE_EQ(j[1]["lastOpenedAt"].get<double>(), 1'700'000'000.0 - 978'307'200.0);
    EXPECT_FALSE(j[1].contains("colorHex"));

    reread.remove(added[5].id);
    // Ten entries less t5, as a new store reads them.
    EXPECT_EQ(WebBrowserTabStore(file(), nullptr).storedTabs().size(), 9u);
}

TEST_F(RecentTabsTest, AnUnreadableFileIsKeptAsideAndNotWrittenOver) {
    // One record lacks its date: the whole list cannot be read.
    std::string broken = R"([{"id":")" + UUID::random().uuidString() + R"(","name":"Docs"}])";
    std::ofstream(file()) << broken;
    WebBrowserTabStore store(file(), nullptr);
    // This read fails, which is what puts the store in its read-only state.
    EXPECT_TRUE(store.storedTabs().empty());
    EXPECT_TRUE(store.isReadOnlyAfterFailedLoad());
    // add reads the broken file again and starts from an empty list, so it returns just the new
    // record, while save leaves the disk alone.
    auto list = store.add(record("new"));
    EXPECT_EQ(names(list), std::vector<std::string>{"new"}) << "the session still shows what was opened";
    EXPECT_EQ(contents(), broken);
    EXPECT_TRUE(fs::exists(dir / "recent-tabs.unreadable.json"));
}

TEST_F(RecentTabsTest, AListOfAnOlderVersionMovesOutOfTheConfigurationFile) {
    OrvaneUserDefaults defaults{dir / "defaults.json"};
    OrvaneConfigFile config(dir / "config.json", defaults);
    auto old = record("old");
    // The older list uses the same record format, so encode can build it.
    config.set(JSONValue::array({WebBrowserTabStore::encode(old)}), WebBrowserTabStore::legacyKey);
    WebBrowserTabStore store(file(), &config);
    EXPECT_EQ(names(store.storedTabs()), std::vector<std::string>{"old"});
    EXPECT_FALSE(config.array(WebBrowserTabStore::legacyKey));
    // A store without a configuration can read just the file, so this proves the list was written
    // there.
    EXPECT_EQ(names(WebBrowserTabStore(file(), nullptr).storedTabs()), std::vector<std::string>{"old"});
}
