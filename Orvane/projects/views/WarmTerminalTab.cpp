#include "projects/views/WarmTerminalTab.h"

#include "terminal/GhosttySession.h"
#include "terminal/views/GhosttyNSView.h"
#include "terminal/views/GhosttyTerminalView.h"
#include "workspace/RestoredSession.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {
fs::path standardized(const fs::path& p) {
    auto s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

TerminalEngine currentEngine() {
    return ProjectTabDefaults::terminalEngine ? ProjectTabDefaults::terminalEngine() : TerminalEngine::ghostty;
}
} // namespace

WarmTerminalTab::~WarmTerminalTab() {
    work_.cancel();
    discard();
}

std::shared_ptr<GhosttySession> WarmTerminalTab::sessionOf(const ProjectTab& tab) {
    return std::dynamic_pointer_cast<GhosttySession>(tab.focusedSession());
}

void WarmTerminalTab::schedule(const UUID& activeTabID, const std::optional<fs::path>& folder) {
    if (active_ == activeTabID) return;
    active_ = activeTabID;
    work_.cancel();
    work_ = WorkItem();
    if (!folder || folder->empty()) return;
    auto target = *folder;
    work_ = MainQueue::after(delay, [this, target] { make(target); });
}

void WarmTerminalTab::discard() {
    auto tab = std::move(tab_);
    tab_.reset();
    root_.reset();
    if (!tab) return;
    tab->prepareForClose();
    if (tab->splitRoot)
        for (auto& s : tab->splitRoot->allSessions()) s->stop();
}

void WarmTerminalTab::make(const fs::path& folder) {
    work_ = WorkItem();
    auto engine = currentEngine();
    if (tab_ && root_ && standardized(*root_) == standardized(folder) && tab_->terminalEngine == engine) return;
    discard();
    // The canvas engine's shells start with their view; only the terminal library's can run unseen.
    if (engine != TerminalEngine::ghostty) return;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;
    // The file tree is not read until the tab is claimed and shown.
    auto tab = ProjectTab::makeProject(folder, std::nullopt, true, false, std::nullopt, engine);
    auto session = sessionOf(*tab);
    if (!session) return;
    session->startupCommand = marker;
    session->workingDirectory = folder.string();
    // The view is made now and kept for the tab's page; its surface does not draw until shown.
    session->surfaceContext().nsView = GhosttyTerminalView::viewFor(session);
    session->setVisible(false);
    session->start();
    tab_ = tab;
    root_ = folder;
    createdAt_ = Clock::now();
}

std::shared_ptr<ProjectTab> WarmTerminalTab::claim(const fs::path& folder, const std::optional<fs::path>& stateRoot,
                                                   const std::optional<std::string>& name) {
    if (!tab_ || !root_ || stateRoot) return nullptr;
    if (tab_->terminalEngine != currentEngine()) return nullptr;
    if (standardized(*root_) != standardized(folder)) return nullptr;
    auto session = sessionOf(*tab_);
    if (!session) return nullptr;
    if (std::chrono::duration<double>(Clock::now() - createdAt_).count() <= minimumAge) return nullptr;
    if (!session->surface() || session->childExited()) return nullptr;
    auto tab = std::move(tab_);
    tab_.reset();
    root_.reset();
    session->startupCommand.reset();
    if (name) tab->name = *name;
    // After this turn, so a caller that sets the startup command (a task's agent) is heard.
    MainQueue::async([weak = std::weak_ptr<GhosttySession>(session)] { typeStartup(weak, 0); });
    return tab;
}

void WarmTerminalTab::typeStartup(std::weak_ptr<GhosttySession> weak, int attempt) {
    auto s = weak.lock();
    if (!s) return;
    // The shell was started at a guessed size: once the tab's view is on screen it gets the
    // real one, so the line editor that starts after this line knows its width.
    auto* view = GhosttyTerminalView::viewFor(s);
    if (view && !view->get_mapped() && attempt < 40) {
        MainQueue::after(0.05, [weak, attempt] { typeStartup(weak, attempt + 1); });
        return;
    }
    s->resyncToViewSize();
    std::string command = s->startupCommand.value_or("");
    s->startupCommand.reset();
    s->sendInputRaw(command + "\n");
}

std::shared_ptr<ProjectTab> WarmTerminalTab::makeTerminalTab(const fs::path& folder,
                                                             const std::optional<fs::path>& stateRoot,
                                                             const std::optional<std::string>& name) {
    auto tab = claim(folder, stateRoot, name);
    if (!tab) tab = ProjectTab::makeProject(folder, name, false, false, stateRoot);
    wireTerminal(*tab);
    return tab;
}

void WarmTerminalTab::wireTerminal(ProjectTab& tab) {
    // The spare was made with nothing listening: once claimed it is an ordinary tab.
    if (auto session = tab.terminal()) RestoredSession::configure(*session, tab);
}

} // namespace orvane
