#pragma once

#include "workspace/WindowSessionStore.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Puts a saved window frame on a screen that exists now: screens change between launches.
namespace SavedWindowFramePlacement {
struct Screen {
    std::string name;
    // The part of the screen windows may use (without panels), in the same coordinates as frames.
    double x = 0, y = 0, width = 0, height = 0;
};

// The screen named by the frame, else the window's current screen, else the first (main) one;
// a frame off that screen is centred on it, and a frame larger than it is cut to its size.
SavedWindowFrame fitted(const SavedWindowFrame& frame, const std::vector<Screen>& screens,
                        std::optional<std::size_t> currentScreen);
} // namespace SavedWindowFramePlacement

} // namespace orvane
