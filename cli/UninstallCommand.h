#pragma once

#include "CommandOutcome.h"

#include <filesystem>

namespace orvane {

// Removes what the workspace installed for shells and agents; the user's own data stays.
// Works on local files only.
struct UninstallCommand {
    bool dryRun = false;
    bool yes = false;
    std::optional<std::string> profile;
    bool cli = false;

    std::filesystem::path storageRoot() const;
    CommandResult run() const;
};

} // namespace orvane
