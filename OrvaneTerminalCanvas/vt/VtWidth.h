#pragma once

#include "CanvasApi.h"

#include <cstdint>

namespace orvane::vt {

// Columns a code point takes: 0 (combines with the previous cell), 1 or 2. Taken from the C
// library's UTF-8 character table once, so the grid agrees with the programs that measure text
// the same way (shells, editors, tmux).
ORVANE_CANVAS_API int charWidth(char32_t cp);

} // namespace orvane::vt
