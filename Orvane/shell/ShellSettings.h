#pragma once

#include <filesystem>
#include <string>

namespace orvane {

// The few values the shell reads that the settings model does not hold: the storage root and
// settings owned by the notes and web-browser settings objects, read from the configuration
// file until those objects exist. Everything else comes from AppSettings.
namespace ShellSettings {
std::filesystem::path storageRoot();
bool notesEnabled();
// "Google", "Bing" or "DuckDuckGo".
std::string searchEngineName();
// A search address for the query with the chosen engine.
std::string searchURL(const std::string& query);
} // namespace ShellSettings

} // namespace orvane
