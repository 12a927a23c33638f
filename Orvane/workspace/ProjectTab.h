#pragma once

#include "OrvaneUUID.h"
#include "ssh/SSHConnectionInfo.h"
#include "workspace/Color.h"
#include "workspace/SavedTabState.h"
#include "workspace/SplitNode.h"
#include "workspace/TabKind.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class WebBrowserViewModel;
class CanvasViewModel;

// The live model of one tab. Tabs are shared; sessions and deferred work refer back weakly.
// Main thread only.
class ProjectTab : public std::enable_shared_from_this<ProjectTab> {
public:
    struct Private {};
    ProjectTab(Private, TabKind kind, TerminalEngine engine);

    static std::shared_ptr<ProjectTab> make(TabKind kind, TerminalEngine engine = TerminalEngine::ghostty);

    // A restore or a move may give exactly the next tab a known identity.
    static std::optional<UUID> pendingIdentity;

    const UUID id;
    const TabKind tabKind;
    const TerminalEngine terminalEngine;
    std::string name;
    bool hasCustomName = false;
    bool nameIsFromPrivatePage = false;
    Color accentColor = Color::controlAccent();
    bool hasChosenAccent = false;
    bool isScratch = false;
    bool isClosing = false;

    std::optional<UUID> spaceID, groupID, projectID, taskID;
    std::optional<std::filesystem::path> rootURL;
    std::optional<std::filesystem::path> stateRootURL;
    std::optional<std::filesystem::path> mulvoContextRoot;
    std::optional<std::filesystem::path> githubStateRoot;

    std::optional<SplitNode> splitRoot;
    UUID focusedLeafID = UUID::random();
    std::optional<UUID> zoomedLeafID, markedLeafID, renamingLeafID;
    bool isSyncInputEnabled = false;
    bool showPaneNumbers = false;

    std::optional<std::string> activeWorkspaceName;
    std::shared_ptr<CanvasViewModel> canvas;
    std::optional<SavedGutterState> gutter;

    std::shared_ptr<WebBrowserViewModel> webBrowser;
    UUID webBrowserProfileID;
    std::optional<UUID> webTabStoreID;
    bool isCapturingMedia = false;

    std::optional<SSHConnectionInfo> sshConnection;

    bool isFrozen = false;
    TabHibernation hibernation = TabHibernation::live;
    std::optional<SavedTabState> frozenRecord;
    std::optional<SavedTabState> wakeRecord;
    std::optional<int> wakePaneCount;
    SavedSplitNodePtr frozenSnapshot;
    std::function<void()> resumeBeforePaneChange;
    bool isPinned = false;
    std::optional<std::string> pinnedFaviconData;

    // The tab's scratch state when it is a free terminal.
    std::optional<SavedScratchState> scratchState;

    std::filesystem::path stateRoot() const;
};

} // namespace orvane
