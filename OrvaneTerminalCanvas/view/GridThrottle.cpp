/*
 * Applies a lone resize at once and spaces out a burst, measuring from its first deferred change.
 */
#include "GridThrottle.h"

namespace orvane::canvas {

bool GridThrottle::sizeChanged(Clock::time_point now, bool interactive) {
    bool burst = interactive || (lastPass_ && now - *lastPass_ < kBurst);
    lastPass_ = now;
    if (!burst) {
        cancel();
        return true;
    }
    auto since = deferredSince_.value_or(now);
    // With deferral begun at 0 ms, a change at 100 ms applies and restarts the period.
    bool applyNow = now - since >= kPeriod;
    if (applyNow) since = now;
    deferredSince_ = since;
    catchUp_ = now + kTrailing;
    return applyNow;
}

void GridThrottle::cancel() {
    catchUp_.reset();
    deferredSince_.reset();
}

} // namespace orvane::canvas
