#pragma once

#include "CommandOutcome.h"

#include <filesystem>
#include <functional>

namespace orvane {

struct OpenCommand {
    GlobalOptions globals;
    std::optional<std::string> path;
    bool activate = true;

    // The folder as an absolute, standardised path, with a leading "~" expanded.
    static std::string resolvedPath(const std::optional<std::string>& path);
    CommandResult run() const;
};

struct BrowseCommand {
    GlobalOptions globals;
    std::optional<std::string> url;
    bool activate = true;
    bool privateProfile = false;
    std::optional<std::string> profileID;

    // A bare host gets the secure web scheme; schemes, absolute and "~" paths stay as typed.
    static std::string normalizeURL(const std::string& text);
    JSONValue params() const;
    CommandResult run() const;
};

} // namespace orvane
