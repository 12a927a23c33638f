#pragma once

#include "CanvasApi.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::canvas {

// Per pane: the time from a key press to the first frame drawn after the program's output for
// it arrived. Keys wait for output, then for a frame; each ends as one "keyToPresent" mark.
class ORVANE_CANVAS_API KeyLatencyProbe {
public:
    struct Key {
        std::uint64_t begin = 0; // nanoseconds, monotonic
    };
    explicit KeyLatencyProbe(std::string engine) : engine_(std::move(engine)) {}
    static bool isActive();
    const std::string& engine() const { return engine_; }

    void keyDown();                       // main thread
    void outputArrived();                 // any thread
    bool hasPending() const;
    std::vector<Key> takeForFrame();      // the render worker, building a frame
    void restore(std::vector<Key> keys);  // the frame was not drawn: they wait for the next one
    void end(const std::vector<Key>& keys, bool framePresented);

private:
    std::string engine_;
    mutable std::mutex lock_;
    std::vector<Key> awaitingOutput_, awaitingFrame_;
};

} // namespace orvane::canvas
