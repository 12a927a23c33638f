#pragma once

// The agent state of a pane, shown on the pane: a small capsule with a dot and the state's name
// while an agent runs in it (or has finished and the user has not looked yet).
#include <gtkmm.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace orvane {

class GhosttySession;

enum class AgentPaneState { working, waiting, finished, idle };

namespace AgentPaneBadgeModel {
// None when no agent runs in the pane and nothing of one waits to be seen.
std::optional<AgentPaneState> state(const GhosttySession& session);
const char* label(AgentPaneState state);
} // namespace AgentPaneBadgeModel

class AgentPaneBadge : public Gtk::Box {
public:
    explicit AgentPaneBadge(const std::shared_ptr<GhosttySession>& session);
    ~AgentPaneBadge() override;
    // Puts a badge following the session in the pane's top trailing corner.
    static void attach(Gtk::Overlay& pane, const std::shared_ptr<GhosttySession>& session);

private:
    void refresh();

    std::weak_ptr<GhosttySession> session_;
    std::uint64_t observer_ = 0;
    Gtk::Box dot_;
    Gtk::Label label_;
    std::optional<AgentPaneState> shown_;
    bool hasShown_ = false;
};

} // namespace orvane
