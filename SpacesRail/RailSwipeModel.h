#pragma once

// Where a strip of equally wide panels stands, counted in whole panels, and the one spring every
// move of it uses. Knows nothing of what the panels show. Main thread only.
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>

#include <sigc++/connection.h>

namespace spacesrail {

class RailSwipeModel {
public:
    explicit RailSwipeModel(double position = 0, double width = 260) : position_(position), width(width) {}

    double position() const { return position_; }
    // Every assignment is announced, also one that keeps the value.
    void setPosition(double p);
    // Moves without animation: readers that follow one main-loop turn later still see
    // nextMoveIsInstant set. enqueue runs its work on that later turn.
    void jump(double to);

    double width;
    bool isTracking = false;
    bool nextMoveIsInstant = false;
    // Whether readers animate a change now.
    bool animates() const { return !isTracking && !nextMoveIsInstant; }

    using Observer = std::function<void(double)>;
    std::size_t subscribe(Observer observer);
    void unsubscribe(std::size_t token);

    // Work for the next main-loop turn; the application's main loop by default.
    std::function<void(std::function<void()>)> enqueue;

private:
    double position_;
    std::map<std::size_t, Observer> observers_;
    std::size_t nextToken_ = 1;
};

// A critically damped spring with a response of 0.28 s, as a closed formula of elapsed time.
struct RailSpring {
    static constexpr double response = 0.28;
    static constexpr double settledWithin = 0.001;
    static constexpr double omega = 22.439947525641376; // 2π / response
    static constexpr double omegaSquared = 503.5512449535385;

    // The fraction of the change still to go.
    static double remaining(double t) {
        double u = omega * std::max(t, 0.0);
        return (1 + u) * std::exp(-u);
    }
    struct Step {
        double done;
        bool isLogicallyComplete;
    };
    // None once the move is over.
    static std::optional<Step> step(double t) {
        double r = remaining(t);
        if (r <= settledWithin) return std::nullopt;
        return Step{1 - r, t >= response};
    }
    // The rate of change as a multiple of the whole change, per second.
    static double velocity(double t) { return t < 0 ? 0 : omegaSquared * t * std::exp(-omega * t); }
};

// A horizontal swipe over a region told apart from vertical scrolling: the first clearly
// horizontal delta starts tracking, after which every delta of the gesture is reported and
// swallowed; the gesture's end, or for phaseless devices a pause, settles it.
class RailSwipeCatcher {
public:
    enum class Phase { none, began, changed, ended, cancelled };
    struct Event {
        Phase phase = Phase::none;
        bool momentum = false;
        bool inRegion = true; // over the catcher's view, in its window
        double dx = 0, dy = 0;
        // For phaseless devices: how long after the last delta the gesture counts as ended.
        double settleAfter = 0.08;
    };
    std::function<void(double)> onDelta;
    std::function<void()> onSettle;
    // Runs work after a delay (seconds); a later call replaces the earlier one. The
    // application's main loop by default.
    std::function<void(double, std::function<void()>)> schedule;
    std::function<void()> cancelScheduled;

    // True when the event is taken (it must not reach the views below).
    bool handle(const Event& e);
    bool isTracking() const { return isTracking_; }

private:
    void settle();
    bool isTracking_ = false;
    bool wasTracking_ = false;
    sigc::connection pending_;
};

} // namespace spacesrail
