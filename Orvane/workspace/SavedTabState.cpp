#include "workspace/SavedTabState.h"

namespace orvane {

bool SavedScratchState::operator==(const SavedScratchState& o) const {
    return isSSH == o.isSSH && name == o.name && colorHex == o.colorHex && sshBookmarkID == o.sshBookmarkID &&
           sshHost == o.sshHost && sshUser == o.sshUser && sshPort == o.sshPort &&
           sshRemoteDirectory == o.sshRemoteDirectory && localDirectory == o.localDirectory;
}

OrderedJSON SavedScratchState::toJSON() const {
    OrderedJSON j = OrderedJSON::object();
    j["isSSH"] = isSSH;
    putOptional(j, "name", name);
    putOptional(j, "colorHex", colorHex);
    putOptional(j, "sshBookmarkID", sshBookmarkID);
    putOptional(j, "sshHost", sshHost);
    putOptional(j, "sshUser", sshUser);
    putOptional(j, "sshPort", sshPort);
    putOptional(j, "sshRemoteDirectory", sshRemoteDirectory);
    putOptional(j, "localDirectory", localDirectory);
    return j;
}

namespace {
std::optional<int> readInt(const RecordReader& r, const char* key) {
    auto v = r.integer(key);
    if (!v) return std::nullopt;
    if (*v < INT32_MIN || *v > INT32_MAX) r.fail(key, "out of range");
    return static_cast<int>(*v);
}
} // namespace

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

OrderedJSON SavedFrozenState::toJSON(SavedDateForm form) const {
    OrderedJSON j = OrderedJSON::object();
    j["frozenAt"] = dateJSON(frozenAt, form);
    putOptional(j, "tabID", tabID);
    return j;
}

SavedFrozenState SavedFrozenState::fromJSON(const nlohmann::json& value, SavedDateForm form) {
    RecordReader r(value, "SavedFrozenState");
    SavedFrozenState f;
    auto at = r.date("frozenAt", form);
    if (!at) r.fail("frozenAt", "missing");
    f.frozenAt = *at;
    f.tabID = r.uuid("tabID");
    return f;
}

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

OrderedJSON SavedTabState::toJSON(SavedDateForm form) const {
    OrderedJSON j = OrderedJSON::object();
    j["kind"] = std::string(toRaw(kind));
    putOptional(j, "spaceID", spaceID);
    putOptional(j, "rootPath", rootPath);
    putOptional(j, "webName", webName);
    putOptional(j, "webURL", webURL);
    putOptional(j, "webColorHex", webColorHex);
    putOptional(j, "webStoreID", webStoreID);
    putOptional(j, "webHasCustomName", webHasCustomName);
    putOptional(j, "webProfileID", webProfileID);
    if (webSplitTree) j["webSplitTree"] = webSplitTree->toJSON();
    putOptional(j, "webIsFrozen", webIsFrozen);
    putOptional(j, "webIsPinned", webIsPinned);
    putData(j, "webPinnedFavicon", webPinnedFavicon);
    if (splitTree) j["splitTree"] = splitTree->toJSON();
    if (splitDirection) j["splitDirection"] = std::string(toRaw(*splitDirection));
    putOptional(j, "splitRatio", splitRatio);
    putOptional(j, "isSyncInputEnabled", isSyncInputEnabled);
    putOptional(j, "activeWorkspaceName", activeWorkspaceName);
    putOptional(j, "sshBookmarkID", sshBookmarkID);
    putOptional(j, "sshHost", sshHost);
    putOptional(j, "sshUser", sshUser);
    putOptional(j, "sshPort", sshPort);
    putOptional(j, "sshRemoteDirectory", sshRemoteDirectory);
    putOptional(j, "sshName", sshName);
    putOptional(j, "sshColorHex", sshColorHex);
    putOptional(j, "sshTmuxSessionName", sshTmuxSessionName);
    putOptional(j, "sshMulvoSessionName", sshMulvoSessionName);
    putOptional(j, "sshMulvoTerminalID", sshMulvoTerminalID);
    putOptional(j, "canvasName", canvasName);
    putOptional(j, "canvasColorHex", canvasColorHex);
    putOptional(j, "canvasFilePath", canvasFilePath);
    putOptional(j, "canvasRootPath", canvasRootPath);
    putOptional(j, "canvasActiveFilePath", canvasActiveFilePath);
    if (gutter) j["gutter"] = OrderedJSON(gutter->value);
    putOptional(j, "groupID", groupID);
    putOptional(j, "projectID", projectID);
    putOptional(j, "taskID", taskID);
    if (scratch) j["scratch"] = scratch->toJSON();
    if (frozen) j["frozen"] = frozen->toJSON(form);
    if (terminalEngine) j["terminalEngine"] = std::string(toRaw(*terminalEngine));
    return j;
}

SavedTabState SavedTabState::fromJSON(const nlohmann::json& value, SavedDateForm form) {
    RecordReader r(value, "SavedTabState");
    SavedTabState t;
    auto& kind = r.required("kind");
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
    if (auto* w = r.raw("webSplitTree")) t.webSplitTree = SavedBrowserSplitNode::fromJSON(*w);
    t.webIsFrozen = r.flag("webIsFrozen");
    t.webIsPinned = r.flag("webIsPinned");
    t.webPinnedFavicon = r.data("webPinnedFavicon");
    if (auto* s = r.raw("splitTree")) t.splitTree = SavedSplitNode::fromJSON(*s);
    if (auto d = r.string("splitDirection")) {
        t.splitDirection = splitDirectionFromRaw(*d);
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

OrderedJSON SavedSessionState::toJSON(SavedDateForm form) const {
    OrderedJSON j = OrderedJSON::object();
    OrderedJSON list = OrderedJSON::array();
    for (auto& t : tabs)
        list.push_back(t.toJSON(form));
    j["tabs"] = std::move(list);
    putOptional(j, "activeTabIndex", activeTabIndex);
    return j;
}

std::expected<SavedSessionState, std::string> SavedSessionState::decode(const nlohmann::json& value,
                                                                        SavedDateForm form) {
    try {
        RecordReader r(value, "SavedSessionState");
        auto& tabs = r.required("tabs");
        if (!tabs.is_array()) r.fail("tabs", "not a list");
        SavedSessionState s;
        for (auto& t : tabs)
            s.tabs.push_back(SavedTabState::fromJSON(t, form));
        s.activeTabIndex = readInt(r, "activeTabIndex");
        return s;
    } catch (const RecordReadFailure& e) {
        return std::unexpected(std::string(e.what()));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

} // namespace orvane
