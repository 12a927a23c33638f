#pragma once

#include "OrvaneUUID.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace orvane {

// The scrollback of frozen panes, kept in the storage root's "frozen" folder until the pane's
// new shell prints it back.
namespace FrozenScrollback {
using Clock = std::chrono::system_clock;

std::filesystem::path folder(); // <storage root>/frozen
std::optional<std::string> write(const std::string& text, const UUID& tabID, const UUID& sessionID);
void removeAll(const UUID& tabID);
void sweep(const std::set<UUID>& keeping, Clock::time_point modifiedBefore);
std::string rule(Clock::time_point frozenAt);
std::string wrapLaunchCommand(const std::string& command, const std::filesystem::path& file,
                              Clock::time_point frozenAt);
std::string localReplayCommand(const std::filesystem::path& file, Clock::time_point frozenAt,
                               const std::optional<std::string>& then);
std::string quote(const std::string& text);

// For tests: the root that "frozen" lives in; empty means the storage root.
void setRootForTesting(std::filesystem::path root);
} // namespace FrozenScrollback

} // namespace orvane
