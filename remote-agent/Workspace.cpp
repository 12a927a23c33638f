/*
 * Holds one folder's file list with a version number and pushes a new list to subscribers when a
 * scan finds a change. Edits through recordEntry and removeEntries and full replacements all raise
 * the version under the same lock. The path index is built only when needed and dropped whenever
 * positions in the list may have moved. The first subscription starts a thread that rescans at
 * intervals until the destructor stops it. Three mutexes guard the entries, the subscribers and
 * the stop flag separately.
 */
#include "Workspace.h"

#include "AgentConnection.h"
#include "WorktreeScanner.h"

namespace orvane::agent {

Workspace::Workspace(std::string id, std::string rootPath)
    : id_(std::move(id)), rootPath_(std::move(rootPath)) {}

Workspace::~Workspace() {
    {
        // The flag is set under the mutex, so the watcher cannot check it and then miss the
        // wake-up. The join also waits for a scan in progress.
        std::lock_guard lock(watchMu_);
        watchStop_ = true;
    }
    watchWake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
}

remote::WorkspaceSnapshot Workspace::snapshot() const {
    std::shared_lock lock(mu_);
    return remote::WorkspaceSnapshot{id_, version_, entries_};
}

// The caller must hold mu_ exclusively, since this writes the index.
void Workspace::ensureIndex() {
    if (indexed_) return;
    index_.clear();
    index_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
        index_[entries_[i].path] = i;
    indexed_ = true;
}

std::int64_t Workspace::replaceSnapshot(const std::vector<remote::SnapshotEntry>& entries) {
    // The copy is made before locking, and after the swap it holds the old list, which is freed
    // once the lock is released. Readers are not blocked by either.
    std::vector<remote::SnapshotEntry> copy = entries;
    std::unique_lock lock(mu_);
    entries_.swap(copy);
    index_.clear();
    indexed_ = false;
    return ++version_;
}

std::optional<std::int64_t>
Workspace::replaceSnapshotIfChanged(const std::vector<remote::SnapshotEntry>& entries) {
    std::unique_lock lock(mu_);
    ensureIndex();
    // Compares path, modification time and size, so a mere change of order does not count.
    bool same = entries.size() == index_.size();
    for (std::size_t i = 0; same && i < entries.size(); ++i) {
        auto it = index_.find(entries[i].path);
        same = it != index_.end() && entries_[it->second].mtimeNs == entries[i].mtimeNs &&
               entries_[it->second].size == entries[i].size;
    }
    if (same) return std::nullopt;
    entries_ = entries;
    index_.clear();
    indexed_ = false;
    return ++version_;
}

void Workspace::recordEntry(const remote::SnapshotEntry& entry) {
    std::unique_lock lock(mu_);
    ensureIndex();
    if (auto it = index_.find(entry.path); it != index_.end()) {
        entries_[it->second] = entry;
    } else {
        index_.emplace(entry.path, entries_.size());
        entries_.push_back(entry);
    }
    ++version_;
}

void Workspace::removeEntries(const std::string& relativePath, bool withChildren) {
    std::unique_lock lock(mu_);
    // The added slash limits children to the folder itself: "src" covers "src/a.c" but not
    // "src2/a.c".
    std::string prefix = relativePath + "/";
    std::erase_if(entries_, [&](const remote::SnapshotEntry& e) {
        return e.path == relativePath || (withChildren && e.path.starts_with(prefix));
    });
    index_.clear();
    indexed_ = false;
    ++version_;
}

void Workspace::subscribe(std::shared_ptr<AgentConnection> connection, bool showHidden,
                          std::chrono::milliseconds watchInterval) {
    {
        std::lock_guard lock(subMu_);
        subscribers_.push_back({std::move(connection), showHidden});
    }
    // The thread starts once, so the first subscriber's interval stays in force for later ones.
    std::call_once(watcherOnce_,
                   [&] { watcher_ = std::thread([this, watchInterval] { watchLoop(watchInterval); }); });
}

void Workspace::watchLoop(std::chrono::milliseconds interval) {
    std::unique_lock lock(watchMu_);
    // A timeout with the flag still unset returns false and leads to a scan; a set flag ends the
    // loop.
    while (!watchWake_.wait_for(lock, interval, [this] { return watchStop_; })) {
        // Unlocked during the scan, so the destructor can set the flag without waiting for the
        // scan to finish.
        lock.unlock();
        watchOnce();
        lock.lock();
    }
}

void Workspace::watchOnce() {
    std::vector<Subscriber> current;
    {
        std::lock_guard lock(subMu_);
        // A copy lets new subscribers join while the slow scan runs.
        current = subscribers_;
    }
    if (current.empty()) return;
    // The first subscriber's hidden setting serves them all.
    auto entries = WorktreeScanner::scan(rootPath_, current.front().showHidden, 50);
    auto version = replaceSnapshotIfChanged(entries);
    if (!version) return;
    remote::WorkspaceSnapshot event{id_, *version, std::move(entries)};
    std::string line = remote::encodeSnapshotEventLine(event);
    std::lock_guard lock(subMu_);
    std::vector<Subscriber> kept;
    // A subscriber whose connection no longer takes the line is dropped here; there is no other
    // removal.
    for (auto& s : subscribers_)
        if (s.connection->postLine(line)) kept.push_back(std::move(s));
    subscribers_ = std::move(kept);
}

} // namespace orvane::agent
