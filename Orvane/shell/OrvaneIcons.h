#pragma once

#include <string>

namespace orvane {

// The symbol names used across the shell, mapped to the symbolic icons of the icon theme
// (Adwaita ships with GTK) or to icons bundled under resources/icons.
namespace OrvaneIcons {
// The icon name for a symbol; a generic icon for a name not in the table.
std::string iconName(const std::string& symbol);
bool isMapped(const std::string& symbol);
} // namespace OrvaneIcons

} // namespace orvane
