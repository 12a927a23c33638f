#pragma once

// Which processes listen on which TCP ports, read from /proc: the parent table, the socket
// inodes each process holds, and the listening sockets of /proc/net/tcp and tcp6.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sys/types.h>
#include <vector>

namespace orvane {

namespace ListeningPortInspector {

struct Listener {
    pid_t pid = 0;
    int port = 0;
    auto operator<=>(const Listener&) const = default;
};

std::map<pid_t, pid_t> processParents();
// The ancestor of the foreground process whose parent is the application.
std::optional<pid_t> paneRoot(pid_t foregroundPID, const std::map<pid_t, pid_t>& parents, pid_t appPID);
std::set<int> listeningPorts(pid_t pid);

// What one scan of many panes reads of /proc, once for all of them: the parent table, and the
// listening sockets when a pane first needs them (a scan used to read /proc/net/tcp per pane).
class Scan {
public:
    Scan();
    const std::map<pid_t, pid_t>& parents() const { return parents_; }
    // Listening TCP sockets on ports above 1023 of the root and all its descendants.
    std::vector<Listener> listeners(pid_t root);

private:
    std::map<pid_t, pid_t> parents_;
    std::multimap<pid_t, pid_t> children_;
    std::optional<std::map<std::uint64_t, int>> listening_;
};

} // namespace ListeningPortInspector

} // namespace orvane
