#pragma once

#include <gtkmm.h>

#include <string>

namespace orvane {

// Loads the application's one style sheet into the default display with the palette block
// of the given appearance; calling it again swaps the palette.
void installApplicationStyles(bool dark);
// The style sheet text for an appearance: the palette block of that appearance and the styles.
std::string applicationStyleSheet(const std::string& fileText, bool dark);

// Builds a symbolic icon image for a symbol name of the shell's icon table.
Gtk::Image* makeSymbolImage(const std::string& symbol, int pixelSize);

} // namespace orvane
