/*
 * Writes latency marks as text lines to a log shared by the whole process. The first call of any
 * method but the clock builds one Recorder from the environment, and its settings stay fixed from
 * then on. Each write holds the Recorder's lock and flushes, so lines from several threads stay
 * whole.
 */
#include "CanvasSignposts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace orvane::canvas {

namespace {

struct Recorder {
    bool optedIn = false;
    std::FILE* out = nullptr;
    std::mutex lock;
    Recorder() {
        const char* v = std::getenv("ORVANE_LATENCY_PROBE");
        optedIn = v && std::strcmp(v, "1") == 0;
        if (!optedIn) return;
        const char* path = std::getenv("ORVANE_LATENCY_PROBE_LOG");
        // If the file cannot be opened, `out` is null: isOptedIn() is then true and isEnabled()
        // false.
        out = path && *path ? std::fopen(path, "ae") : stderr;
    }
};

Recorder& recorder() {
    static Recorder r; // thread-safe one-time set-up
    return r;
}

} // namespace

bool CanvasSignposts::isOptedIn() { return recorder().optedIn; }

bool CanvasSignposts::isEnabled() { return recorder().optedIn && recorder().out; }

std::uint64_t CanvasSignposts::nowNanoseconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

void CanvasSignposts::interval(const std::string& name, const std::string& engine, std::uint64_t beginNs, std::uint64_t endNs) {
    auto& r = recorder();
    if (!isEnabled()) return;
    std::lock_guard l(r.lock);
    // 2,500,000 ns between the two times prints as 2.500.
    std::fprintf(r.out, "%s %s %.3f\n", name.c_str(), engine.c_str(), static_cast<double>(endNs - beginNs) / 1e6);
    std::fflush(r.out);
}

void CanvasSignposts::framePresented(const std::string& engine) {
    auto& r = recorder();
    if (!isEnabled()) return;
    std::lock_guard l(r.lock);
    std::fprintf(r.out, "framePresented %s\n", engine.c_str());
    std::fflush(r.out);
}

} // namespace orvane::canvas
