/*
 * Announces a strip's position to its observers and turns pointer events into horizontal swipes.
 * Each assignment to the model reaches every observer, and a jump holds the instant flag until
 * later work clears it. The catcher claims a gesture at its first clearly horizontal delta, passes
 * deltas to onDelta and finishes in settle, reached by an end, a new began event or a delayed
 * call. Model and catcher share no state.
 */
#include "RailSwipeModel.h"

#include <glibmm/main.h>

#include <cmath>
#include <memory>

namespace spacesrail {

void RailSwipeModel::setPosition(double p) {
    position_ = p;
    // A copy: an observer may unsubscribe while it is told.
    auto observers = observers_;
    for (auto& [token, observer] : observers) observer(p);
}

void RailSwipeModel::jump(double to) {
    // Set before the position is announced, so observers called inside setPosition already find
    // animates() false.
    nextMoveIsInstant = true;
    setPosition(to);
    auto reset = [this] { nextMoveIsInstant = false; };
    if (enqueue)
        enqueue(reset);
    else
        Glib::signal_idle().connect_once(reset);
}

std::size_t RailSwipeModel::subscribe(Observer observer) {
    observers_[nextToken_] = std::move(observer);
    return nextToken_++;
}

void RailSwipeModel::unsubscribe(std::size_t token) { observers_.erase(token); }

void RailSwipeCatcher::settle() {
    isTracking_ = false;
    if (onSettle) onSettle();
}

bool RailSwipeCatcher::handle(const Event& e) {
    // The end of a tracked gesture counts wherever the pointer is.
    if (isTracking_ && !e.momentum &&
        (e.phase == Phase::ended || e.phase == Phase::cancelled || e.phase == Phase::began)) {
        // Stays true after an end or cancel, so the momentum that follows is swallowed; a began
        // event goes on below as a fresh gesture.
        wasTracking_ = e.phase != Phase::began;
        if (cancelScheduled) cancelScheduled();
        pending_.disconnect();
        settle();
        if (e.phase != Phase::began) return true;
    }
    if (!e.inRegion) return false;
    if (e.momentum) return isTracking_ || wasTracking_;
    if (e.phase == Phase::ended || e.phase == Phase::cancelled) return false;
    if (e.phase == Phase::began) {
        isTracking_ = wasTracking_ = false;
        // A began event carries no delta of its own.
        if (e.dx == 0 && e.dy == 0) return false;
    }
    if (!isTracking_) {
        // Deltas of 6 and 1 pass, since 1.5 is below 6; 4 and 3 do not, since 4.5 is above 4.
        if (!(std::fabs(e.dx) > 0.5 && 1.5 * std::fabs(e.dy) < std::fabs(e.dx))) return false;
        isTracking_ = true;
        wasTracking_ = false;
    }
    if (onDelta) onDelta(e.dx);
    if (e.phase == Phase::none) {
        auto work = [this] {
            wasTracking_ = false;
            settle();
        };
        if (schedule) {
            schedule(e.settleAfter, work);
        } else {
            pending_.disconnect();
            pending_ = Glib::signal_timeout().connect(
                [work] {
                    work();
                    return false;
                },
                static_cast<unsigned>(std::lround(e.settleAfter * 1000)));
        }
    }
    return true;
}

} // namespace spacesrail
