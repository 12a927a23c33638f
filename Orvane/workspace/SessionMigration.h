#pragma once

#include <filesystem>

namespace orvane {

class WindowSessionStore;
class WindowsRegistry;

// Moves an older single-file "session.json" into the session of one new window, once.
namespace SessionMigration {
void runIfNeeded();
void runIfNeeded(const std::filesystem::path& storageRoot, WindowSessionStore& store,
                 WindowsRegistry& registry);
} // namespace SessionMigration

} // namespace orvane
