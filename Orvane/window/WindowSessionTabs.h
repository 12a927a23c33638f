#pragma once

#include "platform/MainQueue.h"
#include "platform/OrvaneNotificationCenter.h"
#include "sessions/MulvoAttachRequest.h"
#include "ssh/SSHConnectionInfo.h"
#include "window/WindowWorkspace.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The window's tmux and multiplexer session tabs: what the sessions panel, the socket and the
// core's events open, close and move in one window. Main thread only.
class WindowSessionTabs {
public:
    using TabRef = WindowWorkspace::TabRef;

    // isKeyWindow: whether the window is the one the user works in now.
    WindowSessionTabs(WindowWorkspace& workspace, std::function<bool()> isKeyWindow);
    ~WindowSessionTabs();

    // ---- tmux
    // The project folder the command handler collected; new local tmux tabs fall back to it.
    std::optional<std::filesystem::path> projectDirectory;
    // A session chosen in the sessions panel: a tab of its own (on the host's machine), or a
    // pane beside the focused one of the active project tab.
    void attachTmux(const std::string& command, const std::string& session,
                    const std::optional<std::string>& directory, bool inNewTab, const std::optional<HostEntry>& host);
    // The ssh settings of a panel row: its bookmark's when one has the row's key.
    static SSHConnectionInfo sshConnectionInfo(const HostEntry& host, const std::optional<std::string>& sessionDirectory,
                                               bool preferSessionDirectory);

    // ---- Multiplexer
    void openMulvoSession(const MulvoAttachRequest& request, std::optional<UUID> replacingWelcomeID = std::nullopt);
    // A new SSH tab on a machine of the core; none for a machine it does not know or reaches
    // only through another.
    static TabRef mulvoCoreSSHTab(const std::string& machine, const std::optional<std::string>& directory,
                                  const std::string& name);
    // The core's document changed: follow it once no core terminal of this window is still being
    // made, at the latest after the sixth check.
    void scheduleMulvoAppFollow(int attempt);
    bool isFollowPending() const { return mulvoAppBaseline_.has_value(); }
    double followCheckDelay = 1.0;

private:
    void retireWelcome(const std::optional<UUID>& welcome);
    // The folder joins the recent projects.
    void openLocalTmux(const std::string& command, const std::string& session, const std::string& folder);
    void handleTerminalEnded(const OrvaneNotification& n);
    void handleNewCoreTab(const OrvaneNotification& n);
    void handleTabChangedGroup(const OrvaneNotification& n);
    bool hasPendingCoreTerminal() const;

    WindowWorkspace& workspace_;
    std::function<bool()> isKeyWindow_;
    std::vector<OrvaneObservation> observations_;
    std::optional<MulvoCore::AppTabs> mulvoAppBaseline_;
    WorkItem followWork_;
    WorkItem labelsWork_;
};

} // namespace orvane
