#pragma once

#include "SnapshotEntry.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orvane::agent {

class AgentConnection;

// A folder a client opened: its last snapshot, kept in memory, and the connections that
// asked to hear of changes to it.
class Workspace {
public:
    struct Subscriber {
        std::shared_ptr<AgentConnection> connection;
        bool showHidden = false;
    };

    Workspace(std::string id, std::string rootPath);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::string& id() const { return id_; }
    const std::string& rootPath() const { return rootPath_; }

    remote::WorkspaceSnapshot snapshot() const;
    // Stores the scan and returns the new version.
    std::int64_t replaceSnapshot(const std::vector<remote::SnapshotEntry>& entries);
    // Stores the scan only when sizes or modification times differ; the new version if so.
    std::optional<std::int64_t> replaceSnapshotIfChanged(const std::vector<remote::SnapshotEntry>& entries);
    void recordEntry(const remote::SnapshotEntry& entry);
    // Drops the entry at relativePath and, for a folder, everything below it.
    void removeEntries(const std::string& relativePath, bool withChildren);

    // Adds a subscriber and starts the polling watch the first time.
    void subscribe(std::shared_ptr<AgentConnection> connection, bool showHidden,
                   std::chrono::milliseconds watchInterval);

private:
    void watchLoop(std::chrono::milliseconds interval);
    void watchOnce();

    const std::string id_;
    const std::string rootPath_;

    // Entries in scan order; the index by path is built only when something needs it, so
    // storing a fresh scan of a large tree costs no hashing.
    void ensureIndex();
    mutable std::shared_mutex mu_;
    std::vector<remote::SnapshotEntry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
    bool indexed_ = true;
    std::int64_t version_ = 0;

    std::mutex subMu_;
    std::vector<Subscriber> subscribers_;

    std::mutex watchMu_;
    std::condition_variable watchWake_;
    bool watchStop_ = false;
    std::once_flag watcherOnce_;
    std::thread watcher_;
};

} // namespace orvane::agent
