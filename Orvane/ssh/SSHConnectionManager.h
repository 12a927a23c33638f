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
