#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace orvane {

// Holds back surface updates while the set of monitors changes, until it has settled.
class DisplayReconfiguration {
public:
    static DisplayReconfiguration& shared();

    bool isInFlight() const { return inFlight_; }
    std::uint64_t generation() const { return generation_; }
    // Runs fn now when idle; parks it while a reconfiguration is in flight.
    void runOrPark(std::function<void()> fn);
    // The platform's callback: a begin, or any other call as an end. Any thread.
    void callback(bool isBegin);
    bool registered = false;

private:
    void began();
    void changed();
    void settle(std::uint64_t generation);

    bool inFlight_ = false;
    std::uint64_t generation_ = 0;
    std::vector<std::function<void()>> parked_;
};

} // namespace orvane
