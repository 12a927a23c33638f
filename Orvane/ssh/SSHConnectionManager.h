#pragma once

#include "ssh/SSHConnectionInfo.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <expected>
#include <thread>
#include <vector>

namespace orvane {

// The shared SSH control connections: one control master per user, host and port.
class SSHConnectionManager {
public:
    static SSHConnectionManager& shared();
    SSHConnectionManager() = default;
    ~SSHConnectionManager();
    SSHConnectionManager(const SSHConnectionManager&) = delete;
    SSHConnectionManager& operator=(const SSHConnectionManager&) = delete;

    static constexpr const char* kConnectionDroppedNotification = "orvane.sshConnectionDropped";

    static std::string connectionKey(const std::string& host, const std::optional<std::string>& user,
                                     std::optional<int> port);
    // The first bytes of the SHA-256 digest of a text, in lower-case hexadecimal.
    static std::string digestHex(const std::string& text, std::size_t bytes);
    // The stable control-socket path of a key (the headless masters').
    static std::string socketPath(const std::string& connectionKey);
    // The folder for control sockets: the preferred one unless its paths would pass the
    // socket-address limit, then a short private folder of the user's.
    static std::filesystem::path socketFolder(const std::filesystem::path& preferred);
    static std::filesystem::path socketFolder();
    // A fresh control-socket path under the storage root's private "ssh" folder. Short and
    // free of the key's own characters: a socket path has a small length limit.
    static std::string uniqueSocketPath(const std::string& connectionKey);
    static std::string uniqueSocketPath(const std::filesystem::path& folder,
                                        const std::string& connectionKey);

    // The client's control check against the socket; blocks while ssh runs.
    static bool isSocketAlive(const SSHConnectionInfo& info);
    static bool isReusableSocket(const SSHConnectionInfo& info) { return isSocketAlive(info); }
    static void removeSocketIfPresent(const std::string& path);
    // Asks the master to exit; the shared connection drops for every user.
    static void closeMaster(const SSHConnectionInfo& info);

    // Closes every shared control connection: each master whose socket is in the private "ssh"
    // folder is asked to exit, and its socket file goes. Blocks for at most a few seconds.
    void teardownAll();
    void teardownAll(const std::filesystem::path& folder);

    // One non-interactive probe of the host; a sentence for the user, or none.
    static std::optional<std::string> diagnoseFailure(const SSHConnectionInfo& info, double timeoutSeconds);

    // Returns at once; the shell bootstrap of a key is installed at most once at a time.
    void ensureRemoteShellBootstrapInstalled(const SSHConnectionInfo& info);

    // A control master without a terminal on the key's stable socket, counted as one more
    // user of it; blocks while ssh logs in. The socket path, or why it failed.
    struct Headless {
        std::string host;
        std::optional<std::string> user;
        std::string connectionKey;
        std::string socketPath;
    };
    std::expected<std::string, std::string> establishHeadless(SSHConnectionInfo info);
    std::optional<std::string> activeSocketPath(const std::string& connectionKey) const;
    // Drops one user; the master is closed when none is left.
    void releaseHeadless(const std::string& connectionKey);
    // Closes every connection opened here without a pane; `wait` blocks until they are closed.
    void releaseAllHeadless(bool wait = false);
    std::vector<Headless> activeConnections() const;
    // Socket files in the folder that no connection here owns.
    std::vector<std::string> orphanedSocketPaths() const;

    // Socket files in the folder whose master no longer answers are removed (at start, what a
    // crash left behind); the number removed. Blocks while ssh checks each.
    static int removeStaleSockets(const std::filesystem::path& folder);
    static int removeStaleSockets();
    // One health pass over the connections opened here: a master that died is forgotten, its
    // socket removed and kConnectionDroppedNotification posted on the main thread (connectionKey,
    // host, socketPath). Runs every interval while a connection is open; the keys dropped.
    std::vector<std::string> checkAllConnections();
    void setHealthInterval(std::chrono::milliseconds interval) { healthInterval_ = interval; }

    void retain(const std::string& connectionKey);
    void release(const std::string& connectionKey);
    int useCount(const std::string& connectionKey) const;

private:
    mutable std::mutex lock_;
    std::map<std::string, int> uses_;
    std::set<std::string> bootstrapDone_;
    struct Entry {
        Headless headless;
        SSHConnectionInfo info;
        int users = 0;
    };
    std::map<std::string, Entry> headless_;

    void startHealthMonitoring();
    void stopHealthMonitoring();
    std::mutex healthLock_;
    std::condition_variable healthWake_;
    std::thread health_;
    bool healthRunning_ = false;
    std::chrono::milliseconds healthInterval_{30000};
};

} // namespace orvane
