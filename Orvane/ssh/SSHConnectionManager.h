#pragma once

#include "ssh/SSHConnectionInfo.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace orvane {

// The shared SSH control connections: one control master per user, host and port.
class SSHConnectionManager {
public:
    static SSHConnectionManager& shared();

    static std::string connectionKey(const std::string& host, const std::optional<std::string>& user,
                                     std::optional<int> port);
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

    void retain(const std::string& connectionKey);
    void release(const std::string& connectionKey);
    int useCount(const std::string& connectionKey) const;

private:
    mutable std::mutex lock_;
    std::map<std::string, int> uses_;
    std::set<std::string> bootstrapDone_;
};

} // namespace orvane
