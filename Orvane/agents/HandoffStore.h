#pragma once

// Results that agents report through the socket, kept as Markdown files in the tab's
// ".orvane/handoff" folder so another pane can read them by path; old ones are swept away.
#include "OrvaneUUID.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvane::HandoffStore {

using Time = std::filesystem::file_time_type;

std::filesystem::path folder(const std::filesystem::path& stateRoot);
// "<yyyyMMdd-HHmmss local>-<first 8 of the pane id, lower case>-<sequence>.md"
std::string filename(const UUID& paneID, long sequence, std::chrono::system_clock::time_point now);
// Too old first (newest first), then the surplus beyond the count (newest first).
std::vector<std::filesystem::path> toDelete(std::vector<std::pair<std::filesystem::path, Time>> files, Time now,
                                            double maxAgeSeconds, std::size_t maxFiles);
void sweep(const std::filesystem::path& stateRoot, Time now);

} // namespace orvane::HandoffStore
