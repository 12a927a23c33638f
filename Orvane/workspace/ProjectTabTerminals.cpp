// The tab as its terminal panes see it: names, sessions, the shells' environment and the
// remote attachment manager.
#include "ssh/SSHConnectionManager.h"
#include "terminal/GhosttySession.h"
#include "workspace/ProjectTab.h"

namespace orvane {

std::vector<std::shared_ptr<GhosttySession>> ProjectTab::allSessions() const {
    std::vector<std::shared_ptr<GhosttySession>> out;
    if (!splitRoot) return out;
    for (auto& pane : splitRoot->allSessions())
        if (auto session = std::dynamic_pointer_cast<GhosttySession>(pane)) out.push_back(std::move(session));
    return out;
}

std::vector<std::pair<std::string, std::string>> ProjectTab::environmentVariables() const {
    std::vector<std::pair<std::string, std::string>> env = {
        // The project the tab belongs to; a tab of no project stands for itself.
        {"ORVANE_PROJECT_ID", projectID.value_or(id).uuidString()},
        {"ORVANE_PROJECT_NAME", name},
    };
    // A path on this machine only: a host's folders and scratch folders are no project.
    if (!sshConnection && !isScratch && rootURL) env.emplace_back("ORVANE_PROJECT_PATH", rootURL->string());
    if (sshConnection) {
        const auto& c = *sshConnection;
        env.emplace_back("ORVANE_CONNECTION_KEY",
                         SSHConnectionManager::connectionKey(c.host, c.user, c.port));
        if (remoteWorkspaceID && !remoteWorkspaceID->empty())
            env.emplace_back("ORVANE_WORKSPACE_ID", *remoteWorkspaceID);
        if (remoteWorkspacePath && !remoteWorkspacePath->empty())
            env.emplace_back("ORVANE_WORKSPACE_PATH", *remoteWorkspacePath);
    }
    return env;
}

void ProjectTab::adoptMulvoCoreFolder(const std::optional<std::string>& folder) {
    if (folder && !folder->empty()) adoptMulvoContext(*folder);
}

void ProjectTab::ensureMulvoCoreChannel() {
    if (auto& open = ProjectTabRemoteHooks::ensureMulvoCoreChannel)
        open(weak_from_this(), false, [](std::optional<ProjectTabRemoteHooks::MulvoCoreChannel>) {});
}

std::shared_ptr<RemoteAttachmentUploader> ProjectTab::remoteAttachments() const {
    return std::dynamic_pointer_cast<RemoteAttachmentUploader>(attachments);
}

} // namespace orvane
