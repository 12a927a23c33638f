#pragma once

#include "OrvaneUUID.h"
#include "workspace/RecordCoding.h"
#include "foundation/TabKind.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

struct SplitNode;
class JSONWriter;
struct SavedSplitNode;
using SavedSplitNodePtr = std::shared_ptr<SavedSplitNode>;

// One node of a saved pane tree. Nodes are shared by reference; only the frozen record
// fills in scrollbackFile of its own tree, every other change builds new nodes.
struct SavedSplitNode {
    bool isLeaf = true;
    std::optional<SplitDirection> direction;
    std::optional<double> ratio;
    SavedSplitNodePtr first;
    SavedSplitNodePtr second;
    std::optional<std::string> paneName;
    std::optional<std::string> tmuxSessionName;
    std::optional<UUID> sessionID;
    std::optional<std::string> paneKind; // "web", "canvas"; none for a terminal
    std::optional<std::string> webURL;
    std::optional<UUID> webProfileID;
    std::optional<std::string> canvasFilePath;
    std::optional<std::string> agentID;
    std::optional<std::string> agentSessionID;
    std::optional<std::string> workingDirectory;
    std::optional<std::string> scrollbackFile;
    std::optional<std::string> mulvoSessionName;
    std::optional<std::string> mulvoTerminalID;
    std::optional<bool> mulvoOnTabHost;
    std::optional<std::string> coreTerminal;

    bool operator==(const SavedSplitNode& other) const;

    static SavedSplitNodePtr from(const SplitNode& live);

    void forEachLeaf(const std::function<void(const SavedSplitNode&)>& fn) const;
    std::optional<std::string> firstNonPrivateWebURL() const;
    int webLeafCount() const;
    int leafCount() const;
    bool isPrivateWebLeaf() const;
    bool hasPrivateWebURL() const;
    bool hasRemoteCoreTerminal() const;

    SavedSplitNodePtr withoutWebURLs(const std::function<bool(const SavedSplitNode&)>& where) const;
    SavedSplitNodePtr withoutWebURLs() const;
    // The tree itself (same nodes) when no private web leaf holds an address.
    static SavedSplitNodePtr withoutPrivateWebURLs(const SavedSplitNodePtr& tree);

    OrderedJSON toJSON() const;
    void write(JSONWriter& w) const;
    // Throws RecordReadFailure.
    static SavedSplitNodePtr fromJSON(const nlohmann::json& value);
};

struct SavedSplitNodeEq {
    static bool same(const SavedSplitNodePtr& a, const SavedSplitNodePtr& b) {
        if (a == b) return true; // one tree: changes replace nodes (scrollbackFile aside)
        if (!a || !b) return false;
        return *a == *b;
    }
};

// A browser tab's pane tree as older versions wrote it; read only.
struct SavedBrowserSplitNode;
using SavedBrowserSplitNodePtr = std::shared_ptr<SavedBrowserSplitNode>;
struct SavedBrowserSplitNode {
    bool isLeaf = true;
    std::optional<SplitDirection> direction;
    std::optional<double> ratio;
    SavedBrowserSplitNodePtr first;
    SavedBrowserSplitNodePtr second;
    std::optional<std::string> paneName;
    std::optional<std::string> url;

    bool operator==(const SavedBrowserSplitNode& other) const;
    SavedSplitNodePtr asSplitNode(const UUID& profileID) const;
    OrderedJSON toJSON() const;
    void write(JSONWriter& w) const;
    static SavedBrowserSplitNodePtr fromJSON(const nlohmann::json& value);
};

} // namespace orvane
