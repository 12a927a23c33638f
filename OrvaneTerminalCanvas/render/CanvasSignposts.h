#pragma once

#include "CanvasApi.h"

#include <cstdint>
#include <string>

namespace orvane::canvas {

// Opt-in latency marks for performance work: with ORVANE_LATENCY_PROBE=1 they are written, one
// line each, to the file ORVANE_LATENCY_PROBE_LOG names (standard error when it is not set).
// Read once per process; with the probe off nothing is recorded and no time is read.
struct ORVANE_CANVAS_API CanvasSignposts {
    static bool isOptedIn();
    static bool isEnabled();
    static std::uint64_t nowNanoseconds();
    // "keyToPresent <engine> <milliseconds>" for one key's interval.
    static void interval(const std::string& name, const std::string& engine, std::uint64_t beginNs, std::uint64_t endNs);
    // "framePresented <engine>".
    static void framePresented(const std::string& engine);
};

} // namespace orvane::canvas
