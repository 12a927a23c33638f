#pragma once

// A second launch under the same storage root asks the running instance for a new window
// and quits instead of starting a second copy.
#include <chrono>
#include <filesystem>

namespace orvane::OrvaneInstanceHandshake {

enum class Outcome { handedOff, proceed };

// Blocks the calling thread for at most 1.2 seconds (plus reading the token file).
Outcome attempt();
// The same against explicit files.
Outcome attempt(const std::filesystem::path& socketPath, const std::filesystem::path& tokenFile,
                std::chrono::milliseconds limit = std::chrono::milliseconds(1200));

} // namespace orvane::OrvaneInstanceHandshake
