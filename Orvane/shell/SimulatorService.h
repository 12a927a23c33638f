#pragma once

namespace orvane {

enum class SimToolingAvailability { unavailable, unknown, available };

// The device-simulator service. The iOS simulator tools run only on macOS; on Linux the
// service reports itself unavailable, so its commands are not offered.
class SimulatorService {
public:
    static SimulatorService& shared() {
        static SimulatorService instance;
        return instance;
    }
    SimToolingAvailability availability() const { return SimToolingAvailability::unavailable; }
    void shutdownForAppTermination() {}
};

} // namespace orvane
