#pragma once

#include <string>
#include <vector>

namespace orvane {

// The arithmetic of the gutter's card column: minimum heights by card kind, heights from the
// stored fractions, and fractions back from heights after a divider drag.
namespace CardStackLayout {

inline constexpr double dividerThickness = 10;

double cardMinPx(const std::string& cardID, double total);

struct Frame {
    double y = 0;
    double height = 0;
    bool operator==(const Frame&) const = default;
};
// Frames top to bottom for a column of the given height; empty when nothing fits.
std::vector<Frame> applyFractions(const std::vector<std::string>& ids, const std::vector<double>& fractions,
                                  double columnHeight);
// The fractions to store after the user resized the cards: each at least 0.12; an entry is
// set only where it moved by more than 0.001 (else the old value is kept).
std::vector<double> commitFractions(const std::vector<double>& heights, const std::vector<double>& old,
                                    double columnHeight);
// How far divider n may move: from its minimum to its maximum coordinate.
std::pair<double, double> dividerLimits(const std::vector<std::string>& ids, const std::vector<double>& heights,
                                        std::size_t divider, double columnHeight);

} // namespace CardStackLayout
} // namespace orvane
