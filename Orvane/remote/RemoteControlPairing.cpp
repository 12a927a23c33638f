/*
 * Keeps paired devices in one in-memory list with unique ids and posts devicesDidChange after the
 * list has been altered.
 */
#include "remote/RemoteControlPairing.h"

#include "platform/OrvaneNotificationCenter.h"

#include <algorithm>

namespace orvane {

RemoteControlPairing& RemoteControlPairing::shared() {
    static RemoteControlPairing* pairing = new RemoteControlPairing();
    return *pairing;
}

std::vector<PairedDevice> RemoteControlPairing::listDevices() const {
    // Sorting a copy leaves the stored order untouched.
    auto devices = devices_;
    std::stable_sort(devices.begin(), devices.end(), [](const PairedDevice& a, const PairedDevice& b) {
        return a.lastSeenAt > b.lastSeenAt;
    });
    return devices;
}

void RemoteControlPairing::add(PairedDevice device) {
    // Erasing first keeps ids unique and moves a device that pairs again to the end.
    std::erase_if(devices_, [&](const PairedDevice& d) { return d.id == device.id; });
    devices_.push_back(std::move(device));
    OrvaneNotificationCenter::shared().post(devicesDidChange);
}

void RemoteControlPairing::revoke(const std::string& deviceId) {
    // An unknown id changes nothing, so nothing is posted.
    if (std::erase_if(devices_, [&](const PairedDevice& d) { return d.id == deviceId; }) > 0)
        OrvaneNotificationCenter::shared().post(devicesDidChange);
}

} // namespace orvane
