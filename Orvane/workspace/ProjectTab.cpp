#include "workspace/ProjectTab.h"

#include "browser/WebBrowserViewModel.h"
#include "canvas/CanvasViewModel.h"
#include "workspace/TerminalPane.h"

namespace orvane {

std::optional<UUID> ProjectTab::pendingIdentity;

namespace {
UUID takeIdentity() {
    if (auto id = ProjectTab::pendingIdentity) {
        ProjectTab::pendingIdentity.reset();
        return *id;
    }
    return UUID::random();
}

UUID defaultProfileID() {
    static const UUID id = *UUID::parse("00000000-0000-0000-0000-000000000001");
    return id;
}
} // namespace

ProjectTab::ProjectTab(Private, TabKind kind, TerminalEngine engine)
    : id(takeIdentity()), tabKind(kind), terminalEngine(engine), webBrowserProfileID(defaultProfileID()) {}

std::shared_ptr<ProjectTab> ProjectTab::make(TabKind kind, TerminalEngine engine) {
    return std::make_shared<ProjectTab>(Private{}, kind, engine);
}

std::filesystem::path ProjectTab::stateRoot() const {
    if (stateRootURL) return *stateRootURL;
    return rootURL.value_or(std::filesystem::path());
}

} // namespace orvane
