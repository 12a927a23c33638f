/*
 * Encodes and decodes the saved records of tabs and of a whole session, including their scratch
 * and frozen parts. Writing streams nested records into one JSONWriter, and toJSON parses that
 * text so both outputs share one definition. Reading goes the other way through RecordReader: the
 * fromJSON methods throw on a bad field, and the decode methods turn that into an error string.
 * The date form is passed down from the session to the frozen record, and the same form must be
 * used for writing and reading.
 */
#include "workspace/SavedTabState.h"

#include "workspace/JSONWriter.h"

namespace orvane {

bool SavedScratchState::operator==(const SavedScratchState& o) const {
    return isSSH == o.isSSH && name == o.name && colorHex == o.colorHex && sshBookmarkID == o.sshBookmarkID &&
           sshHost == o.sshHost && sshUser == o.sshUser && sshPort == o.sshPort &&
           sshRemoteDirectory == o.sshRemoteDirectory && localDirectory == o.localDirectory;
}

// The key names here are the stored format. Renaming one without the matching read in fromJSON
// would make that value disappear from records already saved.
void SavedScratchState::write(JSONWriter& w) const {
    w.beginObject();
    w.field("isSSH", isSSH);
    w.field("name", name);
    w.field("colorHex", colorHex);
    w.field("sshBookmarkID", sshBookmarkID);
    w.field("sshHost", sshHost);
    w.field("sshUser", sshUser);
    w.field("sshPort", sshPort);
    w.field("sshRemoteDirectory", sshRemoteDirectory);
    w.field("localDirectory", localDirectory);
    w.endObject();
}

// Goes through write and parses the text back, so a field added to write shows up here without
// further work.
OrderedJSON SavedScratchState::toJSON() const {
    std::string out;
    JSONWriter w(out);
    write(w);
    return OrderedJSON::parse(out);
}

namespace {
// Reads an optional integer that must fit an int. The range is tested on the wider value before
// the cast: 2147483647 passes, while 2147483648 fails the record instead of wrapping to a negative
// number. A missing value is not an error.
std::optional<int> readInt(const RecordReader& r, const char* key) {
    auto v = r.integer(key);
    if (!v) return std::nullopt;
    if (*v < INT32_MIN || *v > INT32_MAX) r.fail(key, "out of range");
    return static_cast<int>(*v);
}
} // namespace

// isSSH is the one field that must be present. The SSH and local fields are read regardless of its
// value, so a mix of both is kept as found.
SavedScratchState SavedScratchState::fromJSON(const nlohmann::json& value) {
    RecordReader r(value, "SavedScratchState");
    SavedScratchState s;
    s.isSSH = r.requiredFlag("isSSH");
    s.name = r.string("name");
    s.colorHex = r.string("colorHex");
    s.sshBookmarkID = r.uuid("sshBookmarkID");
    s.sshHost = r.string("sshHost");
    s.sshUser = r.string("sshUser");
    s.sshPort = readInt(r, "sshPort");
    s.sshRemoteDirectory = r.string("sshRemoteDirectory");
    s.localDirectory = r.string("localDirectory");
    return s;
}

void SavedFrozenState::write(JSONWriter& w, SavedDateForm form) const {
    w.beginObject();
    // The form decides how the same moment is stored: one minute into 2001 is
    // "2001-01-01T00:01:00Z" in ISO form and 60 in reference seconds.
    w.dateField("frozenAt", frozenAt, form);
    w.field("tabID", tabID);
    w.endObject();
}

OrderedJSON SavedFrozenState::toJSON(SavedDateForm form) const {
    std::string out;
    JSONWriter w(out);
    write(w, form);
    return OrderedJSON::parse(out);
}

SavedFrozenState SavedFrozenState::fromJSON(const nlohmann::json& value, SavedDateForm form) {
    RecordReader r(value, "SavedFrozenState");
    SavedFrozenState f;
    auto at = r.date("frozenAt", form);
    // A frozen record without its date is refused, and the dereference below depends on fail
    // throwing. tabID may be missing.
    if (!at) r.fail("frozenAt", "missing");
    f.frozenAt = *at;
    f.tabID = r.uuid("tabID");
    return f;
}

// Compares by value, so two tabs decoded separately from equal records match. The browser tree is
// always compared in depth, while splitTree first tries pointer identity. A new field has to be
// added here as well, or a change to it would go unnoticed by comparisons.
bool SavedTabState::operator==(const SavedTabState& o) const {
    auto sameBrowser = [](const SavedBrowserSplitNodePtr& a, const SavedBrowserSplitNodePtr& b) {
        return (!a || !b) ? (!a && !b) : *a == *b;
    };
    return kind == o.kind && spaceID == o.spaceID && rootPath == o.rootPath && webName == o.webName &&
           webURL == o.webURL && webColorHex == o.webColorHex && webStoreID == o.webStoreID &&
           webHasCustomName == o.webHasCustomName && webProfileID == o.webProfileID &&
           sameBrowser(webSplitTree, o.webSplitTree) && webIsFrozen == o.webIsFrozen &&
           webIsPinned == o.webIsPinned && webPinnedFavicon == o.webPinnedFavicon &&
           SavedSplitNodeEq::same(splitTree, o.splitTree) && splitDirection == o.splitDirection &&
           splitRatio == o.splitRatio && isSyncInputEnabled == o.isSyncInputEnabled &&
           activeWorkspaceName == o.activeWorkspaceName && sshBookmarkID == o.sshBookmarkID &&
           sshHost == o.sshHost && sshUser == o.sshUser && sshPort == o.sshPort &&
           sshRemoteDirectory == o.sshRemoteDirectory && sshName == o.sshName &&
           sshColorHex == o.sshColorHex && sshTmuxSessionName == o.sshTmuxSessionName &&
           sshMulvoSessionName == o.sshMulvoSessionName && sshMulvoTerminalID == o.sshMulvoTerminalID &&
           canvasName == o.canvasName && canvasColorHex == o.canvasColorHex &&
           canvasFilePath == o.canvasFilePath && canvasRootPath == o.canvasRootPath &&
           canvasActiveFilePath == o.canvasActiveFilePath && gutter == o.gutter && groupID == o.groupID &&
           projectID == o.projectID && taskID == o.taskID && scratch == o.scratch && frozen == o.frozen &&
           terminalEngine == o.terminalEngine;
}

// Writes the tab's fields in a fixed order. For nested records the key is written only when the
// record exists, and must come directly before the nested write that supplies its value. A new
// field needs a line here, in fromJSON and in operator==.
void SavedTabState::write(JSONWriter& w, SavedDateForm form) const {
    w.beginObject();
    w.field("kind", std::string(toRaw(kind)));
    w.field("spaceID", spaceID);
    w.field("rootPath", rootPath);
    w.field("webName", webName);
    w.field("webURL", webURL);
    w.field("webColorHex", webColorHex);
    w.field("webStoreID", webStoreID);
    w.field("webHasCustomName", webHasCustomName);
    w.field("webProfileID", webProfileID);
    if (webSplitTree) {
        w.key("webSplitTree");
        webSplitTree->write(w);
    }
    w.field("webIsFrozen", webIsFrozen);
    w.field("webIsPinned", webIsPinned);
    // The favicon is binary, so it goes through dataField, and fromJSON reads it back with data
    // rather than string.
    w.dataField("webPinnedFavicon", webPinnedFavicon);
    if (splitTree) {
        w.key("splitTree");
        splitTree->write(w);
    }
    if (splitDirection) w.field("splitDirection", toRaw(*splitDirection));
    w.field("splitRatio", splitRatio);
    w.field("isSyncInputEnabled", isSyncInputEnabled);
    w.field("activeWorkspaceName", activeWorkspaceName);
    w.field("sshBookmarkID", sshBookmarkID);
    w.field("sshHost", sshHost);
    w.field("sshUser", sshUser);
    w.field("sshPort", sshPort);
    w.field("sshRemoteDirectory", sshRemoteDirectory);
    w.field("sshName", sshName);
    w.field("sshColorHex", sshColorHex);
    w.field("sshTmuxSessionName", sshTmuxSessionName);
    w.field("sshMulvoSessionName", sshMulvoSessionName);
    w.field("sshMulvoTerminalID", sshMulvoTerminalID);
    w.field("canvasName", canvasName);
    w.field("canvasColorHex", canvasColorHex);
    w.field("canvasFilePath", canvasFilePath);
    w.field("canvasRootPath", canvasRootPath);
    w.field("canvasActiveFilePath", canvasActiveFilePath);
    if (gutter) {
        w.key("gutter");
        // The gutter state is kept as a JSON value and passed through whole, so its inner keys
        // survive a round trip without being known here.
        w.rawJSON(gutter->value);
    }
    w.field("groupID", groupID);
    w.field("projectID", projectID);
    w.field("taskID", taskID);
    if (scratch) {
        w.key("scratch");
        scratch->write(w);
    }
    if (frozen) {
        w.key("frozen");
        // The frozen record holds the only date in a tab, so this is the one place where form has
        // an effect.
        frozen->write(w, form);
    }
    if (terminalEngine) w.field("terminalEngine", toRaw(*terminalEngine));
    w.endObject();
}

OrderedJSON SavedTabState::toJSON(SavedDateForm form) const {
    std::string out;
    JSONWriter w(out);
    write(w, form);
    return OrderedJSON::parse(out);
}

// Throws on the first bad field, and a failure in a nested tree or record propagates, so a tab is
// read completely or not at all. Use decode to get the failure as a value.
SavedTabState SavedTabState::fromJSON(const nlohmann::json& value, SavedDateForm form) {
    RecordReader r(value, "SavedTabState");
    SavedTabState t;
    auto& kind = r.required("kind");
    // The type is checked before get_ref, which would otherwise throw the library's own type error
    // instead of one that names this field.
    if (!kind.is_string()) r.fail("kind", "not a string");
    t.kind = tabKindFromRaw(kind.get_ref<const std::string&>());
    t.spaceID = r.uuid("spaceID");
    t.rootPath = r.string("rootPath");
    t.webName = r.string("webName");
    t.webURL = r.string("webURL");
    t.webColorHex = r.string("webColorHex");
    t.webStoreID = r.uuid("webStoreID");
    t.webHasCustomName = r.flag("webHasCustomName");
    t.webProfileID = r.uuid("webProfileID");
    // raw gives a pointer that is null when there is nothing to read, so webSplitTree then stays
    // null, matching what write leaves out.
    if (auto* w = r.raw("webSplitTree")) t.webSplitTree = SavedBrowserSplitNode::fromJSON(*w);
    t.webIsFrozen = r.flag("webIsFrozen");
    t.webIsPinned = r.flag("webIsPinned");
    t.webPinnedFavicon = r.data("webPinnedFavicon");
    if (auto* s = r.raw("splitTree")) t.splitTree = SavedSplitNode::fromJSON(*s);
    if (auto d = r.string("splitDirection")) {
        t.splitDirection = splitDirectionFromRaw(*d);
        // A missing direction is fine, but an unknown one fails the tab instead of being dropped
        // silently. terminalEngine below follows the same rule.
        if (!t.splitDirection) r.fail("splitDirection", "unknown split direction");
    }
    t.splitRatio = r.number("splitRatio");
    t.isSyncInputEnabled = r.flag("isSyncInputEnabled");
    t.activeWorkspaceName = r.string("activeWorkspaceName");
    t.sshBookmarkID = r.uuid("sshBookmarkID");
    t.sshHost = r.string("sshHost");
    t.sshUser = r.string("sshUser");
    t.sshPort = readInt(r, "sshPort");
    t.sshRemoteDirectory = r.string("sshRemoteDirectory");
    t.sshName = r.string("sshName");
    t.sshColorHex = r.string("sshColorHex");
    t.sshTmuxSessionName = r.string("sshTmuxSessionName");
    t.sshMulvoSessionName = r.string("sshMulvoSessionName");
    t.sshMulvoTerminalID = r.string("sshMulvoTerminalID");
    t.canvasName = r.string("canvasName");
    t.canvasColorHex = r.string("canvasColorHex");
    t.canvasFilePath = r.string("canvasFilePath");
    t.canvasRootPath = r.string("canvasRootPath");
    t.canvasActiveFilePath = r.string("canvasActiveFilePath");
    if (auto* g = r.raw("gutter")) {
        // Only the outer type is checked; the contents are copied as they are.
        if (!g->is_object()) r.fail("gutter", "not an object");
        t.gutter = SavedGutterState{*g};
    }
    t.groupID = r.uuid("groupID");
    t.projectID = r.uuid("projectID");
    t.taskID = r.uuid("taskID");
    if (auto* s = r.raw("scratch")) t.scratch = SavedScratchState::fromJSON(*s);
    if (auto* f = r.raw("frozen")) t.frozen = SavedFrozenState::fromJSON(*f, form);
    if (auto e = r.string("terminalEngine")) {
        t.terminalEngine = terminalEngineFromRaw(*e);
        if (!t.terminalEngine) r.fail("terminalEngine", "unknown terminal engine");
    }
    return t;
}

// Wraps fromJSON for callers that don't want exceptions. Both the reader's failures and the JSON
// library's errors become the error text; other exceptions, such as running out of memory, still
// pass through.
std::expected<SavedTabState, std::string> SavedTabState::decode(const nlohmann::json& value,
                                                                SavedDateForm form) {
    try {
        return fromJSON(value, form);
    } catch (const RecordReadFailure& e) {
        return std::unexpected(std::string(e.what()));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// Tabs are written in list order, which activeTabIndex depends on: reordering them here would make
// the index point at a different tab.
void SavedSessionState::write(JSONWriter& w, SavedDateForm form) const {
    w.beginObject();
    w.key("tabs");
    w.beginArray();
    for (auto& t : tabs)
        t.write(w, form);
    w.endArray();
    w.field("activeTabIndex", activeTabIndex);
    w.endObject();
}

OrderedJSON SavedSessionState::toJSON(SavedDateForm form) const {
    std::string out;
    JSONWriter w(out);
    write(w, form);
    return OrderedJSON::parse(out);
}

// Reads the whole session or returns an error; there is no partial result. With three tabs of
// which the second is bad, the first is discarded and the third is never read.
std::expected<SavedSessionState, std::string> SavedSessionState::decode(const nlohmann::json& value,
                                                                        SavedDateForm form) {
    try {
        RecordReader r(value, "SavedSessionState");
        auto& tabs = r.required("tabs");
        if (!tabs.is_array()) r.fail("tabs", "not a list");
        SavedSessionState s;
        for (auto& t : tabs)
            s.tabs.push_back(SavedTabState::fromJSON(t, form));
        // The index is checked only to fit an int, not against the number of tabs, so the caller
        // must check it before using it on the list.
        s.activeTabIndex = readInt(r, "activeTabIndex");
        return s;
    } catch (const RecordReadFailure& e) {
        return std::unexpected(std::string(e.what()));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

} // namespace orvane
