/*
 * Answers questions about processes by parsing text under /proc. One parser turns a pid's stat
 * file into a row; the full listing applies it to each numeric directory, and the tree walk and
 * foreground lookup build on that. Ports come from a join: the machine's listening sockets keyed
 * by inode are matched with the socket inodes among a process's open descriptors. No state is kept
 * between calls, so two calls may see different processes, and one that vanishes midway is left
 * out instead of raising an error.
 */
#include "terminal/ProcessInspector.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

namespace orvane {

namespace {

std::string readWhole(const std::string& path) { return ProcessInspector::readProcFile(path); }

} // namespace

// A process that ends while its file is read fails the read with ESRCH; that is an empty answer.
std::string ProcessInspector::readProcFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string out;
    char buffer[4096];
    for (;;) {
        // Files under /proc report no useful size, so the loop reads until the end instead of
        // sizing a buffer first.
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // An error ends the loop just like end of file, so whatever was read before it is still
        // returned.
        if (n <= 0) break;
        out.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return out;
}

std::optional<ProcessRow> ProcessInspector::process(pid_t pid) {
    auto text = readWhole("/proc/" + std::to_string(pid) + "/stat");
    // The name may itself hold spaces and parentheses, so it runs from the first '(' to the last
    // ')'. For "42 (a) b) S 1 42" the name is "a) b" and the fields start at S.
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcessRow row;
    row.pid = pid;
    row.name = text.substr(open + 1, close - open - 1);
    // Skips the closing parenthesis and the space after it, so that f[0] is the state.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (rest >> field) f.push_back(field);
    // Fields after the name: state(0) ppid(1) pgrp(2) ... starttime(19).
    if (f.size() < 20) return std::nullopt;
    row.state = f[0].empty() ? '?' : f[0][0];
    row.parent = std::stoi(f[1]);
    row.group = std::stoi(f[2]);
    row.startTime = std::stoull(f[19]);
    return row;
}

std::vector<ProcessRow> ProcessInspector::allProcesses() {
    std::vector<ProcessRow> out;
    DIR* dir = ::opendir("/proc");
    if (!dir) return out;
    while (auto* entry = ::readdir(dir)) {
        std::string n = entry->d_name;
        // Only directories named entirely with digits are processes; entries such as "self" or
        // "net" would make stoi throw.
        if (n.empty() || !std::all_of(n.begin(), n.end(), ::isdigit)) continue;
        if (auto row = process(std::stoi(n))) out.push_back(*row);
    }
    ::closedir(dir);
    return out;
}

std::vector<ProcessRow> ProcessInspector::descendants(pid_t root) {
    // One listing is indexed by parent, so the whole walk works on the same snapshot and reads
    // /proc once.
    std::multimap<pid_t, ProcessRow> children;
    for (auto& p : allProcesses()) children.emplace(p.parent, p);
    std::vector<ProcessRow> out;
    // Breadth first: with 11 and 12 below root 10, and 13 below 11, the result is 11, 12, 13.
    std::vector<pid_t> frontier = {root};
    while (!frontier.empty()) {
        pid_t at = frontier.front();
        frontier.erase(frontier.begin());
        auto [b, e] = children.equal_range(at);
        for (auto it = b; it != e; ++it) {
            out.push_back(it->second);
            frontier.push_back(it->second.pid);
        }
    }
    return out;
}

std::optional<std::string> ProcessInspector::foregroundJob(pid_t shell, pid_t foregroundGroup) {
    // A shell that leads its own group has that group's id as its pid, so equality means the shell
    // itself holds the terminal.
    if (foregroundGroup <= 0 || foregroundGroup == shell) return std::nullopt;
    // The group's leader names the job; when it has gone, any member does.
    if (auto leader = process(foregroundGroup)) return leader->name;
    for (auto& p : descendants(shell))
        if (p.group == foregroundGroup) return p.name;
    return std::nullopt;
}

std::set<std::uint64_t> ProcessInspector::socketInodes(pid_t pid) {
    std::set<std::uint64_t> out;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    char target[128];
    while (auto* e = ::readdir(d)) {
        // readlinkat adds no terminator, so one byte is held back for it. The "." and ".." entries
        // are not links, fail here and are skipped.
        ssize_t n = ::readlinkat(::dirfd(d), e->d_name, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        // A socket link reads "socket:[12345]"; the digits start at offset 8 and strtoull stops at
        // the bracket.
        if (std::string_view(target).starts_with("socket:[")) out.insert(std::strtoull(target + 8, nullptr, 10));
    }
    ::closedir(d);
    return out;
}

std::map<std::uint64_t, ListeningPort> ProcessInspector::listeningSockets() {
    std::map<std::uint64_t, ListeningPort> out;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        auto text = readWhole(table);
        std::string_view rest = text;
        // When there is no newline, npos + 1 wraps to 0 and nothing is removed, so an empty table
        // simply skips the loop below.
        rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1)); // heading
        while (!rest.empty()) {
            auto end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            // Fields: slot local remote state queues timer retransmits uid timeout inode.
            std::string_view f[10];
            std::size_t n = 0, at = 0;
            while (n < 10 && at < line.size()) {
                at = line.find_first_not_of(' ', at);
                if (at == std::string_view::npos) break;
                // The last field has no space after it; min turns npos into the line's end.
                auto stop = std::min(line.size(), line.find(' ', at));
                f[n++] = line.substr(at, stop - at);
                at = stop;
            }
            if (n < 10 || f[3] != "0A") continue; // listening
            // Address and port are hexadecimal: "0100007F:1F90" gives port 8080, while the address
            // stays as the raw text "0100007F".
            auto colon = f[1].rfind(':');
            if (colon == std::string_view::npos) continue;
            ListeningPort p;
            p.port = int(std::strtol(std::string(f[1].substr(colon + 1)).c_str(), nullptr, 16));
            p.address = std::string(f[1].substr(0, colon));
            out.emplace(std::strtoull(std::string(f[9]).c_str(), nullptr, 10), std::move(p));
        }
    }
    return out;
}

std::vector<ListeningPort> ProcessInspector::listeningPorts(const std::vector<pid_t>& pids) {
    auto sockets = listeningSockets();
    std::vector<ListeningPort> out;
    std::set<std::uint64_t> taken; // a socket shared after a fork counts for its first holder
    for (pid_t pid : pids)
        for (auto inode : socketInodes(pid)) {
            auto it = sockets.find(inode);
            // The inode is marked as taken only once it is known to be listening, because the &&
            // and || tests run left to right.
            if (it == sockets.end() || !taken.insert(inode).second) continue;
            ListeningPort p = it->second;
            p.pid = pid;
            // A process listening on one port over both IPv4 and IPv6 has two sockets but gets one
            // row.
            if (std::none_of(out.begin(), out.end(), [&](auto& q) { return q.port == p.port && q.pid == p.pid; }))
                out.push_back(p);
        }
    // Stable, so processes sharing a port stay in the order of pids.
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.port < b.port; });
    return out;
}

} // namespace orvane
