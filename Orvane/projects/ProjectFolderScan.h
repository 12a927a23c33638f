#pragma once

// What a folder makes as a project: the root of its repository (the folder itself when it is
// in none) and the setup entries found there. A linked worktree of another repository is
// refused, since its project is that repository's.
#include "projects/OrvaneProjectStore.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct ProjectFolderScan {
    std::string root;
    std::vector<SetupEntry> candidates;

    // Runs git; any thread but the main one. The error is the text to show.
    static std::expected<ProjectFolderScan, std::string> run(const std::string& folder);
    // Main thread: stores the project the scan describes, named after its root unless named.
    OrvaneProject add(OrvaneProjectStore& store, const std::optional<std::string>& name,
                      const std::optional<UUID>& spaceID) const;
};

} // namespace orvane
