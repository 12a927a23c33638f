/*
 * Converts workspace snapshots to JSON and back. There are two encoders, one building a value tree
 * and one appending text, and both must write the same members in the same order, so a new field
 * has to be added to each. The text functions share one writer for the entry list and one for the
 * members after it. Decoding is lenient about absent and null members but refuses values that
 * cannot be converted.
 */
#include "SnapshotEntry.h"

namespace orvane::remote {
namespace {

WireValue entriesToWire(const std::vector<SnapshotEntry>& entries, bool emptyAsNull) {
    // Either spelling of an empty list decodes to an empty snapshot, since the decoder walks
    // arrays only.
    if (entries.empty()) return emptyAsNull ? WireValue(nullptr) : WireValue::array();
    WireValue list = WireValue::array();
    for (const auto& e : entries)
        list.push_back(toWire(e));
    return list;
}

// Returns false only when a value is present and cannot be converted. A missing or null member
// leaves out as it was, so the struct's default stays: {"size":null} keeps 0, while {"size":"4"}
// fails.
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

void appendEntries(std::string& out, const std::vector<SnapshotEntry>& entries, bool emptyAsNull) {
    if (entries.empty()) {
        out += emptyAsNull ? "null" : "[]";
        return;
    }
    out.push_back('[');
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out.push_back(',');
        appendSnapshotEntryJSON(out, entries[i]);
    }
    out.push_back(']');
}

// Writes the members after the entry list and closes the object that the caller opened. The event
// member goes between entry_count and version, where snapshotEventToWire puts it.
void appendTail(std::string& out, const WorkspaceSnapshot& s, bool withEvent) {
    out += ",\"entry_count\":";
    out += std::to_string(s.entries.size());
    if (withEvent) out += ",\"event\":\"snapshot_updated\"";
    out += ",\"version\":";
    out += std::to_string(s.version);
    out += ",\"workspace_id\":";
    appendJSONString(out, s.workspaceID);
    out.push_back('}');
}

} // namespace

// Each literal brings its own comma, and the last one closes the object. Only the strings need
// escaping.
void appendSnapshotEntryJSON(std::string& out, const SnapshotEntry& e) {
    out += "{\"path\":";
    appendJSONString(out, e.path);
    out += ",\"name\":";
    appendJSONString(out, e.name);
    out += ",\"kind\":";
    appendJSONString(out, e.kind);
    out += ",\"size\":";
    out += std::to_string(e.size);
    out += ",\"mtime_ns\":";
    out += std::to_string(e.mtimeNs);
    out += e.hidden ? ",\"hidden\":true" : ",\"hidden\":false";
    out += e.symlink ? ",\"symlink\":true}" : ",\"symlink\":false}";
}

std::string encodeSnapshot(const WorkspaceSnapshot& s, bool emptyAsNull) {
    std::string out;
    // An estimate that saves regrowing: 1000 entries reserve 128,064 bytes. Longer paths cost a
    // reallocation, nothing more.
    out.reserve(64 + s.entries.size() * 128);
    out += "{\"entries\":";
    appendEntries(out, s.entries, emptyAsNull);
    appendTail(out, s, false);
    return out;
}

std::string encodeSnapshotEventLine(const WorkspaceSnapshot& s) {
    std::string out;
    out.reserve(96 + s.entries.size() * 128);
    out += "{\"jsonrpc\":\"2.0\",\"result\":{\"entries\":";
    appendEntries(out, s.entries, true);
    appendTail(out, s, true);
    // appendTail has closed the result, so this brace closes the message around it.
    out += "}\n";
    return out;
}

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

// An entry is taken whole or not at all, yet {} is accepted and gives empty strings, zeros and
// false.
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

// A bad workspace_id or version refuses the snapshot, while entries that are missing or not an
// array just give an empty list. entry_count is not read, so after dropped entries the list can be
// shorter than the count that was sent.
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
