#pragma once

#include "terminal/GhosttySurfaceView.h"
#include "terminal/views/GhosttyNSView.h"

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

namespace orvane {

namespace canvas {
class CanvasView;
}
class GhosttySession;
struct GhosttyConfig;

// The pane view of a tab on the canvas engine: the session's surface runs the program and
// keeps its shadow screen as for every pane, and our canvas view draws the output with
// OpenGL and sends what the user types, points and pastes back through the session.
class CanvasPaneSurfaceView : public Gtk::Overlay, public GhosttySurfaceView {
public:
    explicit CanvasPaneSurfaceView(const std::shared_ptr<GhosttySession>& session);
    ~CanvasPaneSurfaceView() override;

    // Whether the session's tab draws its terminals with the canvas engine.
    static bool wantedFor(const std::shared_ptr<GhosttySession>& session);

    canvas::CanvasView& canvas() { return *canvas_; }
    // The theme's colours (the font is taken when the view is made).
    void applyConfig(const GhosttyConfig& config);
    std::optional<std::string> selectedText() const;
    void performCopy();
    void performPaste();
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
    std::vector<std::pair<std::string, std::string>> environment() const override;

private:
    void sendToProgram(std::string_view bytes);

    std::weak_ptr<GhosttySession> session_;
    SurfaceFeed surface_;
    canvas::CanvasView* canvas_ = nullptr;
    Gtk::Label failureLabel_;
    std::uint16_t lastCols_ = 0, lastRows_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane
