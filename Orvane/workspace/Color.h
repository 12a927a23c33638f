#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// A colour as the tabs, projects and hosts store it: sRGB components 0..1, or the
// toolkit's primary label colour, which follows the light or dark appearance.
struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool isLabel = false;
    // A colour outside sRGB (for example a pattern); it has no hex form.
    bool isSRGB = true;

    static Color label() { return Color{0, 0, 0, 1, true}; }
    static Color rgb(double r, double g, double b, double a = 1) { return Color{r, g, b, a}; }
    // The system accent of controls and the secondary label colour.
    static Color controlAccent() { return rgb(0.0, 122.0 / 255, 1.0); }
    static Color secondaryLabel() { return rgb(0.5, 0.5, 0.5); }

    static std::optional<Color> fromHex(std::string_view hex);
    std::string toHex(bool includeAlpha = false) const;
    double perceivedBrightness() const;

    bool operator==(const Color&) const = default;
};

} // namespace orvane
