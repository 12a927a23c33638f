#pragma once

// What runs in a pane, read from /proc: the foreground job on the pane's terminal, the
// processes below its shell and the TCP ports they listen on.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

struct ProcessRow {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    char state = '?';
    // Clock ticks since boot: with the pid, it names one process across time.
    std::uint64_t startTime = 0;
    std::string name;
    bool operator==(const ProcessRow&) const = default;
};

struct ListeningPort {
    int port = 0;
    pid_t pid = 0;
    std::string address;
    bool operator==(const ListeningPort&) const = default;
};

namespace ProcessInspector {

// The whole of a /proc file; empty when it cannot be read (the process may have ended meanwhile).
std::string readProcFile(const std::string& path);
std::optional<ProcessRow> process(pid_t pid);
std::vector<ProcessRow> allProcesses();
// Every process below root (root itself left out), parents before their children.
std::vector<ProcessRow> descendants(pid_t root);
// The name of the job in the foreground of a pane; none while the shell itself is there.
std::optional<std::string> foregroundJob(pid_t shell, pid_t foregroundGroup);
// TCP sockets in the listening state owned by the given processes, by port.
std::vector<ListeningPort> listeningPorts(const std::vector<pid_t>& pids);
// Every listening TCP socket of the machine by its inode (no pid): /proc/net/tcp and tcp6 read
// once, so a scan over many processes reads them once, not once per process.
std::map<std::uint64_t, ListeningPort> listeningSockets();
// The socket inodes a process holds open.
std::set<std::uint64_t> socketInodes(pid_t pid);

} // namespace ProcessInspector
} // namespace orvane
