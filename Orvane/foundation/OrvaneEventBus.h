#pragma once

#include "JSONValue.h"
#include "OrvaneUUID.h"
#include "ipc/OrvaneIPCProtocol.h"
#include "platform/OrvaneNotificationCenter.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Turns a fixed set of the workspace's notifications into socket events for every subscribed
// connection, each with the identifier of the window concerned when one is known. Main thread.
class OrvaneEventBus {
public:
    static OrvaneEventBus& shared();

    // Where the events go and how windows are found. The socket server and the window registry
    // sit above this layer, so the application hands them in.
    struct Outlet {
        std::function<void(const IPCEvent&)> broadcast;
        // The window that holds a tab, when one does.
        std::function<std::optional<UUID>(const UUID& owningTab)> windowOfTab;
        // The key main window, when there is one.
        std::function<std::optional<UUID>()> keyWindow;
    };

    // Called once after the socket server starts; a second call would send every event twice.
    void startObserving(Outlet outlet);
    void stopObserving();

private:
    OrvaneEventBus() = default;
    using Handler = std::function<void(const OrvaneNotification&)>;
    void observe(const std::string& name, Handler handler);
    void emit(const std::string& event, JSONValue params, const std::optional<UUID>& windowID);
    static JSONValue taskParams(const OrvaneNotification& n);
    std::optional<UUID> windowID(const UUID& owningTab) const;
    std::optional<UUID> keyWindow() const;

    Outlet outlet_;

    std::vector<OrvaneNotificationCenter::Token> observers_;
};

} // namespace orvane
