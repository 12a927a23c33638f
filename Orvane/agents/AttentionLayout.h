#pragma once

// How many attention pills a window's title bar shows and how wide each is, from their ideal
// widths and the free width (the room) the title bar leaves them. Pure arithmetic, in pixels.
#include <optional>
#include <vector>

namespace orvane::AttentionLayout {

inline constexpr double chrome = 37;       // icon, spacing and insets around a pill's text
inline constexpr double maxWidth = 230;
inline constexpr double minWidth = 120;    // a narrower pill keeps its own width
inline constexpr double spacing = 6;
inline constexpr double overflowReserve = 46;
inline constexpr std::size_t unmeasuredCount = 2;

// The widest widths cut to one level so the total meets the budget; none below minWidth.
std::vector<double> share(const std::vector<double>& widths, double budget);
// The widths of the pills that are shown, in order; the rest go into the overflow pill.
std::vector<double> fit(const std::vector<double>& ideal, double available);
// Before the room is measured, the first two pills at their capped ideal widths.
std::vector<double> layout(const std::vector<double>& ideal, std::optional<double> room);

} // namespace orvane::AttentionLayout
