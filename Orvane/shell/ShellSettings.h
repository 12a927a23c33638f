#pragma once

#include "shell/OrvaneKeyCombo.h"

#include <filesystem>
#include <string>

namespace orvane {

enum class AppearanceMode { system, light, dark };

// The settings and paths the shell reads, in one place, so that the views and sequences
// name them once.
namespace ShellSettings {
std::filesystem::path storageRoot();
bool notesEnabled();
bool confirmBeforeQuit();
void setConfirmBeforeQuit(bool value);
bool confirmBeforeClosingWindow();
void setConfirmBeforeClosingWindow(bool value);
AppearanceMode appearanceMode();
bool globalHotKeyEnabled();
OrvaneKeyCombo globalHotKeyCombo();
// "Google", "Bing" or "DuckDuckGo".
std::string searchEngineName();
// A search address for the query with the chosen engine.
std::string searchURL(const std::string& query);
} // namespace ShellSettings

} // namespace orvane
