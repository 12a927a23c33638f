#pragma once

// The tint of a space's plane: its colour laid faintly over the flat background, a little more
// in the dark appearance; "label" has none.
#include <optional>
#include <string>

namespace orvane::SpacePlane {

struct RGB {
    double red = 0, green = 0, blue = 0;
    bool operator==(const RGB&) const = default;
};
// a + t × (b − a) per component.
RGB blend(const RGB& a, const RGB& b, double t);
// How much of the space's colour the plane takes.
double amount(bool dark);
// The colour a space's plane is tinted with; none for "label". An unreadable text tints with
// the accent colour.
std::optional<RGB> tintColor(const std::string& colorHex);

} // namespace orvane::SpacePlane
