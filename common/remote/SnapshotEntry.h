#pragma once

#include "RemoteAgentProtocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::remote {

// One file or folder of a workspace's tree.
struct SnapshotEntry {
    std::string path; // relative to the root, "/"-separated
    std::string name;
    std::string kind; // "folder" or "file" (a link is a file)
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool hidden = false;
    bool symlink = false;

    bool operator==(const SnapshotEntry&) const = default;
};

WireValue toWire(const SnapshotEntry& entry);
std::optional<SnapshotEntry> snapshotEntryFromWire(const WireValue& value);

// The snapshot object of "build_snapshot", "get_snapshot" and the "snapshot_updated" event.
struct WorkspaceSnapshot {
    std::string workspaceID;
    std::int64_t version = 0;
    std::vector<SnapshotEntry> entries;
};

// emptyAsNull: an empty list goes out as null, as a fresh scan reports it.
WireValue toWire(const WorkspaceSnapshot& snapshot, bool emptyAsNull);
WireValue snapshotEventToWire(const WorkspaceSnapshot& snapshot);
// The same JSON as toWire and snapshotEventToWire, written straight to text: a snapshot
// of a large tree is too big to build as a value tree first.
std::string encodeSnapshot(const WorkspaceSnapshot& snapshot, bool emptyAsNull);
std::string encodeSnapshotEventLine(const WorkspaceSnapshot& snapshot);
// One entry's JSON object, for writers that send a snapshot while it is being scanned.
void appendSnapshotEntryJSON(std::string& out, const SnapshotEntry& entry);
std::optional<WorkspaceSnapshot> workspaceSnapshotFromWire(const WireValue& value);

} // namespace orvane::remote
