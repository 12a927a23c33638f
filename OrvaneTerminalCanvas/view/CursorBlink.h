#pragma once

#include "CanvasApi.h"

#include <chrono>
#include <optional>

namespace orvane::canvas {

// The blink phase of a pane's cursor. The cursor shows whenever it is not blinking; while it
// blinks it flips every 0.6 s, and typing or output brings it back at once and pushes the next
// flip a whole period away (output at most every 0.5 s, so a busy program does not keep it lit).
class ORVANE_CANVAS_API CursorBlink {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kPeriod = std::chrono::milliseconds(600);
    static constexpr auto kResetThrottle = std::chrono::milliseconds(500);

    bool visible() const { return on_; }
    bool running() const { return next_.has_value(); }
    std::optional<Clock::time_point> nextFlip() const { return next_; }

    // Each returns true when the visible phase changed, so the pane must be drawn again.
    bool reset(Clock::time_point now, bool throttled);
    bool setBlinking(bool blinking, Clock::time_point now);
    bool tick(Clock::time_point now);

private:
    bool on_ = true;
    std::optional<Clock::time_point> next_;
    std::optional<Clock::time_point> lastReset_;
};

} // namespace orvane::canvas
