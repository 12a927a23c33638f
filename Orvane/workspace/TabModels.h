#pragma once

#include "OrvaneUUID.h"
#include "foundation/TabKind.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What a tab holds of the neighbouring subsystems (file model, attachments, side cards,
// notes, templates, canvas-engine shells). Each subsystem derives its own type from the
// interface here and installs a maker in TabModelFactory; a tab without a maker simply
// has no such model.
namespace orvane {

class TerminalPane;
class TabAttachments;
struct SavedGutterState;
struct SplitNode;
class RemoteAgentConnection;

class TabFinder {
public:
    virtual ~TabFinder() = default;
    virtual void stopFSWatcher() {}
    virtual void stopGitWatcher() {}
    virtual void startFSWatcher() {}
    virtual void softReload() {}
    virtual void refreshGitStatus() {}
    virtual void scheduleFSRefresh() {}
    // An event stream or an SSH poll timer runs.
    virtual bool isWatching() const { return false; }
    virtual bool watchCoversGit() const { return false; }
    virtual bool isLoading() const { return false; }
    virtual std::size_t rootNodeCount() const { return 0; }
    virtual void setRemoteAgent(std::shared_ptr<RemoteAgentConnection>) {}

    std::optional<std::filesystem::path> rootURL;
    std::optional<UUID> tabID;
    std::weak_ptr<TabAttachments> attachmentManager;
    bool isEditorDirty = false;
};

class TabAttachments {
public:
    virtual ~TabAttachments() = default;
    virtual void addFiles(const std::vector<std::string>& paths) = 0;
    virtual void cleanup() {}
    std::function<void()> onFilesAdded;
    // Remote listing of files already on the host.
    virtual void adoptRemoteFile(const std::string& /*name*/, std::int64_t /*size*/,
                                 std::chrono::system_clock::time_point /*created*/) {}
};

class TabGutter {
public:
    virtual ~TabGutter() = default;
    virtual void revealAttachmentCard() {}
    virtual void setVisible(bool /*visible*/, const std::string& /*cardID*/) {}
    virtual std::optional<SavedGutterState> toSaved() const;
};

class TabNotes {
public:
    virtual ~TabNotes() = default;
};

struct WorkspaceTemplate {
    UUID id;
    std::string name;
};

class TabWorkspaceStore {
public:
    virtual ~TabWorkspaceStore() = default;
    virtual void load() {}
    // Builds the template's tree for a root folder; makeWebPane is called for each web
    // pane (at most maxWebPanes). Gives the tree and the leaf to focus.
    virtual std::pair<std::optional<SplitNode>, std::optional<UUID>>
    toSplitNode(const WorkspaceTemplate& workspace, const std::filesystem::path& root,
                const std::function<std::shared_ptr<class WebBrowserViewModel>(std::optional<std::string>)>&
                    makeWebPane,
                int maxWebPanes) = 0;
};

// The canvas-engine shell behind one terminal pane. The links and the output tee are
// shared with its reader thread and read under their own locks.
class CanvasShell {
public:
    virtual ~CanvasShell() = default;
    std::string title;
    std::optional<std::int32_t> exitStatus;
    bool started = false;
    bool terminated = false;
    std::weak_ptr<TerminalPane> bridge;

    virtual bool hasPtyHost() const {
        std::lock_guard lock(linksLock);
        return ptyAlive;
    }
    virtual void terminatePty() {
        std::lock_guard lock(linksLock);
        ptyAlive = false;
    }
    void setOutputTeeEnabled(bool on) {
        std::lock_guard lock(teeLock);
        teeEnabled = on;
    }
    bool outputTeeEnabled() const {
        std::lock_guard lock(teeLock);
        return teeEnabled;
    }
    // Still worth keeping: started, no exit, pseudo-terminal present.
    bool isLive() const { return started && !exitStatus && hasPtyHost(); }

protected:
    mutable std::mutex linksLock;
    bool ptyAlive = false;
    mutable std::mutex teeLock;
    bool teeEnabled = false;

public:
    void setPtyAlive(bool alive) {
        std::lock_guard lock(linksLock);
        ptyAlive = alive;
    }
};

struct TabModelFactory {
    std::function<std::shared_ptr<TabFinder>(const std::filesystem::path& root, bool deferReload)> makeFinder;
    std::function<std::shared_ptr<TabAttachments>(const std::filesystem::path& root)> makeAttachments;
    std::function<std::shared_ptr<TabGutter>(const std::optional<SavedGutterState>& saved)> makeGutter;
    std::function<std::shared_ptr<TabNotes>(const std::filesystem::path& root)> notesStore;
    std::function<std::shared_ptr<TabWorkspaceStore>(const std::filesystem::path& root)> makeWorkspaceStore;
    std::function<std::shared_ptr<CanvasShell>(const std::shared_ptr<TerminalPane>&)> makeCanvasSession;
    // The saved gutter layout of a folder.
    std::function<std::optional<SavedGutterState>(const std::string& path)> gutterLayout;
    std::function<void(const std::optional<SavedGutterState>&, const std::string& path)> setGutterLayout;
    // The sweep of old hand-off files under a state root (runs off the main thread).
    std::function<void(const std::filesystem::path& stateRoot)> sweepHandoff;

    static TabModelFactory& shared();
};

// Reactions of other subsystems that the tab triggers. Unset hooks do nothing.
struct TabServices {
    std::function<void()> checkFocus;
    std::function<void(const UUID& tabID)> requestMulvoCoreLabels;
    std::function<void(const UUID& tabID, const std::string& title, const std::string& body)>
        deliverWebNotification;
    std::function<void(const UUID& paneID)> unregisterPaneMonitors;
    std::function<void(const std::shared_ptr<TerminalPane>&)> registerPaneMonitors;
    // Removes a session from the core monitor; true when it was watched (then one use is released).
    std::function<bool(const TerminalPane&)> forgetCoreMonitorWatch;
    std::function<void(const UUID& tabID)> forgetMulvoCoreChannel;
    std::function<void(const UUID& tabID)> stopReachabilityWatch;
    std::function<void(const UUID& tabID, const std::string& host, const std::optional<std::string>& user,
                       std::optional<int> port, std::function<void()> onBack)>
        watchReachability;
    // An SSH bookmark's colour and reconnect options.
    std::function<std::optional<std::string>(const UUID& bookmarkID)> bookmarkColorHex;
    std::function<std::pair<std::optional<std::string>, std::optional<std::string>>(const UUID& bookmarkID)>
        bookmarkReconnectOptions;
    std::function<void(const std::string& event)> trackAnalytics;
    std::function<void(const std::string& text)> notifyTerminalOutput;
    std::function<void(const std::string& message, const std::string& phase)> captureRemoteAgentError;
    std::function<std::optional<std::string>()> webHomepageSetting; // the custom address when chosen

    static TabServices& shared();
};

} // namespace orvane
