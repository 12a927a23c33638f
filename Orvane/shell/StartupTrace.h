#pragma once

namespace orvane {

// With ORVANE_TRACE_STARTUP set, prints "[Orvane] start-up <step> at <monotonic seconds>" to
// standard error, so the benchmark and the end-to-end test can see where start-up spends its time.
void startupTrace(const char* step);
bool startupTraceEnabled();

} // namespace orvane
