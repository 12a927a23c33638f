#pragma once

#include "JSONValue.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

// The application's copy of a remote project's file tree, as the agent last described it.
// Filled on the connection's queue; read from any thread, old or new snapshot whole.
class RemoteWorktreeSnapshot {
public:
    struct Entry {
        std::string relativePath;
        std::string name;
        std::string kind; // "folder" is a directory, anything else a leaf
        std::int64_t size = 0;
        std::int64_t mtimeNs = 0;
        bool hidden = false;
        bool symlink = false;
        bool operator==(const Entry&) const = default;
    };

    // Replaces the whole index, unless it already holds a newer numbered snapshot.
    void populate(const std::string& rootPath, std::int64_t version, const std::vector<JSONValue>& entries);

    // Sorted children (folders first, then by name, case-insensitively); none is the root.
    std::vector<Entry> children(const std::optional<std::string>& directory = std::nullopt) const;
    std::string rootPath() const;
    std::int64_t version() const;
    std::size_t entryCount() const;
    std::vector<Entry> allEntries() const;
    bool isKnownDirectory(const std::string& relativePath) const;

private:
    mutable std::mutex lock_;
    std::int64_t version_ = 0;
    std::string rootPath_;
    std::map<std::string, std::vector<Entry>> childrenByDir_;
    std::map<std::string, Entry> entriesByPath_;
    std::set<std::string> knownDirs_{""};
};

} // namespace orvane
