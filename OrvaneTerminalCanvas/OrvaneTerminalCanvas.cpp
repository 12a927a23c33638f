/*
 * Gives C callers the version text compiled into the library.
 */
#include "OrvaneTerminalCanvas.h"

#include "OrvaneVersion.h"

extern "C" const char* orvane_terminal_canvas_version(void) { return orvane::kOrvaneVersion; }
