#pragma once

// Images pasted into a terminal become files the program there can read: written to a folder
// only this user can enter, and removed when the tab they were pasted into goes.
#include "OrvaneUUID.h"

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::PastedImages {

// The per-user folder (mode 0700), made when missing; none when it cannot be made ours.
std::optional<std::filesystem::path> folder();
// Writes a PNG for the tab; its path, or none when it could not be written.
std::optional<std::filesystem::path> save(const std::string& png, const UUID& tabID);
// Removes the files pasted into the tab.
void removeForTab(const UUID& tabID);

} // namespace orvane::PastedImages
