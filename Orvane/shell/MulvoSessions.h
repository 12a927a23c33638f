#pragma once

#include <filesystem>
#include <optional>

namespace orvane {

// Whether the Mulvo multiplexer's command-line program is on this machine.
class MulvoSessions {
public:
    // Searched on PATH and in the usual install folders.
    static std::optional<std::filesystem::path> localBinary();
    // Cached for 60 s.
    static bool isInstalledLocally();
};

} // namespace orvane
