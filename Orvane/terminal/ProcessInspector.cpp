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

namespace orvane {

namespace {

std::string readWhole(const std::string& path) { return ProcessInspector::readProcFile(path); }

// The socket inodes a process holds open.
std::set<std::uint64_t> socketInodes(pid_t pid) {
    std::set<std::uint64_t> out;
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        auto target = std::filesystem::read_symlink(it->path(), ec);
        if (ec) {
            ec.clear();
            continue;
        }
        auto t = target.string();
        if (t.starts_with("socket:[")) out.insert(std::stoull(t.substr(8)));
    }
    return out;
}

} // namespace

// A process that ends while its file is read fails the read with ESRCH; that is an empty answer.
std::string ProcessInspector::readProcFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string out;
    char buffer[4096];
    for (;;) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return out;
}

std::optional<ProcessRow> ProcessInspector::process(pid_t pid) {
    auto text = readWhole("/proc/" + std::to_string(pid) + "/stat");
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcessRow row;
    row.pid = pid;
    row.name = text.substr(open + 1, close - open - 1);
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
        if (n.empty() || !std::all_of(n.begin(), n.end(), ::isdigit)) continue;
        if (auto row = process(std::stoi(n))) out.push_back(*row);
    }
    ::closedir(dir);
    return out;
}

std::vector<ProcessRow> ProcessInspector::descendants(pid_t root) {
    std::multimap<pid_t, ProcessRow> children;
    for (auto& p : allProcesses()) children.emplace(p.parent, p);
    std::vector<ProcessRow> out;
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
    if (foregroundGroup <= 0 || foregroundGroup == shell) return std::nullopt;
    // The group's leader names the job; when it has gone, any member does.
    if (auto leader = process(foregroundGroup)) return leader->name;
    for (auto& p : descendants(shell))
        if (p.group == foregroundGroup) return p.name;
    return std::nullopt;
}

std::vector<ListeningPort> ProcessInspector::listeningPorts(const std::vector<pid_t>& pids) {
    std::map<std::uint64_t, pid_t> owner;
    for (pid_t pid : pids)
        for (auto inode : socketInodes(pid)) owner.emplace(inode, pid);
    std::vector<ListeningPort> out;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream in(readWhole(table));
        std::string line;
        std::getline(in, line); // heading
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            std::uint64_t inode = 0;
            f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state != "0A") continue; // listening
            auto it = owner.find(inode);
            if (it == owner.end()) continue;
            auto colon = local.rfind(':');
            if (colon == std::string::npos) continue;
            ListeningPort p;
            p.port = std::stoi(local.substr(colon + 1), nullptr, 16);
            p.pid = it->second;
            p.address = local.substr(0, colon);
            if (std::none_of(out.begin(), out.end(), [&](auto& q) { return q.port == p.port && q.pid == p.pid; }))
                out.push_back(p);
        }
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.port < b.port; });
    return out;
}

} // namespace orvane
