#pragma once

// Symbols of the canvas library that the application and tests call.
#define ORVANE_CANVAS_API __attribute__((visibility("default")))
