#pragma once

#include <gtkmm.h>

namespace orvane {

// Loads the application's one CSS file into the default display.
void installApplicationStyles();

} // namespace orvane
