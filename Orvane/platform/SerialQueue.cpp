/*
 * Runs jobs on one worker thread that takes them from jobs_ and calls them with mutex_ released,
 * so a job may queue more work. Delayed jobs wait in delayed_, sorted by deadline, and move to the
 * back of jobs_ once due. Both containers and stopping_ are guarded by mutex_, and cv_ wakes the
 * worker when one of them changes.
 */
#include "SerialQueue.h"

#include <cstdio>
#include <cstdlib>
#include <pthread.h>

namespace orvane {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    worker_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) {
        // A thread cannot join itself, which would happen when a job destroys the queue.
        if (isCurrent()) worker_.detach();
        else worker_.join();
    }
}

void SerialQueue::async(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(fn));
    }
    cv_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& fn) {
    if (isCurrent()) {
        std::fprintf(stderr, "[SerialQueue] sync called on its own queue %s\n", label_.c_str());
        std::abort();
    }
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    async([&] {
        fn();
        std::lock_guard lock(m);
        finished = true;
        // Notifying while m is held keeps the waiting caller from returning and destroying done
        // during the call.
        done.notify_one();
    });
    std::unique_lock lock(m);
    done.wait(lock, [&] { return finished; });
}

WorkItem SerialQueue::after(double seconds, std::function<void()> fn) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto due = Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
    {
        std::lock_guard lock(mutex_);
        delayed_.emplace(due, Delayed{std::move(fn), cancelled});
    }
    // The worker may be sleeping towards a later deadline and has to recompute its wait.
    cv_.notify_one();
    return WorkItem(cancelled);
}

void SerialQueue::run() {
    // Linux limits thread names to 15 characters plus the terminator and rejects longer ones.
    std::string name = label_.substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        auto now = Clock::now();
        // Due delayed jobs join the FIFO in deadline order.
        while (!delayed_.empty() && delayed_.begin()->first <= now) {
            auto node = delayed_.extract(delayed_.begin());
            auto d = std::move(node.mapped());
            jobs_.push_back([d = std::move(d)] {
                // The flag is read when the job's turn comes, so cancelling still works after it
                // has joined jobs_.
                if (!d.cancelled->load()) d.fn();
            });
        }
        if (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
            continue;
        }
        // Reached only with jobs_ empty, so queued jobs finish before the worker stops.
        if (stopping_) return; // pending delayed work is dropped at shutdown
        if (delayed_.empty()) cv_.wait(lock);
        else cv_.wait_until(lock, delayed_.begin()->first);
    }
}

} // namespace orvane
