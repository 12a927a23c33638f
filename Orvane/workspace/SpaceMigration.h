#pragma once

// Turns saved windows that each kept their own tabs into spaces of one window, once per
// storage root: every window becomes a space, a project's tabs gather in one space, duplicate
// project and task tabs go, and every project gets a space. "spaces.migrated" marks it done;
// "windows.pre-spaces" keeps the windows folder as it was.
#include "workspace/WindowSessionStore.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class OrvaneProjectStore;
class OrvaneSpaceStore;
class WindowsRegistry;

namespace SpaceMigrationPlan {

struct Placement {
    SavedTabState tab;
    std::size_t spaceIndex = 0, window = 0, position = 0;
};
struct Result {
    std::vector<Placement> placements; // by space, stable
    std::map<UUID, std::size_t> projectHomes;
    std::size_t duplicatesDropped = 0, tasksMoved = 0;
};
Result plan(const std::vector<std::vector<SavedTabState>>& windows);

// A window's space name: its first project tab's project, else its first tab with a web name
// or folder (24 characters), else "Space N".
std::string spaceName(const WindowSessionSnapshot& snapshot, std::size_t index,
                      const std::function<std::optional<std::string>(const UUID&)>& projectName);

} // namespace SpaceMigrationPlan

namespace SpaceMigration {
bool isDisabled();
void runIfNeeded();
void runIfNeeded(const std::filesystem::path& storageRoot, WindowSessionStore& sessions, WindowsRegistry& registry,
                 OrvaneSpaceStore& spaces, OrvaneProjectStore& projects);
} // namespace SpaceMigration

} // namespace orvane
