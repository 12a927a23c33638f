#include "platform/OrvaneResources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace orvane;

// Which folder a program at a given place finds: the installed one beside its bin folder when
// that holds the style sheet, the fallback otherwise.
TEST(OrvaneResources, FindsTheFolderBesideTheProgramOrFallsBack) {
    fs::path root = fs::temp_directory_path() / ("orvane-resources-" + std::to_string(::getpid()));
    fs::create_directories(root / "full/bin");
    fs::create_directories(root / "full/share/orvane");
    std::ofstream(root / "full/share/orvane/orvane.css") << "window {}";
    fs::create_directories(root / "bare/bin");
    fs::create_directories(root / "bare/share/orvane/icons"); // no style sheet: not a resources folder
    fs::path fallback = "/build/share/orvane";

    struct Case {
        fs::path executable;
        fs::path expected;
    } cases[] = {
        {root / "full/bin/orvane-app", root / "full/share/orvane"},
        {root / "bare/bin/orvane-app", fallback},
        {root / "missing/bin/orvane-app", fallback},
        {"", fallback},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resourcesDirectoryFor(c.executable, fallback), c.expected) << c.executable;
    fs::remove_all(root);
}

// A test program lives outside bin/, so it gets the build tree's folder, which carries the style sheet.
TEST(OrvaneResources, TheBuildTreeFolderHoldsTheResources) {
    EXPECT_TRUE(fs::is_regular_file(resourcesDirectory() / "orvane.css"));
    EXPECT_TRUE(fs::is_regular_file(resourcesDirectory() / "acknowledgements.json"));
    EXPECT_TRUE(fs::is_directory(resourcesDirectory() / "fonts"));
}
