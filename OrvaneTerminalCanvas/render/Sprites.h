#pragma once

#include "CanvasApi.h"

#include <cstdint>
#include <vector>

namespace orvane::canvas {

// An 8-bit coverage bitmap of one cell.
struct SpriteBitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // row-major, top row first
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Box drawing, block elements, braille and the Powerline separators are drawn here at the
// cell's exact size, so lines join across cells whatever the font draws.
ORVANE_CANVAS_API bool isSprite(char32_t cp);
ORVANE_CANVAS_API SpriteBitmap drawSprite(char32_t cp, int width, int height);

} // namespace orvane::canvas
