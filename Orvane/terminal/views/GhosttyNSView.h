#pragma once

#include "terminal/GhosttySurfaceView.h"

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _VteTerminal VteTerminal;

namespace orvane {

class AllocationWatch;
class TerminalSurface;

// The link from a pane view to the surface whose output it draws.
class SurfaceFeed {
public:
    using Draw = std::function<void(const std::shared_ptr<const std::string>&)>;
    // `draw` gets each chunk of output on the main thread, at most `window` bytes ahead of what
    // it acknowledged, until detach() or until the view's `alive` token is gone or false.
    void attach(const std::shared_ptr<TerminalSurface>& surface, const std::shared_ptr<bool>& alive, Draw draw,
                std::size_t window);
    void detach();
    std::shared_ptr<TerminalSurface> lock() const { return surface_.lock(); }

private:
    std::weak_ptr<TerminalSurface> surface_;
};

class GhosttySession;
struct GhosttyConfig;

// The widget a pane's terminal draws into: a VTE terminal in feed mode. The surface's reader
// hands it every chunk on the main thread; what the user types leaves through its commit
// signal and goes to the child through the session.
class GhosttyNSView : public Gtk::Overlay, public GhosttySurfaceView {
public:
    explicit GhosttyNSView(const std::shared_ptr<GhosttySession>& session);
    ~GhosttyNSView() override;

    std::shared_ptr<GhosttySession> session() const { return session_.lock(); }
    VteTerminal* terminal() const { return terminal_; }
    void applyConfig(const GhosttyConfig& config);
    std::optional<std::string> selectedText() const;
    void performCopy();
    void performPaste();
    // The clipboard pasted into a session: an image is saved and its path pasted.
    static void pasteClipboard(const std::weak_ptr<GhosttySession>& session);
    std::function<void()> onTap;

    // GhosttySurfaceView
    bool isInWindow() const override;
    SurfaceGridMetrics gridMetrics() const override;
    void surfaceAttached(const std::shared_ptr<TerminalSurface>& surface) override;
    void surfaceDetached() override;
    void updateSurfaceSize() override;
    void resetLastReportedSize() override { lastCols_ = lastRows_ = 0; }
    void takeFocus() override;
    void showStartFailure(const std::string& reason) override;

    // Bytes fed to the widget and not yet drawn, at most this many.
    static constexpr std::size_t kFeedWindow = 1024 * 1024;

private:
    void scheduleSizeCheck();
    void feed(const std::shared_ptr<const std::string>& chunk);
    void acknowledgeFed();
    void onCommit(const char* text, int size);
    bool onKey(guint keyval, Gdk::ModifierType state);
    void openLinkAt(double x, double y);

    std::weak_ptr<GhosttySession> session_;
    SurfaceFeed surface_;
    VteTerminal* terminal_ = nullptr;
    Gtk::Widget* terminalWidget_ = nullptr;
    Gtk::Label failureLabel_;
    std::size_t unacknowledged_ = 0;
    sigc::connection ackTimer_;
    sigc::connection sizeCheck_;
    AllocationWatch* sizeWatch_ = nullptr;
    std::uint16_t lastCols_ = 0, lastRows_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What the user typed in a pane's view (and the view's answers to queries) to its program,
// mirrored into the tab's other panes while the tab syncs input.
void sendViewInput(GhosttySession& session, std::string_view bytes);
// Gives the surface the grid that fits the view, when it changed and the view has a size.
void giveSurfaceGrid(const std::shared_ptr<GhosttySession>& session, const std::shared_ptr<TerminalSurface>& surface,
                     const GhosttySurfaceView& view, std::uint16_t& lastCols, std::uint16_t& lastRows);

// What a terminal pane accepts when something is dropped on it.
Glib::RefPtr<Gtk::DropTarget> makeTerminalDropTarget(std::weak_ptr<GhosttySession> session);

// The platform clipboard and prompts for terminals.
void installTerminalClipboard(Gtk::Window* parentForPrompts);

} // namespace orvane
