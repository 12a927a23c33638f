#pragma once

#include <filesystem>

namespace orvane {

// The folder holding the application's style sheet, icons, images, fonts and web assets.
const std::filesystem::path& resourcesDirectory();

} // namespace orvane
