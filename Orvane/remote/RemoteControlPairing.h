#pragma once

// The phones paired with the phone remote control. Main thread.
#include <chrono>
#include <string>
#include <vector>

namespace orvane {

struct PairedDevice {
    std::string id;
    std::string deviceName;
    std::string platform;
    std::chrono::system_clock::time_point pairedAt;
    std::chrono::system_clock::time_point lastSeenAt; // renewed at each successful authentication
    std::vector<std::string> hosts;
};

class RemoteControlPairing {
public:
    static RemoteControlPairing& shared();
    static constexpr const char* devicesDidChange = "orvane.remoteDevices.pairedDevicesDidChange";

    // Most recently seen first; equal times keep the store's order.
    std::vector<PairedDevice> listDevices() const;
    // Records a completed pairing, replacing an earlier one of the same device.
    void add(PairedDevice device);
    void revoke(const std::string& deviceId);

private:
    std::vector<PairedDevice> devices_;
};

} // namespace orvane
