#pragma once

#define ORVANE_CANVAS_API __attribute__((visibility("default")))

extern "C" {
// The library's version text, for the application to check what it loaded.
ORVANE_CANVAS_API const char* orvane_terminal_canvas_version(void);
}
