/*
 * Joins three readings of /proc to tell which process listens on which port: parent pids, the
 * socket inodes a process holds, and the inodes of listening sockets. paneRoot climbs the parent
 * table from a foreground process to the top of its pane, and Scan::listeners descends from there.
 * A Scan is a snapshot, so a later state needs a new one.
 */
#include "projects/devservers/ListeningPortInspector.h"

#include "terminal/ProcessInspector.h"

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace orvane::ListeningPortInspector {

namespace {

// Socket inode → port of every TCP socket in the listening state.
std::map<std::uint64_t, int> listeningInodes() {
    std::map<std::uint64_t, int> out;
    for (const auto& [inode, socket] : ProcessInspector::listeningSockets())
        if (inode) out[inode] = socket.port;
    return out;
}

} // namespace

std::map<pid_t, pid_t> processParents() {
    std::map<pid_t, pid_t> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (auto* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (!end || *end || pid <= 0) continue;
        // A process that exits mid-read fails it with ESRCH; that reads as empty, never a throw.
        std::string text = ProcessInspector::readProcFile("/proc/" + std::string(e->d_name) + "/stat");
        // The command name may hold spaces and parentheses: the fields follow the last ")".
        auto close = text.rfind(')');
        // In "42 (a b) S 17" the parent pid starts four characters after the last parenthesis:
        // space, state, space, digit.
        if (close == std::string::npos || close + 4 >= text.size()) continue;
        // ") S ppid ...": the state is one letter.
        long ppid = std::strtol(text.c_str() + close + 4, nullptr, 10);
        out[static_cast<pid_t>(pid)] = static_cast<pid_t>(ppid);
    }
    ::closedir(d);
    return out;
}

// With the application at 100, a shell 200 below it and a server 300 below that, starting at 300
// climbs to 200 and returns it. Reaching pid 1 or a process missing from the table gives none, and
// the depth cap ends the walk in any case.
std::optional<pid_t> paneRoot(pid_t foregroundPID, const std::map<pid_t, pid_t>& parents, pid_t appPID) {
    pid_t current = foregroundPID;
    for (int depth = 0; depth < 256; ++depth) {
        auto it = parents.find(current);
        if (it == parents.end()) return std::nullopt;
        if (it->second == appPID) return current;
        if (it->second <= 1) return std::nullopt;
        current = it->second;
    }
    return std::nullopt;
}

std::set<int> listeningPorts(pid_t pid) {
    auto inodes = listeningInodes();
    std::set<int> out;
    for (auto inode : ProcessInspector::socketInodes(pid))
        if (auto it = inodes.find(inode); it != inodes.end()) out.insert(it->second);
    return out;
}

Scan::Scan() : parents_(processParents()) {
    for (const auto& [pid, parent] : parents_) children_.emplace(parent, pid);
}

std::vector<Listener> Scan::listeners(pid_t root) {
    // The set keeps a port open on both IPv4 and IPv6 from appearing twice for one process, and
    // orders the result by pid, then port.
    std::set<Listener> found;
    std::vector<pid_t> frontier = {root};
    while (!frontier.empty()) {
        pid_t pid = frontier.back();
        frontier.pop_back();
        auto inodes = ProcessInspector::socketInodes(pid);
        if (!inodes.empty()) {
            // Read at the first process that holds a socket, then reused for later panes.
            if (!listening_) listening_ = listeningInodes();
            for (auto inode : inodes)
                if (auto it = listening_->find(inode); it != listening_->end() && it->second > 1023)
                    found.insert({pid, it->second});
        }
        auto [b, e] = children_.equal_range(pid);
        for (auto it = b; it != e; ++it) frontier.push_back(it->second);
    }
    return {found.begin(), found.end()};
}

} // namespace orvane::ListeningPortInspector
