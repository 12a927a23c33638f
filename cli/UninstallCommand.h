#pragma once

#include "CommandOutcome.h"

#include <filesystem>
#include <string>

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

    // Whether dpkg's list of the orvane package's files names `path`.
    static bool installedByPackage(const std::string& path,
                                   const std::filesystem::path& fileList = "/var/lib/dpkg/info/orvane.list");
};

} // namespace orvane
