#include "Workspace.h"

#include "AgentConnection.h"
#include "WorktreeScanner.h"

namespace orvane::agent {

Workspace::Workspace(std::string id, std::string rootPath)
    : id_(std::move(id)), rootPath_(std::move(rootPath)) {}

Workspace::~Workspace() {
    {
        std::lock_guard lock(watchMu_);
        watchStop_ = true;
    }
    watchWake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
}

remote::WorkspaceSnapshot Workspace::snapshot() const {
    std::shared_lock lock(mu_);
    remote::WorkspaceSnapshot s;
    s.workspaceID = id_;
    s.version = version_;
    s.entries.reserve(snapshot_.size());
    for (const auto& [path, entry] : snapshot_)
        s.entries.push_back(entry);
    return s;
}

std::int64_t Workspace::replaceSnapshot(const std::vector<remote::SnapshotEntry>& entries) {
    std::unordered_map<std::string, remote::SnapshotEntry> next;
    next.reserve(entries.size());
    for (const auto& e : entries)
        next.emplace(e.path, e);
    std::unique_lock lock(mu_);
    snapshot_.swap(next);
    return ++version_;
}

std::optional<std::int64_t>
Workspace::replaceSnapshotIfChanged(const std::vector<remote::SnapshotEntry>& entries) {
    std::unique_lock lock(mu_);
    bool same = entries.size() == snapshot_.size();
    for (std::size_t i = 0; same && i < entries.size(); ++i) {
        auto it = snapshot_.find(entries[i].path);
        same = it != snapshot_.end() && it->second.mtimeNs == entries[i].mtimeNs &&
               it->second.size == entries[i].size;
    }
    if (same) return std::nullopt;
    snapshot_.clear();
    for (const auto& e : entries)
        snapshot_.emplace(e.path, e);
    return ++version_;
}

void Workspace::recordEntry(const remote::SnapshotEntry& entry) {
    std::unique_lock lock(mu_);
    snapshot_[entry.path] = entry;
    ++version_;
}

void Workspace::removeEntries(const std::string& relativePath, bool withChildren) {
    std::unique_lock lock(mu_);
    snapshot_.erase(relativePath);
    if (withChildren) {
        std::string prefix = relativePath + "/";
        std::erase_if(snapshot_, [&](const auto& item) { return item.first.starts_with(prefix); });
    }
    ++version_;
}

void Workspace::subscribe(std::shared_ptr<AgentConnection> connection, bool showHidden,
                          std::chrono::milliseconds watchInterval) {
    {
        std::lock_guard lock(subMu_);
        subscribers_.push_back({std::move(connection), showHidden});
    }
    std::call_once(watcherOnce_,
                   [&] { watcher_ = std::thread([this, watchInterval] { watchLoop(watchInterval); }); });
}

void Workspace::watchLoop(std::chrono::milliseconds interval) {
    std::unique_lock lock(watchMu_);
    while (!watchWake_.wait_for(lock, interval, [this] { return watchStop_; })) {
        lock.unlock();
        watchOnce();
        lock.lock();
    }
}

void Workspace::watchOnce() {
    std::vector<Subscriber> current;
    {
        std::lock_guard lock(subMu_);
        current = subscribers_;
    }
    if (current.empty()) return;
    // The first subscriber's hidden setting serves them all.
    auto entries = WorktreeScanner::scan(rootPath_, current.front().showHidden, 50);
    auto version = replaceSnapshotIfChanged(entries);
    if (!version) return;
    remote::WorkspaceSnapshot event{id_, *version, std::move(entries)};
    std::string line = remote::encodeLine(remote::snapshotEventToWire(event));
    std::lock_guard lock(subMu_);
    std::vector<Subscriber> kept;
    for (auto& s : subscribers_)
        if (s.connection->writeLine(line)) kept.push_back(std::move(s));
    subscribers_ = std::move(kept);
}

} // namespace orvane::agent
