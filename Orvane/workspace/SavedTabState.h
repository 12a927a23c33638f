#pragma once

#include "OrvaneUUID.h"
#include "workspace/RecordCoding.h"
#include "workspace/SavedSplitNode.h"
#include "foundation/TabKind.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class JSONWriter;
class ProjectTab;

// What a free terminal tab was opened on.
struct SavedScratchState {
    bool isSSH = false;
    std::optional<std::string> name;
    std::optional<std::string> colorHex;
    std::optional<UUID> sshBookmarkID;
    std::optional<std::string> sshHost;
    std::optional<std::string> sshUser;
    std::optional<int> sshPort;
    std::optional<std::string> sshRemoteDirectory;
    std::optional<std::string> localDirectory;
    // Kept in memory only: never written, never read.
    std::optional<std::string> sshControlSocketPath;

    bool operator==(const SavedScratchState& o) const;
    OrderedJSON toJSON() const;
    void write(JSONWriter& w) const;
    static SavedScratchState fromJSON(const nlohmann::json& value);
};

// Marks a frozen tab.
struct SavedFrozenState {
    SavedDate frozenAt{};
    std::optional<UUID> tabID;

    bool operator==(const SavedFrozenState&) const = default;
    OrderedJSON toJSON(SavedDateForm form) const;
    void write(JSONWriter& w, SavedDateForm form) const;
    static SavedFrozenState fromJSON(const nlohmann::json& value, SavedDateForm form);
};

// The gutter's own record, carried whole; its cards are the gutter's business.
struct SavedGutterState {
    nlohmann::json value = nlohmann::json::object();
    bool operator==(const SavedGutterState&) const = default;
};

struct SavedTabState {
    TabKind kind = TabKind::project;
    std::optional<UUID> spaceID;
    std::optional<std::string> rootPath;
    std::optional<std::string> webName;
    std::optional<std::string> webURL;
    std::optional<std::string> webColorHex;
    std::optional<UUID> webStoreID;
    std::optional<bool> webHasCustomName;
    std::optional<UUID> webProfileID;
    SavedBrowserSplitNodePtr webSplitTree; // read only
    std::optional<bool> webIsFrozen;
    std::optional<bool> webIsPinned;
    std::optional<std::string> webPinnedFavicon; // bytes
    SavedSplitNodePtr splitTree;
    std::optional<SplitDirection> splitDirection; // read only
    std::optional<double> splitRatio;             // read only
    std::optional<bool> isSyncInputEnabled;
    std::optional<std::string> activeWorkspaceName;
    std::optional<UUID> sshBookmarkID;
    std::optional<std::string> sshHost;
    std::optional<std::string> sshUser;
    std::optional<int> sshPort;
    std::optional<std::string> sshRemoteDirectory;
    std::optional<std::string> sshName;
    std::optional<std::string> sshColorHex;
    std::optional<std::string> sshTmuxSessionName;
    std::optional<std::string> sshMulvoSessionName;
    std::optional<std::string> sshMulvoTerminalID;
    std::optional<std::string> canvasName;
    std::optional<std::string> canvasColorHex;
    std::optional<std::string> canvasFilePath;
    std::optional<std::string> canvasRootPath;       // read only
    std::optional<std::string> canvasActiveFilePath; // read only
    std::optional<SavedGutterState> gutter;
    std::optional<UUID> groupID;
    std::optional<UUID> projectID;
    std::optional<UUID> taskID;
    std::optional<SavedScratchState> scratch;
    std::optional<SavedFrozenState> frozen;
    std::optional<TerminalEngine> terminalEngine;

    bool operator==(const SavedTabState& o) const;
    OrderedJSON toJSON(SavedDateForm form = SavedDateForm::iso8601) const;
    void write(JSONWriter& w, SavedDateForm form) const;
    // Throws RecordReadFailure.
    static SavedTabState fromJSON(const nlohmann::json& value, SavedDateForm form = SavedDateForm::iso8601);
    static std::expected<SavedTabState, std::string> decode(const nlohmann::json& value,
                                                            SavedDateForm form = SavedDateForm::iso8601);
};

// A window's tab list and active index as one record (also the old single-file session).
struct SavedSessionState {
    std::vector<SavedTabState> tabs;
    std::optional<int> activeTabIndex;

    bool operator==(const SavedSessionState&) const = default;
    OrderedJSON toJSON(SavedDateForm form) const;
    void write(JSONWriter& w, SavedDateForm form) const;
    // One unreadable tab makes the whole document unreadable.
    static std::expected<SavedSessionState, std::string> decode(const nlohmann::json& value,
                                                                SavedDateForm form);

    // The records of a window's tabs (welcome and unknown tabs, and tabs without a record,
    // left out) and the active tab's index among them.
    static SavedSessionState makeStates(const std::vector<std::shared_ptr<ProjectTab>>& tabs,
                                        const std::optional<UUID>& activeID);
    // One tab's record; none for a tab that is not saved.
    static std::optional<SavedTabState> savedState(ProjectTab& tab);
};

} // namespace orvane
