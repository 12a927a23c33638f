#pragma once

#include "MainQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>
#include <string>
#include <thread>

namespace orvane {

// One worker thread running its jobs in FIFO order; delayed jobs run once due.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue(); // runs what was queued, then stops the worker
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> fn);
    // Waits for fn to run on the queue. Calling it from the queue's own thread is a
    // programming error and aborts instead of deadlocking.
    void sync(const std::function<void()>& fn);
    template <typename F>
    auto syncResult(F&& fn) -> decltype(fn()) {
        using R = decltype(fn());
        if constexpr (std::is_void_v<R>) {
            sync(fn);
        } else {
            std::optional<R> out;
            sync([&] { out.emplace(fn()); });
            return std::move(*out);
        }
    }
    WorkItem after(double seconds, std::function<void()> fn);
    bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }
    const std::string& label() const { return label_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Delayed {
        std::function<void()> fn;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::multimap<Clock::time_point, Delayed> delayed_;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace orvane
