/*
 * Keeps the blink phase on times the caller passes in: an empty next_ means steady and visible,
 * and tick must be called for flips to happen.
 */
#include "CursorBlink.h"

namespace orvane::canvas {

bool CursorBlink::reset(Clock::time_point now, bool throttled) {
    // Unthrottled resets stamp lastReset_ too, so output 300 ms after a key press is ignored.
    if (throttled && lastReset_ && now - *lastReset_ <= kResetThrottle) return false;
    lastReset_ = now;
    if (next_) next_ = now + kPeriod;
    bool changed = !on_;
    on_ = true;
    return changed;
}

bool CursorBlink::setBlinking(bool blinking, Clock::time_point now) {
    if (blinking) {
        if (!next_) next_ = now + kPeriod;
        return false;
    }
    next_.reset();
    bool changed = !on_;
    on_ = true;
    return changed;
}

bool CursorBlink::tick(Clock::time_point now) {
    if (!next_ || now < *next_) return false;
    on_ = !on_;
    next_ = now + kPeriod;
    return true;
}

} // namespace orvane::canvas
