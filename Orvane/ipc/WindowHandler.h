#pragma once

// The socket's "window" methods: info, list, sidebar, focus, close, finder and openNew.
#include "OrvaneUUID.h"
#include "ipc/OrvaneIPCRouter.h"

#include <functional>
#include <optional>
#include <vector>

namespace orvane {

class WindowHandler : public OrvaneIPCNamespaceHandler {
public:
    // One of the application's windows as the platform reports it.
    struct PlatformWindow {
        const void* handle = nullptr;
        std::optional<UUID> windowID; // set for registered main windows
        double x = 0, y = 0, width = 0, height = 0;
        bool isKey = false, isVisible = false, isFullScreen = false;
    };
    // What only the views know; filled by the application. Main thread.
    struct Platform {
        std::function<std::vector<PlatformWindow>()> windows;
        std::function<void()> activateApplication;
        std::function<void(const void* handle)> raise;
        std::function<void(const void* handle)> close;
        std::function<void()> ensureWindow;
        std::function<bool()> hasVisibleWindow;
    };
    explicit WindowHandler(Platform platform) : platform_(std::move(platform)) {}

    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;

    static JSONValue describe(const PlatformWindow& w);

private:
    Platform platform_;
};

} // namespace orvane
