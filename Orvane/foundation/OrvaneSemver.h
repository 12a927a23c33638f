#pragma once

#include <string_view>

namespace orvane {

enum class ComparisonResult { orderedAscending = -1, orderedSame = 0, orderedDescending = 1 };

// Dotted version numbers. Pieces that are not whole numbers are dropped; a missing piece counts
// as 0. A pre-release ("2.0-beta") sorts below its release ("2.0").
namespace OrvaneSemver {
ComparisonResult compare(std::string_view a, std::string_view b);
// Whether the running version is lower than v; false when this build has no version.
bool isCurrentOlderThan(std::string_view v);
} // namespace OrvaneSemver

} // namespace orvane
