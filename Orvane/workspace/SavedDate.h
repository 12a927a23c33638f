#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Points in time inside saved records: whole seconds, UTC.
using SavedDate = std::chrono::sys_seconds;

// Which date form a document uses: the window files write ISO 8601 text, the old
// single-file session wrote seconds since 2001-01-01 00:00:00 UTC.
enum class SavedDateForm { iso8601, referenceSeconds };

namespace SavedDates {

SavedDate now();
// "2026-12-16T23:49:36Z"
std::string formatISO8601(SavedDate date);
// Only the exact form above: fractions of a second or a numeric offset are refused.
std::optional<SavedDate> parseISO8601(std::string_view text);
SavedDate fromReferenceSeconds(double seconds);
double toReferenceSeconds(SavedDate date);

} // namespace SavedDates
} // namespace orvane
