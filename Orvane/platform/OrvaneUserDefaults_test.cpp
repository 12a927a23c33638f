/*
 * Checks that saved values come back through a second instance on the same file, which has to read
 * them from disk.
 */
#include "platform/OrvaneUserDefaults.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(OrvaneUserDefaults, PersistsAcrossInstances) {
    // The process id keeps parallel runs apart; the removal below clears leftovers of an earlier
    // process with the same id.
    auto file = std::filesystem::temp_directory_path() / ("orvane-defaults-" + std::to_string(::getpid())) /
                "defaults.json";
    std::filesystem::remove_all(file.parent_path());
    {
        OrvaneUserDefaults d(file);
        EXPECT_FALSE(d.boolValue("orvane.config.migratedToFile"));
        d.set("orvane.config.migratedToFile", true);
        d.set("orvane.ai.language", "en");
        d.set("gone", 1);
        d.remove("gone");
    }
    OrvaneUserDefaults again(file);
    EXPECT_TRUE(again.boolValue("orvane.config.migratedToFile"));
    EXPECT_EQ(again.object("orvane.ai.language"), JSONValue("en"));
    // Three keys were set and one removed, so two remain.
    EXPECT_EQ(again.dictionaryRepresentation().size(), 2u);
}

TEST(OrvaneUserDefaults, InvalidUTF8DoesNotStopLaterSaves) {
    auto file = std::filesystem::temp_directory_path() /
                ("orvane-defaults-utf8-" + std::to_string(::getpid())) / "defaults.json";
    std::filesystem::remove_all(file.parent_path());
    {
        OrvaneUserDefaults d(file);
        // The bytes ff and fe never occur in valid UTF-8, so this value exercises the replacing
        // dump, and the flag set next must still reach the disk.
        d.set("orvane.webBrowser.homepageURL", std::string("http://x/\xff\xfe"));
        d.set("orvane.config.migratedToFile", true);
    }
    OrvaneUserDefaults again(file);
    EXPECT_TRUE(again.boolValue("orvane.config.migratedToFile"));
}
