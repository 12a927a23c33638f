#include "SnapshotEntry.h"

namespace orvane::remote {
namespace {

WireValue entriesToWire(const std::vector<SnapshotEntry>& entries, bool emptyAsNull) {
    if (entries.empty()) return emptyAsNull ? WireValue(nullptr) : WireValue::array();
    WireValue list = WireValue::array();
    for (const auto& e : entries)
        list.push_back(toWire(e));
    return list;
}

template <typename T> bool read(const WireValue& object, const char* key, T& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    try {
        out = it->get<T>();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

} // namespace

WireValue toWire(const SnapshotEntry& e) {
    WireValue out = WireValue::object();
    out["path"] = e.path;
    out["name"] = e.name;
    out["kind"] = e.kind;
    out["size"] = e.size;
    out["mtime_ns"] = e.mtimeNs;
    out["hidden"] = e.hidden;
    out["symlink"] = e.symlink;
    return out;
}

std::optional<SnapshotEntry> snapshotEntryFromWire(const WireValue& value) {
    if (!value.is_object()) return std::nullopt;
    SnapshotEntry e;
    if (!read(value, "path", e.path) || !read(value, "name", e.name) || !read(value, "kind", e.kind) ||
        !read(value, "size", e.size) || !read(value, "mtime_ns", e.mtimeNs) ||
        !read(value, "hidden", e.hidden) || !read(value, "symlink", e.symlink))
        return std::nullopt;
    return e;
}

WireValue toWire(const WorkspaceSnapshot& s, bool emptyAsNull) {
    WireValue out = WireValue::object();
    out["entries"] = entriesToWire(s.entries, emptyAsNull);
    out["entry_count"] = s.entries.size();
    out["version"] = s.version;
    out["workspace_id"] = s.workspaceID;
    return out;
}

WireValue snapshotEventToWire(const WorkspaceSnapshot& s) {
    WireValue result = WireValue::object();
    result["entries"] = entriesToWire(s.entries, true);
    result["entry_count"] = s.entries.size();
    result["event"] = "snapshot_updated";
    result["version"] = s.version;
    result["workspace_id"] = s.workspaceID;
    WireValue out = WireValue::object();
    out["jsonrpc"] = "2.0";
    out["result"] = std::move(result);
    return out;
}

std::optional<WorkspaceSnapshot> workspaceSnapshotFromWire(const WireValue& value) {
    if (!value.is_object()) return std::nullopt;
    WorkspaceSnapshot s;
    if (!read(value, "workspace_id", s.workspaceID) || !read(value, "version", s.version))
        return std::nullopt;
    if (auto it = value.find("entries"); it != value.end() && it->is_array()) {
        for (const auto& item : *it) {
            auto e = snapshotEntryFromWire(item);
            if (!e) continue; // one bad entry drops that entry only
            s.entries.push_back(std::move(*e));
        }
    }
    return s;
}

} // namespace orvane::remote
