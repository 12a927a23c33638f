/*
 * Works out a space's faint tint: its colour, or none, the share that colour takes, and a
 * straight-line mix of each component, with no state kept.
 */
#include "workspace/SpacePlane.h"

#include "workspace/Color.h"

#include <algorithm>

namespace orvane::SpacePlane {

RGB blend(const RGB& a, const RGB& b, double t) {
    return {a.red + t * (b.red - a.red), a.green + t * (b.green - a.green), a.blue + t * (b.blue - a.blue)};
}

double amount(bool dark) { return dark ? 0.16 : 0.12; }

std::optional<RGB> tintColor(const std::string& colorHex) {
    auto lowered = colorHex;
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    // Compared in lower case, so "Label" gives no tint either.
    if (lowered == "label") return std::nullopt;
    auto c = Color::fromHex(colorHex).value_or(Color::controlAccent());
    if (c.isLabel) return std::nullopt;
    return RGB{c.red, c.green, c.blue};
}

} // namespace orvane::SpacePlane
