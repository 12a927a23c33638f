#pragma once

#include <condition_variable>
#include <mutex>

namespace orvane {

// Entered while the agents' hooks are being installed at launch; terminals wait on it briefly.
class InstallationGate {
public:
    void enter() {
        std::lock_guard l(lock_);
        ++count_;
    }
    void leave() {
        {
            std::lock_guard l(lock_);
            if (count_ > 0) --count_;
        }
        open_.notify_all();
    }
    // True when the gate opened within the time.
    bool wait(double seconds) {
        std::unique_lock l(lock_);
        return open_.wait_for(l, std::chrono::duration<double>(seconds), [&] { return count_ == 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable open_;
    int count_ = 0;
};

namespace AIHookInstaller {
inline InstallationGate& installationGate() {
    static InstallationGate gate;
    return gate;
}
} // namespace AIHookInstaller

} // namespace orvane
