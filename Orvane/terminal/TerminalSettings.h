#pragma once

#include "terminal/GhosttyConfig.h"

namespace orvane {

class AppSettings;

// The terminal font, theme colours and scrollback limit of the settings model, as the
// configuration text is generated from them.
GhosttyConfigInputs terminalConfigInputs(const AppSettings& settings);

} // namespace orvane
