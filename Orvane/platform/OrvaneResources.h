#pragma once

#include <filesystem>

namespace orvane {

// The folder holding the application's style sheet, icons, images, fonts and web assets:
// <prefix>/share/orvane beside the running program's bin folder, else the build tree's copy.
const std::filesystem::path& resourcesDirectory();

// The resources folder for a program at `executable`, or `fallback` when none is installed beside it.
std::filesystem::path resourcesDirectoryFor(const std::filesystem::path& executable,
                                            const std::filesystem::path& fallback);

} // namespace orvane
