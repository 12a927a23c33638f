#pragma once

#include "CanvasApi.h"

#include <chrono>
#include <optional>

namespace orvane::canvas {

// Decides when a pane's new size becomes its terminal's grid. While sizes change in quick
// succession (a divider drag, a live window resize) the program is resized at most every
// 0.1 s, with a trailing update 0.05 s after the last change, so it does not redraw for every
// pixel the pane grows.
class ORVANE_CANVAS_API GridThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kPeriod = std::chrono::milliseconds(100);
    static constexpr auto kTrailing = std::chrono::milliseconds(50);
    static constexpr auto kBurst = std::chrono::microseconds(33333); // two frame intervals

    // A size change at `now`. True: apply the grid at once. False: wait for `catchUpAt()`.
    bool sizeChanged(Clock::time_point now, bool interactive = false);
    std::optional<Clock::time_point> catchUpAt() const { return catchUp_; }
    // The trailing update ran, or was made unnecessary.
    void cancel();

private:
    std::optional<Clock::time_point> lastPass_, deferredSince_, catchUp_;
};

} // namespace orvane::canvas
