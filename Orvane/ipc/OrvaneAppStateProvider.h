#pragma once

// What a socket handler may ask of one main window. Every open main window registers one
// provider with the socket server under its window id; all members run on the main thread
// and may change the window synchronously. The defaults are what a window that has not
// installed its own functions yet answers.
#include "OrvaneUUID.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ProjectTab;
class GhosttySession;
struct FreeTerminalTarget;
struct SavedScratchState;
struct NewTaskRequest;

class OrvaneAppStateProvider {
public:
    using TabRef = std::shared_ptr<ProjectTab>;

    virtual ~OrvaneAppStateProvider() = default;

    // The id under which the window registered.
    virtual UUID ipcWindowID() const = 0;

    // The window's tabs of every space, in the window's order.
    virtual std::vector<TabRef> tabsGetter() { return {}; }
    // The ids of tabsGetter's tabs, in the same order; the server's owner lookup reads them
    // without needing the tab model.
    virtual std::vector<UUID> tabIDsGetter() { return {}; }
    virtual std::optional<UUID> activeTabIDGetter() { return std::nullopt; }
    // The tab of tabsGetter whose id is the active tab id; none when there is no such tab.
    TabRef activeTab();
    virtual void activeTabIDSetter(const UUID& /*tabID*/) {}

    // The five tab-creating members have no usable default: a window installs them all.
    virtual TabRef addProjectTabHandler(const std::filesystem::path& /*folder*/) { return nullptr; }
    virtual TabRef addFreeTerminalHandler(const FreeTerminalTarget& /*target*/) { return nullptr; }
    virtual TabRef addWebTabHandler(const std::optional<std::string>& /*url*/,
                                    const std::optional<UUID>& /*browserProfileID*/) {
        return nullptr;
    }
    virtual TabRef addProjectTabFromSessionHandler(const std::filesystem::path& /*folder*/,
                                                   const std::shared_ptr<GhosttySession>& /*session*/,
                                                   const std::optional<std::string>& /*paneName*/,
                                                   const SavedScratchState* /*scratchState*/,
                                                   const TabRef& /*sourceTab*/) {
        return nullptr;
    }
    virtual TabRef addCanvasTabHandler(const std::filesystem::path& /*document*/) { return nullptr; }

    virtual UUID activeSpaceIDHandler() { return UUID::random(); }
    virtual bool switchSpaceHandler(const UUID& /*spaceID*/) { return false; }
    virtual bool closeTabHandler(const UUID& /*tabID*/) { return false; }
    virtual void renameTabHandler(const UUID& /*tabID*/, const std::string& /*name*/) {}
    virtual void setTabPinnedHandler(const UUID& /*tabID*/, bool /*pinned*/) {}
    // Without force, reasons not to freeze stop the request and are returned; empty when frozen.
    virtual std::vector<std::string> freezeTabsHandler(const std::vector<UUID>& /*tabIDs*/, bool /*force*/) {
        return {};
    }
    virtual void pauseTabsHandler(const std::vector<UUID>& /*tabIDs*/) {}
    // For each id: true when the tab is live afterwards.
    virtual std::map<UUID, bool> wakeTabsHandler(const std::vector<UUID>& /*tabIDs*/) { return {}; }
    virtual bool detachPaneHandler(const UUID& /*tabID*/, const std::optional<UUID>& /*leafID*/) {
        return false;
    }
    virtual bool openProjectHubHandler(const UUID& /*projectID*/) { return false; }
    virtual bool openTaskHandler(const UUID& /*projectID*/, const UUID& /*taskID*/) { return false; }
    virtual std::optional<UUID> createTaskHandler(const NewTaskRequest& /*request*/,
                                                  const UUID& /*projectID*/) {
        return std::nullopt;
    }
    virtual void removeProjectHandler(const UUID& /*projectID*/) {}
    virtual void deleteTaskHandler(const UUID& /*projectID*/, const UUID& /*taskID*/) {}
    // Opens a worktree folder beside the active tab in a way named by its raw value ("terminal",
    // "mulvoCore", "tmux", "mulvo"; empty: the active tab's own kind). The way it opens, or none
    // when the window cannot open it so.
    virtual std::optional<std::string> openWorktreeHandler(const std::string& /*path*/, const std::string& /*branch*/,
                                                           const std::string& /*mode*/) {
        return std::nullopt;
    }
};

} // namespace orvane
