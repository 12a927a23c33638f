/*
 * Runs the manager against a temporary packs folder: refused manifests first, then an install, a
 * replacement and a removal. The steps build on each other, since the replacement and the removal
 * need the "mocha" pack installed before them.
 */
#include "editor/FileIconPackManager.h"

#include "foundation/FoundationTestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::TempFolder;

namespace {

// Builds a source folder with a nested file, so that an install has to copy recursively to pass.
void makePack(const std::filesystem::path& folder, const std::string& manifest) {
    std::filesystem::create_directories(folder / "icons");
    std::ofstream(folder / "manifest.json") << manifest;
    std::ofstream(folder / "icons" / "file.svg") << "<svg/>";
}

TEST(FileIconPackManager, InstallsReplacesAndRemoves) {
    TempFolder dir;
    FileIconPackManager m(dir / "packs");
    EXPECT_TRUE(m.installedPacks().empty());

    makePack(dir / "bad", "{\"name\": \"No id\"}");
    auto bad = m.install(dir / "bad");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "The icon pack has an invalid or missing manifest.json");
    // With ".." as identifier the target would be the parent of the packs folder; readManifest()
    // refuses it before anything is touched.
    makePack(dir / "escape", R"({"id": "..", "name": "Out"})");
    EXPECT_FALSE(m.install(dir / "escape"));

    makePack(dir / "v1", R"({"id": "mocha", "name": "Mocha", "recommendedAppearance": "dark"})");
    auto installed = m.install(dir / "v1");
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->manifest.recommendedAppearance, "dark");
    EXPECT_TRUE(std::filesystem::exists(dir / "packs" / "mocha" / "icons" / "file.svg"));
    // The same identifier again replaces the old copy.
    makePack(dir / "v2", R"({"id": "mocha", "name": "Mocha 2"})");
    ASSERT_TRUE(m.install(dir / "v2"));
    ASSERT_EQ(m.installedPacks().size(), 1u);
    EXPECT_EQ(m.installedPacks()[0].manifest.name, "Mocha 2");

    std::string removed;
    m.didRemove = [&](const std::string& id) { removed = id; };
    // Removing an absent pack counts as success but does not call didRemove, which is why the
    // string stays empty.
    EXPECT_TRUE(m.remove("unknown"));
    EXPECT_TRUE(removed.empty());
    EXPECT_TRUE(m.remove("mocha"));
    EXPECT_EQ(removed, "mocha");
    EXPECT_TRUE(m.installedPacks().empty());
}

} // namespace
