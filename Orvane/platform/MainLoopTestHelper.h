#pragma once

#include <functional>

namespace orvane {

// Turns the default main context until cond holds or the timeout passes; returns cond().
bool runMainLoopUntil(const std::function<bool()>& cond, double timeoutSeconds = 5.0);
// Turns the main context for a fixed time (for "nothing else happens" checks).
void runMainLoopFor(double seconds);

} // namespace orvane
