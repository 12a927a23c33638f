#pragma once

#include "JSONValue.h"
#include "OrvaneUUID.h"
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

    // Called once after the socket server starts; a second call would send every event twice.
    void startObserving();
    void stopObserving();

private:
    OrvaneEventBus() = default;
    using Handler = std::function<void(const OrvaneNotification&)>;
    void observe(const std::string& name, Handler handler);
    void emit(const std::string& event, JSONValue params, const std::optional<UUID>& windowID);
    static JSONValue taskParams(const OrvaneNotification& n);
    static std::optional<UUID> windowID(const UUID& owningTab);

    std::vector<OrvaneNotificationCenter::Token> observers_;
};

} // namespace orvane
