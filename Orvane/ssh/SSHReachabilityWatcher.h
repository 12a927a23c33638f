#pragma once

#include "OrvaneUUID.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

// Waits for SSH hosts that dropped to answer on their SSH port again, then tells the tab once,
// on the main thread. Probes are plain TCP connects: on registration, on every poll, 2 s after
// the network comes back and 5 s after this computer wakes. Idle (no timer, no network or
// sleep watch) while nothing is registered.
class SSHReachabilityWatcher {
public:
    static SSHReachabilityWatcher& shared();
    explicit SSHReachabilityWatcher(double pollSeconds = 60.0);
    ~SSHReachabilityWatcher();
    SSHReachabilityWatcher(const SSHReachabilityWatcher&) = delete;
    SSHReachabilityWatcher& operator=(const SSHReachabilityWatcher&) = delete;

    // Replaces a registration under the same id; its callback is then never called.
    void watch(const UUID& id, const std::string& host, const std::optional<std::string>& user,
               std::optional<int> port, std::function<void()> onBack);
    void stopWatching(const UUID& id);

    // Both wait for the watcher's queue.
    std::size_t targetCount() const;
    bool isWatching() const;

    // Whether something accepts TCP connections on the host and port within the time.
    static bool tcpProbe(const std::string& host, int port, double timeoutSeconds = 5.0);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace orvane
