#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

// Which application the desktop would open a file with. Identifiers are desktop-file ids.
namespace LaunchServicesQuery {
// The identifier this application is installed under.
inline constexpr const char* kOrvaneDesktopID = "dev.orvane.Orvane.desktop";

std::optional<std::string> defaultAppBundleID(const std::filesystem::path& file);
bool isOrvaneDefaultApp(const std::filesystem::path& file);
} // namespace LaunchServicesQuery

} // namespace orvane
