#pragma once

#include "CanvasApi.h"
#include "VtCore.h"

#include <functional>
#include <memory>
#include <mutex>

namespace orvane::vt {

// A pane's terminal state, parsed once and shared by the thread that feeds it and whatever
// draws or reads it (the canvas view, socket reads, snapshots). `lock` guards `core`.
class ORVANE_CANVAS_API SharedTerminal {
public:
    SharedTerminal(int cols, int rows, std::size_t scrollbackLines) : core(cols, rows, scrollbackLines) {}
    SharedTerminal(const SharedTerminal&) = delete;
    SharedTerminal& operator=(const SharedTerminal&) = delete;

    std::mutex lock;
    Core core;

    // Who is told that output was parsed: called by the feeding thread after each chunk, with
    // the lock released. One watcher at a time; none clears it.
    void setWatcher(std::function<void()> watcher) {
        std::lock_guard l(watchLock_);
        watcher_ = std::move(watcher);
    }
    void parsed() {
        std::function<void()> watcher;
        {
            std::lock_guard l(watchLock_);
            watcher = watcher_;
        }
        if (watcher) watcher();
    }

private:
    std::mutex watchLock_;
    std::function<void()> watcher_;
};

} // namespace orvane::vt
