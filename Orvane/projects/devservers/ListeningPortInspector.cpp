#include "projects/devservers/ListeningPortInspector.h"

#include "terminal/ProcessInspector.h"

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace orvane::ListeningPortInspector {

namespace {

// Socket inode → port of every TCP socket in the listening state ("0A").
std::map<unsigned long, int> listeningInodes() {
    std::map<unsigned long, int> out;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state != "0A") continue;
            auto colon = local.rfind(':');
            if (colon == std::string::npos) continue;
            int port = static_cast<int>(std::stoul(local.substr(colon + 1), nullptr, 16));
            if (inode) out[inode] = port;
        }
    }
    return out;
}

std::set<unsigned long> socketInodes(pid_t pid) {
    std::set<unsigned long> out;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    char target[128];
    while (auto* e = ::readdir(d)) {
        std::string link = dir + "/" + e->d_name;
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        std::string t(target);
        if (t.rfind("socket:[", 0) == 0) out.insert(std::stoul(t.substr(8)));
    }
    ::closedir(d);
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
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        out[static_cast<pid_t>(pid)] = static_cast<pid_t>(ppid);
    }
    ::closedir(d);
    return out;
}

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

std::vector<Listener> listeners(pid_t root, const std::map<pid_t, pid_t>& parents) {
    std::set<pid_t> tree = {root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents)
            if (tree.contains(parent) && tree.insert(pid).second) grew = true;
    }
    auto inodes = listeningInodes();
    std::set<Listener> found;
    for (pid_t pid : tree)
        for (auto inode : socketInodes(pid))
            if (auto it = inodes.find(inode); it != inodes.end() && it->second > 1023) found.insert({pid, it->second});
    return {found.begin(), found.end()};
}

std::set<int> listeningPorts(pid_t pid) {
    auto inodes = listeningInodes();
    std::set<int> out;
    for (auto inode : socketInodes(pid))
        if (auto it = inodes.find(inode); it != inodes.end()) out.insert(it->second);
    return out;
}

} // namespace orvane::ListeningPortInspector
