/*
 * Runs closures on the default GLib main context, whichever thread submits them. Each closure
 * travels in a heap-allocated Job that its GLib source owns, runs at most once and then deletes.
 * The blocking variant is built on the asynchronous one.
 */
#include "MainQueue.h"

#include <condition_variable>
#include <glib.h>
#include <mutex>
#include <thread>

namespace orvane {
namespace {

// Static initialisation runs on the process's main thread.
const std::thread::id kMainThread = std::this_thread::get_id();

struct Job {
    std::function<void()> fn;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

gboolean runJob(gpointer data) {
    auto* job = static_cast<Job*>(data);
    // Jobs from async carry no flag and cannot be cancelled; for the others the flag is read only
    // when the timer fires.
    if (!job->cancelled || !job->cancelled->load()) job->fn();
    return G_SOURCE_REMOVE;
}

void destroyJob(gpointer data) { delete static_cast<Job*>(data); }

void attach(GSource* source, Job* job) {
    g_source_set_callback(source, runJob, job, destroyJob);
    g_source_attach(source, g_main_context_default());
    // The context holds its own reference, so the source lives on until it has run.
    g_source_unref(source);
}

} // namespace

void MainQueue::async(std::function<void()> fn) {
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority; this puts the job level with timers.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    attach(source, new Job{std::move(fn), nullptr});
}

WorkItem MainQueue::after(double seconds, std::function<void()> fn) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // Adding 0.5 rounds to the nearest millisecond: 0.0206 s becomes 21.
    guint ms = seconds <= 0 ? 0 : static_cast<guint>(seconds * 1000.0 + 0.5);
    GSource* source = g_timeout_source_new(ms);
    attach(source, new Job{std::move(fn), cancelled});
    return WorkItem(cancelled);
}

bool MainQueue::isCurrent() {
    GMainContext* ctx = g_main_context_default();
    if (g_main_context_is_owner(ctx)) return true;
    // Before a loop runs no thread owns the context, so the thread id decides.
    return std::this_thread::get_id() == kMainThread;
}

void MainQueue::sync(const std::function<void()>& fn) {
    if (isCurrent()) {
        fn();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    async([&] {
        fn();
        // Notifying under the lock keeps the waiter from returning, and destroying cv, too early.
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

} // namespace orvane
