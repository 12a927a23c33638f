#pragma once

#include "sessions/MulvoAttachRequest.h"
#include "ssh/SSHConnectionInfo.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class ProjectTab;
class TerminalPane;
class WindowWorkspace;

// How the multiplexer's sessions become tabs and panes. The multiplexer subsystem fills these
// in; an operation left empty does nothing and answers none or false, so a window without the
// multiplexer opens nothing of it and says nothing untrue.
struct MulvoWorkspaceBuilder {
    using TabRef = std::shared_ptr<ProjectTab>;
    static MulvoWorkspaceBuilder& shared();

    std::function<void(WindowWorkspace&, const MulvoCoreOpen&)> openMulvoCore;
    std::function<void(WindowWorkspace&, const MulvoTaskWorktree&)> openMulvoWorktreeAsTask;
    std::function<void(WindowWorkspace&, const std::string& name, const std::vector<MulvoAttachRequest>& groups,
                       const std::vector<MulvoAttachRequest>& looseTabs)>
        openMulvoSpace;
    // The tab to show, or none.
    std::function<TabRef(WindowWorkspace&, const std::string& name, const std::vector<MulvoAttachRequest>& members,
                         const std::optional<UUID>& space)>
        openMulvoGroup;
    // The tab and pane that already show the request's session (and pane).
    std::function<std::optional<std::pair<TabRef, UUID>>(const WindowWorkspace&, const MulvoAttachRequest&)>
        tabShowingMulvo;
    // A new tab for the request, not yet in any window.
    std::function<TabRef(const MulvoAttachRequest&)> makeMulvoTab;
    std::function<bool(ProjectTab&, const std::string& session, const std::optional<std::string>& terminalID,
                       const std::shared_ptr<TerminalPane>& pane, bool requireRunning)>
        attachMulvo;
    // Runs in the background until the new session's first pane is known; onSeveral gets the
    // session's panes when it holds more than one.
    std::function<void(const TabRef&, std::function<void(const std::vector<MulvoAttachRequest>&)> onSeveral)>
        narrowNewMulvoSession;
    std::function<bool(ProjectTab&, const std::shared_ptr<TerminalPane>&, const std::optional<std::string>& directory,
                       const std::optional<std::string>& command, const std::optional<std::string>& machine,
                       const MulvoAppPlace&)>
        makeMulvoCoreTerminal;
    std::function<void(ProjectTab&, const std::optional<std::string>& directory)> adoptMulvoCoreFolder;
    std::function<void(ProjectTab&)> requestMulvoCoreLabels;
    std::function<void(WindowWorkspace&, const MulvoCore::AppTabs& from, const MulvoCore::AppTabs& to)> followMulvoApp;
    // The control socket of the core's own SSH channel to the host.
    std::function<std::string(const SSHConnectionInfo&)> claimMulvoCoreChannel;
};

} // namespace orvane
