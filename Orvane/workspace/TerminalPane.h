#pragma once

#include "OrvaneUUID.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ProjectTab;
class CanvasShell;

// What the tab model needs of a terminal pane's session. The terminal engine's session
// type derives from it and fills in the behaviour; the plain fields are set by the tab
// before the pane's view starts the session.
class TerminalPane {
public:
    struct AgentRunRef {
        std::string agentID;
        std::string sessionID;
        bool operator==(const AgentRunRef&) const = default;
    };

    TerminalPane() : id(UUID::random()) {}
    explicit TerminalPane(UUID paneID) : id(paneID) {}
    virtual ~TerminalPane() = default;

    UUID id;
    std::optional<std::string> workingDirectory;
    // Typed into the shell once it runs.
    std::optional<std::string> pendingCommand;
    std::optional<std::string> sshHost;
    std::optional<std::string> launchCommand;
    // Argument vector of the launch command when it is a program run directly (ssh).
    std::vector<std::string> launchArguments;
    std::vector<std::pair<std::string, std::string>> launchEnvironment;
    std::optional<std::string> startupCommand;
    int spawnDepth = 0;
    std::optional<UUID> spawnedByPaneID;
    std::weak_ptr<ProjectTab> parentTab;
    std::function<void()> activityHandler;
    std::function<void(const std::vector<std::string>& paths)> onFilePaste;

    std::optional<std::string> tmuxSessionName;
    std::optional<std::string> coreTerminalAddress;
    bool coreTerminalPending = false;
    std::optional<std::string> mulvoSessionName;
    std::optional<std::string> mulvoTerminalID;
    std::optional<std::string> agentSessionID;
    std::optional<AgentRunRef> restoredAgentRun;
    std::optional<std::string> title;
    bool isParked = false;
    // The canvas-engine shell that draws this pane, owned by the tab.
    std::weak_ptr<CanvasShell> canvasBacking;
    std::optional<std::string> detectedSSHTarget;
    bool hasUnreadNotification = false;
    bool isAgentWorking = false;
    bool finishedUnseen = false;
    std::optional<std::string> notificationMessage;
    std::optional<std::string> notificationSource;
    bool notificationFromIPC = false;

    virtual bool isStarted() const { return started_; }
    virtual bool childExited() const { return childExited_; }
    virtual std::optional<AgentRunRef> resumableAgentRun() const { return std::nullopt; }
    virtual void stop() {
        stopped_ = true;
        childExited_ = true;
    }
    virtual void requestFocus() {}
    // The library surface exists (started and not ended).
    virtual bool hasSurface() const { return started_ && !childExited_; }
    virtual void restart(const std::string& folder) {
        workingDirectory = folder;
        restarts_++;
        started_ = true;
        childExited_ = false;
    }
    virtual void applyCanvasTitle(const std::string& t) { title = t; }
    // One more observer of the pane's output chunks, under its own identity.
    virtual void addOutputObserver(const UUID& /*observerID*/, std::function<void(const std::string&)>) {}
    int restartCount() const { return restarts_; }
    // Test and engine hooks for the life of the child.
    void markStarted() { started_ = true; }
    void markChildExited() { childExited_ = true; }
    bool wasStopped() const { return stopped_; }

    // The terminal engine installs its maker here; without one a bare pane record is made.
    using Factory = std::function<std::shared_ptr<TerminalPane>(UUID id)>;
    static void setFactory(Factory factory);
    static std::shared_ptr<TerminalPane> make(UUID id = UUID::random());

protected:
    bool started_ = false;
    bool childExited_ = false;
    bool stopped_ = false;
    int restarts_ = 0;
};

} // namespace orvane
