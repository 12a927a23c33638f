/*
 * Prints start-up steps with monotonic times to stderr when ORVANE_TRACE_STARTUP is set. The
 * variable is read once, so later changes to it have no effect.
 */
#include "shell/StartupTrace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace orvane {

bool startupTraceEnabled() {
    static const bool on = std::getenv("ORVANE_TRACE_STARTUP") != nullptr;
    return on;
}

void startupTrace(const char* step) {
    if (!startupTraceEnabled()) return;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::fprintf(stderr, "[Orvane] start-up %s at %ld.%06ld\n", step, static_cast<long>(ts.tv_sec),
                 ts.tv_nsec / 1000);
}

} // namespace orvane
