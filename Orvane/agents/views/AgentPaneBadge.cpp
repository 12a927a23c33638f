/*
 * Works out what the agent in a terminal is doing and keeps a small label on the pane in step with
 * it. The model half derives a state from the session's flags, and the widget half turns that into
 * a style class, text and visibility. The widget registers for session changes when built, redraws
 * only when the derived state differs, and unregisters when destroyed.
 */
#include "agents/views/AgentPaneBadge.h"

#include "agents/AgentCatalog.h"
#include "platform/ui/OrvaneGtk.h"
#include "terminal/GhosttySession.h"

#include <algorithm>
#include <cctype>

namespace orvane {

namespace {

const char* styleName(AgentPaneState s) {
    switch (s) {
    case AgentPaneState::working:
        return "agent-working";
    case AgentPaneState::waiting:
        return "agent-waiting";
    case AgentPaneState::finished:
        return "agent-finished";
    case AgentPaneState::idle:
        return "agent-idle";
    }
    return "agent-idle";
}

// The provider applies to the whole display, so one installation serves every badge. The class
// names in the list must match those from styleName.
void installStyles() {
    static bool done = false;
    if (done) return;
    done = true;
    std::string text = ".agent-pane-badge { border-radius: 999px; padding: 2px 6px; margin: 6px 8px; } "
                       ".agent-pane-badge label { font-size: 7pt; font-weight: 700; letter-spacing: 0.6px; } "
                       ".agent-pane-dot { min-width: 6px; min-height: 6px; border-radius: 3px; } ";
    for (auto [name, rgb] :
         {std::pair{"agent-working", "53, 132, 228"}, std::pair{"agent-waiting", "245, 140, 33"},
          std::pair{"agent-finished", "51, 179, 102"}, std::pair{"agent-idle", "128, 128, 128"}}) {
        std::string c = rgb;
        text += std::string(".agent-pane-badge.") + name + " { background: rgba(" + c + ", 0.16); } ";
        text += std::string(".agent-pane-badge.") + name + " label { color: rgb(" + c + "); } ";
        text +=
            std::string(".agent-pane-badge.") + name + " .agent-pane-dot { background: rgb(" + c + "); } ";
    }
    auto css = Gtk::CssProvider::create();
    css->load_from_data(text);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Compares the lowercased foreground job name with the catalogue, which must therefore hold
// lowercase names.
bool runsAgent(const GhosttySession& s) {
    if (!s.foregroundJobName) return false;
    std::string name = *s.foregroundJobName;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return AgentCatalog::allProcessNames().count(name) > 0;
}

} // namespace

// A session counts if an agent is in the foreground or reports work, or if a finished run is still
// unseen; the last case keeps the badge up after the agent has exited.
std::optional<AgentPaneState> AgentPaneBadgeModel::state(const GhosttySession& s) {
    bool agent = runsAgent(s) || s.isAgentWorking;
    if (!agent && !s.finishedUnseen) return std::nullopt;
    switch (s.agentActivityState()) {
    case AgentActivityState::working:
        return AgentPaneState::working;
    case AgentActivityState::waiting:
        return AgentPaneState::waiting;
    case AgentActivityState::idle:
        break;
    }
    // Reached only when the activity is idle, so working and waiting outrank an unseen finish. An
    // unread notification alone is not enough to get here without an agent.
    if (s.finishedUnseen || s.hasUnreadNotification) return AgentPaneState::finished;
    return AgentPaneState::idle;
}

const char* AgentPaneBadgeModel::label(AgentPaneState state) {
    switch (state) {
    case AgentPaneState::working:
        return "Working";
    case AgentPaneState::waiting:
        return "Waiting";
    case AgentPaneState::finished:
        return "Finished";
    case AgentPaneState::idle:
        return "Idle";
    }
    return "Idle";
}

AgentPaneBadge::AgentPaneBadge(const std::shared_ptr<GhosttySession>& session)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 4), session_(session) {
    installStyles();
    add_css_class("agent-pane-badge");
    dot_.add_css_class("agent-pane-dot");
    dot_.set_valign(Gtk::Align::CENTER);
    append(dot_);
    append(label_);
    set_halign(Gtk::Align::END);
    set_valign(Gtk::Align::START);
    // Lets pointer events pass through to the terminal underneath.
    set_can_target(false);
    set_visible(false);
    // The callback holds a bare this, so the destructor has to remove it while the session is
    // still alive.
    observer_ = session->addChangeObserver([this] { refresh(); });
    refresh();
}

AgentPaneBadge::~AgentPaneBadge() {
    if (auto s = session_.lock()) s->removeChangeObserver(observer_);
}

void AgentPaneBadge::attach(Gtk::Overlay& pane, const std::shared_ptr<GhosttySession>& session) {
    if (!session) return;
    pane.add_overlay(*Gtk::make_managed<AgentPaneBadge>(session));
}

void AgentPaneBadge::refresh() {
    auto s = session_.lock();
    auto state = s ? AgentPaneBadgeModel::state(*s) : std::nullopt;
    // Both start out empty, so hasShown_ is needed to let the first call through; later calls with
    // an unchanged state stop here.
    if (hasShown_ && state == shown_) return;
    hasShown_ = true;
    // The old class must go before shown_ is overwritten, or two colours would apply at once.
    if (shown_) remove_css_class(styleName(*shown_));
    shown_ = state;
    set_visible(state.has_value());
    if (!state) return;
    add_css_class(styleName(*state));
    std::string name = AgentPaneBadgeModel::label(*state);
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    label_.set_text(upper);
    // The capitals are for the eye only: "Working" is shown as "WORKING" but announced as "Agent
    // working".
    setAccessibleLabel(*this, "Agent " + std::string(1, char(std::tolower(name[0]))) + name.substr(1));
}

} // namespace orvane
