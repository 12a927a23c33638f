/*
 * Measures the time from key press to presented frame by passing keys through two queues. A key
 * enters the first queue, moves to the second when output arrives, and is taken from there for a
 * frame, which either ends it or gives it back. One lock guards both queues.
 */
#include "KeyLatencyProbe.h"

#include "CanvasSignposts.h"

#include <utility>

namespace orvane::canvas {

bool KeyLatencyProbe::isActive() { return CanvasSignposts::isEnabled(); }

void KeyLatencyProbe::keyDown() {
    if (!CanvasSignposts::isEnabled()) return;
    Key key{CanvasSignposts::nowNanoseconds()};
    std::lock_guard l(lock_);
    awaitingOutput_.push_back(key);
}

void KeyLatencyProbe::outputArrived() {
    std::lock_guard l(lock_);
    if (awaitingOutput_.empty()) return;
    // All waiting keys move together, so one output counts as the answer to each earlier key.
    awaitingFrame_.insert(awaitingFrame_.end(), awaitingOutput_.begin(), awaitingOutput_.end());
    awaitingOutput_.clear();
}

bool KeyLatencyProbe::hasPending() const {
    std::lock_guard l(lock_);
    return !awaitingOutput_.empty() || !awaitingFrame_.empty();
}

std::vector<KeyLatencyProbe::Key> KeyLatencyProbe::takeForFrame() {
    std::lock_guard l(lock_);
    return std::exchange(awaitingFrame_, {});
}

void KeyLatencyProbe::restore(std::vector<Key> keys) {
    std::lock_guard l(lock_);
    // Restored keys are older than those added meanwhile, so they go in front.
    awaitingFrame_.insert(awaitingFrame_.begin(), keys.begin(), keys.end());
}

void KeyLatencyProbe::end(const std::vector<Key>& keys, bool framePresented) {
    if (keys.empty() && !framePresented) return;
    std::uint64_t now = CanvasSignposts::nowNanoseconds();
    for (const auto& key : keys)
        CanvasSignposts::interval("keyToPresent", engine_, key.begin, now);
    if (framePresented) CanvasSignposts::framePresented(engine_);
}

} // namespace orvane::canvas
