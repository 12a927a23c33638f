#pragma once

#include "SnapshotEntry.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace orvane::agent {

// Flat list of every file and folder below a root: depth first, names of each folder in
// ascending byte order, links listed but never followed, unreadable parts left out.
struct WorktreeScanner {
    static std::vector<remote::SnapshotEntry> scan(const std::string& root, bool showHidden, int maxDepth);
    // The same, handing each run of entries to onEntries, in order, as soon as it is known.
    static std::vector<remote::SnapshotEntry>
    scan(const std::string& root, bool showHidden, int maxDepth,
         const std::function<void(std::span<const remote::SnapshotEntry>)>& onEntries);
    static bool isSkippedFolderName(std::string_view name);
    // Finder litter that is never listed.
    static bool isJunkName(std::string_view name);
};

} // namespace orvane::agent
