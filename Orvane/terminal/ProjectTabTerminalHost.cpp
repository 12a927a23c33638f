/*
 * Adapts a project tab to the interface that terminal panes use. Calls are passed on to the shared
 * tab, which holds all the state, so the adapter keeps the tab alive and several adapters may
 * serve the same one.
 */
#include "terminal/ProjectTabTerminalHost.h"

#include "terminal/GhosttySession.h"
#include "workspace/ProjectTab.h"

namespace orvane {

std::shared_ptr<TerminalTabHost> ProjectTabTerminalHost::wrap(std::shared_ptr<ProjectTab> tab) {
    // A null tab gives a null host, since the methods below use tab_ without testing it.
    if (!tab) return nullptr;
    return std::make_shared<ProjectTabTerminalHost>(std::move(tab));
}

UUID ProjectTabTerminalHost::tabID() const {
    return tab_->id;
}

std::string ProjectTabTerminalHost::tabName() const {
    return tab_->name;
}

void ProjectTabTerminalHost::setTabName(const std::string& name) {
    tab_->setName(name);
}

void ProjectTabTerminalHost::setHasCustomName(bool custom) {
    tab_->hasCustomName = custom;
}

bool ProjectTabTerminalHost::isSyncInputEnabled() const {
    return tab_->isSyncInputEnabled;
}

std::vector<std::shared_ptr<GhosttySession>> ProjectTabTerminalHost::allSessions() const {
    std::vector<std::shared_ptr<GhosttySession>> out;
    if (!tab_->splitRoot) return out;
    for (auto& pane : tab_->splitRoot->allSessions())
        if (auto session = std::dynamic_pointer_cast<GhosttySession>(pane)) out.push_back(std::move(session));
    return out;
}

void ProjectTabTerminalHost::announceChange() {
    tab_->announceChange();
}

void ProjectTabTerminalHost::handleSSHChildExited() {
    tab_->handleSSHChildExited();
}

bool ProjectTabTerminalHost::hasSSHConnection() const {
    return tab_->sshConnection.has_value();
}

void ProjectTabTerminalHost::adoptMulvoCoreFolder(const std::optional<std::string>& folder) {
    // An absent or empty folder leaves the tab's present context as it is.
    if (folder && !folder->empty()) tab_->adoptMulvoContext(*folder);
}

void ProjectTabTerminalHost::ensureMulvoCoreChannel() {
    // The hook may be unset, and then nothing happens. The channel it reports is ignored here.
    if (auto& open = ProjectTabRemoteHooks::ensureMulvoCoreChannel)
        open(tab_, false, [](std::optional<ProjectTabRemoteHooks::MulvoCoreChannel>) {});
}

std::shared_ptr<RemoteAttachmentUploader> ProjectTabTerminalHost::remoteAttachments() const {
    // Null when the tab has no attachment manager or one that cannot upload.
    return std::dynamic_pointer_cast<RemoteAttachmentUploader>(tab_->attachments);
}

} // namespace orvane
