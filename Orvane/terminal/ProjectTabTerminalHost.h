#pragma once

#include "terminal/TerminalTabHost.h"

#include <memory>

namespace orvane {

class ProjectTab;

// The tab model's tab as a terminal pane sees it.
class ProjectTabTerminalHost : public TerminalTabHost {
public:
    explicit ProjectTabTerminalHost(std::shared_ptr<ProjectTab> tab) : tab_(std::move(tab)) {}
    static std::shared_ptr<TerminalTabHost> wrap(std::shared_ptr<ProjectTab> tab);

    UUID tabID() const override;
    std::string tabName() const override;
    void setTabName(const std::string& name) override;
    void setHasCustomName(bool custom) override;
    bool isSyncInputEnabled() const override;
    std::vector<std::shared_ptr<GhosttySession>> allSessions() const override;
    void announceChange() override;
    void handleSSHChildExited() override;
    bool hasSSHConnection() const override;
    void adoptMulvoCoreFolder(const std::optional<std::string>& folder) override;
    void ensureMulvoCoreChannel() override;
    // The tab's attachment manager, when it is one that uploads.
    std::shared_ptr<RemoteAttachmentUploader> remoteAttachments() const override;

private:
    std::shared_ptr<ProjectTab> tab_;
};

} // namespace orvane
