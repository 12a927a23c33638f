#pragma once

#include <filesystem>
#include <string>

namespace orvane {

// The storage root and the notes and web-browser choices the shell's models read, in one place
// so those models stay free of the settings objects' headers.
namespace ShellSettings {
std::filesystem::path storageRoot();
bool notesEnabled();
// "Google", "Bing" or "DuckDuckGo".
std::string searchEngineName();
// A search address for the query with the chosen engine.
std::string searchURL(const std::string& query);
} // namespace ShellSettings

} // namespace orvane
