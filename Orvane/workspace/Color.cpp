/*
 * Converts colours to and from their stored text and rates their brightness. fromHex and toHex
 * share the word "label" for the label colour, so it survives a round trip as a flag and not as
 * fixed components.
 */
#include "workspace/Color.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>

namespace orvane {

std::optional<Color> Color::fromHex(std::string_view hex) {
    std::size_t b = 0, e = hex.size();
    while (b < e && std::isspace(static_cast<unsigned char>(hex[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(hex[e - 1])))
        --e;
    std::string trimmed;
    for (auto c : hex.substr(b, e - b))
        trimmed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (trimmed == "label") return label();
    std::string rest;
    for (auto c : trimmed)
        if (c != '#') rest += c;
    // Leading hex digits only, as a scanner would read them.
    std::uint64_t value = 0;
    for (auto c : rest) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0) break;
        value = value * 16 + static_cast<std::uint64_t>(d);
    }
    auto part = [&](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; };
    // Six characters give an opaque colour, eight carry alpha in the last pair; other lengths,
    // such as the short "#abc", are refused.
    if (rest.size() == 6) return rgb(part(16), part(8), part(0), 1);
    if (rest.size() == 8) return rgb(part(24), part(16), part(8), part(0));
    return std::nullopt;
}

std::string Color::toHex(bool includeAlpha) const {
    if (isLabel) return "label";
    if (!isSRGB) return "#007AFF";
    // Truncates, so 0.5 becomes 127, or 7F. Components must lie in 0..1: 1.5 would give 382 and
    // print three digits.
    auto c = [](double v) { return static_cast<int>(std::trunc(v * 255)); };
    if (includeAlpha) return fmt::format("#{:02X}{:02X}{:02X}{:02X}", c(red), c(green), c(blue), c(alpha));
    return fmt::format("#{:02X}{:02X}{:02X}", c(red), c(green), c(blue));
}

// Weights sum to 1000, so white rates 1; the control accent rates about 0.39. Label and non-sRGB
// colours rate 0, like black.
double Color::perceivedBrightness() const {
    if (!isSRGB || isLabel) return isLabel ? 0 : 0;
    return (299 * red + 587 * green + 114 * blue) / 1000;
}

} // namespace orvane
