#pragma once

#include "OrvaneUUID.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneNotificationCenter.h"

#include "workspace/views/PaneViewSupport.h"
#include <gtkmm.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class GhosttySession;
class GhosttyTerminalView;

// The terminal of one pane: starts its session the first time the pane is shown in the active
// tab, covers a silent start, dims when unfocused in a split, tints while closing, and hosts
// the selection analysis and the command assistant.
class TerminalPaneView : public Gtk::Overlay {
public:
    TerminalPaneView(const std::shared_ptr<GhosttySession>& session, std::filesystem::path rootURL, UUID leafID,
                     std::function<void()> onTap);
    ~TerminalPaneView() override;

    void update(bool isActive, bool isFocused, bool isSplit, bool isClosing);
    std::shared_ptr<GhosttySession> session() const { return session_.lock(); }
    GhosttyTerminalView& terminal() { return *terminal_; }
    // The terminal's theme background colour (used for the pane's inks).
    static Gdk::RGBA termBg();
    static bool isDarkTerminal();

    // The AI tools (opened by their notifications).
    void analyzeTerminalSelection(const std::string& text);
    void openCommandAssistant(bool toggle);
    void generateCommand();
    bool isCommandAssistantShown() const { return assistant_.get_visible(); }

private:
    void startIfNeeded();
    void followWarmUp();
    void closeAssistant();

    std::weak_ptr<GhosttySession> session_;
    std::filesystem::path rootURL_;
    UUID leafID_;
    GhosttyTerminalView* terminal_ = nullptr;
    std::unique_ptr<Gtk::Widget> bin_;
    Gtk::Box warmup_{Gtk::Orientation::VERTICAL, 9};
    Gtk::Spinner warmupSpinner_;
    Gtk::Label warmupLabel_{"Starting the terminal"};
    Gtk::Box closingTint_;
    bool isActive_ = false, isFocused_ = false, isSplit_ = false, isClosing_ = false;
    bool didStart_ = false;
    bool warmingShown_ = false;
    std::optional<std::chrono::steady_clock::time_point> warmupShownAt_;
    WorkItem warmupWork_;

    // The banner of a grid set by another client (a phone, or a core terminal attached elsewhere).
    void updateGridBanner();
    Gtk::Box gridBanner_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label gridTitle_, gridDetail_;
    Gtk::Button gridAction_;
    bool gridBannerIsPhone_ = false;
    std::optional<std::pair<double, double>> lastHeldGrid_;
    // Selection analysis.
    Gtk::Box analysis_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label analysisText_;
    bool isAnalyzing_ = false;
    // Command assistant.
    Gtk::Box assistant_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Box suggestionRow_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label suggestion_;
    Gtk::Entry query_;
    Gtk::Spinner generating_;
    Gtk::Button send_;
    std::string suggestedCommand_;
    std::optional<OrvaneObservation> analyzeWatch_, assistantWatch_;
    ViewLifetime life_; // last: its handlers stop before the members go
};

} // namespace orvane
