#pragma once

// The phone's terminal methods: mirroring a pane's output, typing into it, sizing its grid,
// reading its scrollback and snapshots, themes, agent reconnect and the command assistant.
// They are served on the phone router and, until the phone channel exists, over the local
// socket. Main thread.
#include "OrvaneUUID.h"
#include "ipc/OrvaneIPCRouter.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneNotificationCenter.h"
#include "remote/RemoteControlConnection.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace orvane {

class GhosttySession;

class TerminalIOHandler {
public:
    using Reply = RemoteControlRouter::Reply;
    static TerminalIOHandler& shared();

    // Starts the input counter and adds the ten methods to the router.
    static void registerOn(RemoteControlRouter& router);

    static std::shared_ptr<GhosttySession> findSession(const UUID& paneId);
    static void activateTabOwning(const UUID& paneId);

    void handleTerminalInput(const RemoteConnectionRef& c, const std::optional<JSONValue>& params,
                             Reply reply);
    void handleTerminalResize(const RemoteConnectionRef& c, const std::optional<JSONValue>& params,
                              Reply reply);
    void handleTerminalSubscribe(const RemoteConnectionRef& c, const std::optional<JSONValue>& params,
                                 Reply reply);
    void handleTerminalUnsubscribe(const RemoteConnectionRef& c, const std::optional<JSONValue>& params,
                                   Reply reply);
    void handleTerminalScrollback(const std::optional<JSONValue>& params, Reply reply);
    void handleTerminalSnapshot(const std::optional<JSONValue>& params, Reply reply);
    void handleAICommand(const std::optional<JSONValue>& params, Reply reply);
    void handleTerminalThemes(Reply reply);
    void handleTerminalThemeColors(const std::optional<JSONValue>& params, Reply reply);
    void handleTerminalReconnectAgent(const std::optional<JSONValue>& params, Reply reply);

    // Grid ownership.
    bool claimGrid(const UUID& paneId, const RemoteConnectionRef& connection, bool force, int cols, int rows);
    void gridViewerLeft(const UUID& paneId, const UUID& connectionID);
    static bool releaseGridIfUnwatched(const UUID& paneId, const RemoteControlConnection* except);
    void forgetGrid(const UUID& paneId);
    static void announceGridReleased(const UUID& paneId);
    // A closing connection's observers and grids.
    void connectionClosed(RemoteControlConnection& connection);

    // Whether typing from a phone into other panes is allowed; by default the user's setting.
    void setConsentSource(std::function<bool()> source) { consent_ = std::move(source); }

    // The local socket's form of these methods: each socket client is one phone connection,
    // its events sent as notifications named by their kind. Server queue.
    static bool servesOverSocket(const std::string& method);
    void serveOverSocket(const std::string& method, const JSONValue& params, std::optional<std::int64_t> id,
                         const IPCConnectionRef& connection);

    int pendingTerminalInputs = 0;
    void flushInputCounter();

private:
    struct GridOwner {
        UUID connectionID;
        std::optional<std::string> deviceID;
    };
    struct SocketClient {
        std::weak_ptr<OrvaneIPCConnection> socket;
        RemoteConnectionRef connection;
    };
    void startInputCounterFlushTimer();
    void scheduleFlush();
    void takeGrid(const UUID& paneId, const RemoteControlConnection& c);
    static void sendGridReleased(const UUID& paneId, const std::string& reason,
                                 const RemoteConnectionRef& to);
    void sweepSocketClients();

    std::map<UUID, GridOwner> gridOwners_;
    std::map<UUID, std::set<UUID>> gridOwnerNoticeSent_;
    std::map<UUID, std::map<UUID, std::pair<int, int>>> gridWaiting_;
    std::optional<WorkItem> flushTimer_;
    std::function<bool()> consent_;
    std::map<UUID, SocketClient> socketClients_;
    std::optional<WorkItem> sweep_;
    OrvaneObservation paneTookGridBack_;
};

} // namespace orvane
