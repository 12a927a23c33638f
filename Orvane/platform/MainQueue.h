#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace orvane {

// A delayed piece of work that can be cancelled before it runs. Cancelling after it ran,
// or twice, does nothing.
class WorkItem {
public:
    WorkItem() = default;
    explicit WorkItem(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}
    void cancel() const {
        if (cancelled_) cancelled_->store(true);
    }
    bool isCancelled() const { return cancelled_ && cancelled_->load(); }
    explicit operator bool() const { return cancelled_ != nullptr; }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// The main thread's queue, on the default GLib main context (GTK's loop in the application).
class MainQueue {
public:
    // Runs fn on the main loop's next turn, never inline, in submission order.
    static void async(std::function<void()> fn);
    // Runs fn on the main loop after the delay unless the returned item is cancelled first.
    static WorkItem after(double seconds, std::function<void()> fn);
    // True on the main thread (the thread that owns the default main context).
    static bool isCurrent();
    // Runs fn now when already on the main thread, else waits for the main loop to run it.
    static void sync(const std::function<void()>& fn);
};

} // namespace orvane
