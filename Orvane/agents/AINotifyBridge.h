#pragma once

// Agent notifications for paired phones: each agent toast becomes a record kept in a short
// history and sent as the phone event "ai.notification"; phones fetch what they missed with
// "notify.list" and mark what they saw with "notify.ack". Main thread.
#include "JSONValue.h"
#include "ipc/OrvaneIPCRouter.h"
#include "platform/OrvaneNotificationCenter.h"
#include "remote/RemoteControlConnection.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

class AINotifyBridge {
public:
    static AINotifyBridge& shared();
    static constexpr std::size_t historyCap = 100;

    // Registers the three methods on the phone router and follows the toasts; once.
    void start(RemoteControlRouter& router);
    void broadcast(const JSONValue& userInfo);
    // Until the phone channel exists, socket clients reach the methods as phones do.
    static void serveOverSocket(OrvaneIPCRouter& router);

    void handleNotifyAck(const RemoteConnectionRef& c, const std::optional<JSONValue>& params,
                         RemoteControlRouter::Reply reply);
    void handleNotifyList(const RemoteConnectionRef& c, RemoteControlRouter::Reply reply);
    void handleRegisterPush(const RemoteConnectionRef& c, const std::optional<JSONValue>& params,
                            RemoteControlRouter::Reply reply);

    struct Stored {
        JSONValue payload;
        std::set<std::string> ackedBy;
    };
    const std::vector<Stored>& history() const { return history_; }

private:
    std::optional<OrvaneObservation> observer_;
    std::vector<Stored> history_;
};

} // namespace orvane
