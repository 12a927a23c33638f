#pragma once

#include "CanvasApi.h"

extern "C" {
// The library's version text, for the application to check what it loaded.
ORVANE_CANVAS_API const char* orvane_terminal_canvas_version(void);
}
