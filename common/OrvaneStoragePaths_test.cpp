/*
 * Checks the profile rules and the names built from a suffix. Both tests change the process
 * environment, which the code under test reads afresh on each call.
 */
#include "OrvaneStoragePaths.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace orvane;

TEST(OrvaneStoragePaths, ProfileFromEnvironmentTrimsAndRejectsUnsafeNames) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"   ", std::nullopt},   {" \twork\t ", "work"}, {"a/b", std::nullopt},
        {"..", std::nullopt},    {"x..y", std::nullopt}, {"dev", "dev"},
    };
    // The blank case shows that trimming to nothing counts as unset, and "x..y" that dots inside a
    // name are refused.
    for (const auto& [value, expected] : cases) {
        ::setenv("ORVANE_PROFILE", value, 1);
        EXPECT_EQ(OrvaneStoragePaths::profileFromEnvironment(), expected) << value;
    }
    ::unsetenv("ORVANE_PROFILE");
    EXPECT_EQ(OrvaneStoragePaths::profileFromEnvironment(), std::nullopt);
}

TEST(OrvaneStoragePaths, SuffixAppearsInFolderAndSocketName) {
    ::setenv("HOME", "/home/tester", 1);
    // A fixed HOME makes the expected paths independent of the user running the test.
    EXPECT_EQ(OrvaneStoragePaths::socketPath("dev"), "/home/tester/.orvane-dev/orvane-dev.sock");
    EXPECT_EQ(OrvaneStoragePaths::socketPath(std::nullopt), "/home/tester/.orvane/orvane.sock");
    EXPECT_EQ(OrvaneStoragePaths::instanceID(std::nullopt), "orvane-prod");
    EXPECT_EQ(OrvaneStoragePaths::instanceID("dev"), "orvane-dev");
    EXPECT_EQ(OrvaneStoragePaths::tokenFilePath("dev"), "/home/tester/.orvane-dev/auth-token");
}
