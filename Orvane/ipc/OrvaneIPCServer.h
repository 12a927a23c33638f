#pragma once

// The application's local control socket: one listener on a Unix stream socket under the
// storage root, a fresh token file beside it at each start, one connection per client, and
// the table of window state providers through which handlers reach a window.
#include "ipc/OrvaneAppStateProvider.h"
#include "ipc/OrvaneIPCProtocol.h"

#include "JSONValue.h"
#include "OrvaneUUID.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class OrvaneIPCConnection;
class OrvaneIPCRouter;

class OrvaneIPCServer {
public:
    static OrvaneIPCServer& shared();

    // Writes a new token file, replaces a stale socket and starts listening; returns once the
    // socket is bound (or binding failed). Main thread.
    void start();
    // Closes the listener and every connection, then deletes the socket and token files.
    // Main thread; never on the server's queue.
    void stop();
    bool isListening() const;

    // Takes the instance lock of the storage root for this process (kept until stop()); false
    // when another live process holds it. start() takes it too when it was not claimed first.
    bool claimInstance();
    // The process that holds the instance lock, as it wrote itself into the lock file.
    std::optional<long> instanceHolderPID() const;

    // Sends the event to every authenticated connection with a matching subscription.
    // Returns at once; events keep the order in which they were broadcast.
    void broadcast(const IPCEvent& event);
    // Sends the events, in order, to one authenticated connection, ignoring its subscriptions.
    void send(std::vector<IPCEvent> events, const std::shared_ptr<OrvaneIPCConnection>& connection);
    void removeConnection(const std::shared_ptr<OrvaneIPCConnection>& connection);

    void registerProvider(std::shared_ptr<OrvaneAppStateProvider> provider, const UUID& windowID);
    void unregisterProvider(const UUID& windowID);
    std::vector<std::shared_ptr<OrvaneAppStateProvider>> allProviders() const;
    // The window named by "windowID" (no fallback when it names no window), else the front one.
    std::shared_ptr<OrvaneAppStateProvider> providerForRequest(const JSONValue& params) const;
    // Main thread.
    std::shared_ptr<OrvaneAppStateProvider> frontProvider() const;
    // The window that holds the tab. Main thread.
    std::optional<UUID> windowID(const UUID& owningTab) const;

    // Where the window registry answers which registered window is key; none without one.
    void setKeyWindowIDSource(std::function<std::optional<UUID>()> source);

    OrvaneIPCRouter& router();
    // Runs fn on the server's queue (the socket I/O thread), in order.
    void dispatchOnQueue(std::function<void()> fn);
    bool isOnQueue() const;

    // The storage root and socket path that start() uses; by default those of the
    // environment's profile (HOME, ORVANE_PROFILE).
    void setStoragePaths(std::filesystem::path storageRoot, std::filesystem::path socketPath);
    // Paths in use since the last start().
    std::filesystem::path socketPath() const;
    std::filesystem::path tokenFilePath() const;

    struct Impl;

private:
    OrvaneIPCServer();
    ~OrvaneIPCServer();
    OrvaneIPCServer(const OrvaneIPCServer&) = delete;
    OrvaneIPCServer& operator=(const OrvaneIPCServer&) = delete;

    std::unique_ptr<Impl> impl_;
    mutable std::mutex stateProvidersLock;
    std::map<UUID, std::shared_ptr<OrvaneAppStateProvider>> stateProviders;
    std::vector<UUID> providerOrder_;
    std::function<std::optional<UUID>()> keyWindowIDSource_;
};

} // namespace orvane
