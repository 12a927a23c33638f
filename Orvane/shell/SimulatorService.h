#pragma once

namespace orvane {

enum class SimToolingAvailability { unavailable, unknown, available };

// The device-simulator service. Its tooling exists only on the platform this workspace was
// first made for; on Linux it reports itself unavailable, so its commands are not offered.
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
