/*
 * Keeps the window-to-identifier map under mappingLock and the key window in a separate atomic.
 * The two are updated independently, so keyWindowID joins them at the time of asking and gives
 * nothing when the key handle is not registered.
 */
#include "shell/OrvaneWindowLifecycle.h"

namespace orvane {

std::mutex OrvaneWindowLifecycle::mappingLock;
std::map<OrvaneWindowLifecycle::WindowHandle, UUID> OrvaneWindowLifecycle::windowToID;
std::atomic<bool> OrvaneWindowLifecycle::isTerminating{false};
std::atomic<OrvaneWindowLifecycle::WindowHandle> OrvaneWindowLifecycle::keyWindow_{nullptr};

void OrvaneWindowLifecycle::registerWindow(const UUID& windowID, WindowHandle window) {
    if (!window) return;
    std::lock_guard lock(mappingLock);
    windowToID[window] = windowID;
}

void OrvaneWindowLifecycle::unregister(WindowHandle window) {
    {
        std::lock_guard lock(mappingLock);
        windowToID.erase(window);
    }
    // Clears the key window only if it is still this one, so closing a background window leaves
    // another window's key state alone.
    WindowHandle expected = window;
    keyWindow_.compare_exchange_strong(expected, nullptr);
}

void OrvaneWindowLifecycle::setKeyWindow(WindowHandle window) {
    keyWindow_.store(window);
}

std::optional<UUID> OrvaneWindowLifecycle::keyWindowID() {
    WindowHandle key = keyWindow_.load();
    if (!key) return std::nullopt;
    std::lock_guard lock(mappingLock);
    auto it = windowToID.find(key);
    if (it == windowToID.end()) return std::nullopt;
    return it->second;
}

} // namespace orvane
