#pragma once

// One spare terminal tab per window, started in the background for the active tab's folder, so
// the next terminal for that folder opens on a shell that is already running. The spare's shell
// waits (the integration's warm marker) for the line the claiming tab types into it.
#include "platform/MainQueue.h"
#include "workspace/ProjectTab.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class GhosttySession;

class WarmTerminalTab {
public:
    static constexpr const char* marker = "__orvane_warm__";
    using Clock = std::chrono::steady_clock;

    WarmTerminalTab() = default;
    ~WarmTerminalTab();
    WarmTerminalTab(const WarmTerminalTab&) = delete;
    WarmTerminalTab& operator=(const WarmTerminalTab&) = delete;

    // The active tab changed: 2 s later a spare is made for its folder. Each call cancels the
    // creation still pending, so quick switching starts no shells.
    // Calls for the tab that is already active change nothing.
    void schedule(const UUID& activeTabID, const std::optional<std::filesystem::path>& folder);
    void discard();
    // The spare, when it was made for this folder with the current engine, is more than 2 s
    // old and its shell is up; null otherwise (a fresh tab is then made and the spare stays).
    std::shared_ptr<ProjectTab> claim(const std::filesystem::path& folder,
                                      const std::optional<std::filesystem::path>& stateRoot,
                                      const std::optional<std::string>& name);
    // A terminal tab for a folder: the spare when it can be claimed, else a new project tab.
    std::shared_ptr<ProjectTab> makeTerminalTab(const std::filesystem::path& folder,
                                                const std::optional<std::filesystem::path>& stateRoot = std::nullopt,
                                                const std::optional<std::string>& name = std::nullopt);

    // A new terminal tab's session: file refreshes on activity and its output to the plug-ins.
    static void wireTerminal(ProjectTab& tab);

    const std::shared_ptr<ProjectTab>& tab() const { return tab_; }
    double delay = 2.0;
    double minimumAge = 2.0;

private:
    void make(const std::filesystem::path& folder);
    static std::shared_ptr<GhosttySession> sessionOf(const ProjectTab& tab);
    static void typeStartup(std::weak_ptr<GhosttySession> session, int attempt);
    std::shared_ptr<ProjectTab> tab_;
    std::optional<std::filesystem::path> root_;
    std::optional<UUID> active_;
    WorkItem work_;
    Clock::time_point createdAt_{};
};

} // namespace orvane
