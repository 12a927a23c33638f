#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class GhosttySession;
class GhosttyNSView;

// Places a session's one terminal view in a container of its own. Moving a pane re-parents
// the view, so its surface and scrollback survive every move.
class GhosttyTerminalView : public Gtk::Box {
public:
    explicit GhosttyTerminalView(const std::shared_ptr<GhosttySession>& session,
                                 std::function<void()> onTap = {});
    ~GhosttyTerminalView() override;
    // Shows another session (the pane now holds a different one).
    void setSession(const std::shared_ptr<GhosttySession>& session);
    GhosttyNSView* terminalView() const { return view_; }

    // The VTE view of a session, made on first use and kept for the session's life; absent when
    // the session's tab draws with the canvas engine.
    static GhosttyNSView* viewFor(const std::shared_ptr<GhosttySession>& session);
    // What the pane menu asks of a session's view, whichever engine draws it.
    static std::optional<std::string> selectedText(const std::shared_ptr<GhosttySession>& session);
    static void copy(const std::shared_ptr<GhosttySession>& session);
    static void paste(const std::shared_ptr<GhosttySession>& session);
    // Rebuilds the library configuration from the current theme and applies it to every view.
    static void applyThemeChange();

private:
    void adopt(const std::shared_ptr<GhosttySession>& session);
    std::weak_ptr<GhosttySession> session_;
    GhosttyNSView* view_ = nullptr;
    Gtk::Widget* widget_ = nullptr;
    std::function<void()> onTap_;
};

} // namespace orvane
