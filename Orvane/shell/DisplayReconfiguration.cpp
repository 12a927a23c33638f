/*
 * Parks surface work between the begin and end of a monitor change, then runs it in arrival order
 * on the main queue. Each begin starts a new generation and a 2 s timer, so the work is released
 * even if no end call comes.
 */
#include "shell/DisplayReconfiguration.h"

#include "platform/MainQueue.h"
#include "terminal/TerminalDiagnostics.h"

#include <fmt/format.h>

namespace orvane {

DisplayReconfiguration& DisplayReconfiguration::shared() {
    static DisplayReconfiguration instance;
    return instance;
}

void DisplayReconfiguration::runOrPark(std::function<void()> fn) {
    if (inFlight_)
        parked_.push_back(std::move(fn));
    else
        fn();
}

void DisplayReconfiguration::callback(bool isBegin) {
    auto handle = [this, isBegin] { isBegin ? began() : changed(); };
    if (MainQueue::isCurrent())
        handle();
    else
        MainQueue::async(handle);
}

void DisplayReconfiguration::began() {
    inFlight_ = true;
    auto g = ++generation_;
    MainQueue::after(2.0, [this, g] { settle(g); });
}

void DisplayReconfiguration::changed() {
    auto g = generation_;
    MainQueue::async([this, g] { settle(g); });
}

// Settles a generation once, by its end call or its timer, whichever is first. With begins at 0 s
// and 1.5 s, the timer firing at 2 s carries 1 against generation 2 and does nothing.
void DisplayReconfiguration::settle(std::uint64_t g) {
    if (!inFlight_ || g != generation_) return;
    inFlight_ = false;
    // Moved to a local first, so work that calls runOrPark cannot alter the vector being walked.
    auto work = std::move(parked_);
    parked_.clear();
    if (work.empty()) return;
    TerminalDiagnostics::log().note(
        fmt::format("display reconfiguration held back {} surface update(s)", work.size()));
    for (auto& fn : work)
        fn();
}

} // namespace orvane
