#include "terminal/views/CanvasPaneSurfaceView.h"

#include "terminal/GhosttyApp.h"
#include "terminal/GhosttyConfig.h"
#include "terminal/GhosttySession.h"
#include "terminal/TerminalProcessServices.h"
#include "terminal/TerminalTabHost.h"
#include "terminal/patches/TerminalSurface.h"
#include "terminal/views/GhosttyNSView.h"
#include "OrvaneTerminalCanvas.h"
#include "view/CanvasView.h"
#include "workspace/ProjectTab.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {

namespace {
// Bytes handed to the canvas and not yet parsed; it parses each chunk as it comes.
constexpr std::size_t kFeedWindow = 1024 * 1024;

std::string fontFamily() {
    auto config = GhosttyApp::shared().config();
    return config && !config->fontFamily.empty() ? config->fontFamily : "monospace";
}

// "#rrggbb" (or any colour GDK reads) as 0xRRGGBB; the fallback when it does not parse.
std::uint32_t rgb(const std::string& text, std::uint32_t fallback) {
    GdkRGBA c{};
    if (text.empty() || !gdk_rgba_parse(&c, text.c_str())) return fallback;
    auto channel = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return channel(c.red) << 16 | channel(c.green) << 8 | channel(c.blue);
}

double fontPixels() {
    auto config = GhosttyApp::shared().config();
    // Sizes are set in points; the canvas measures its font in pixels.
    return (config ? config->fontSize : 12) * 96.0 / 72.0;
}
} // namespace

bool CanvasPaneSurfaceView::wantedFor(const std::shared_ptr<GhosttySession>& session) {
    if (!session) return false;
    auto tab = session->parentTab.lock();
    if (!tab) tab = std::dynamic_pointer_cast<ProjectTab>(session->tab());
    return tab && tab->terminalEngine == TerminalEngine::canvas;
}

CanvasPaneSurfaceView::CanvasPaneSurfaceView(const std::shared_ptr<GhosttySession>& session) : session_(session) {
    std::weak_ptr<bool> alive = alive_;
    canvas_ = Gtk::make_managed<canvas::CanvasView>(
        [this, alive](std::string_view bytes) {
            if (!alive.expired()) sendToProgram(bytes);
        },
        fontFamily(), fontPixels());
    canvas_->set_hexpand(true);
    canvas_->set_vexpand(true);
    // Found by this name by screen readers and the window tests.
    gtk_accessible_update_property(GTK_ACCESSIBLE(canvas_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Canvas terminal", -1);
    canvas_->onGridChange = [this, alive](int, int) {
        if (!alive.expired()) updateSurfaceSize();
    };
    std::weak_ptr<GhosttySession> weak = session;
    canvas_->onOpenURL = [weak](const std::string& url) {
        auto s = weak.lock();
        TerminalLinkOpener::handle(url, s.get());
    };
    // A click makes this the tab's focused pane (focus that arrives otherwise came from the tab).
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    click->signal_pressed().connect([this](int, double, double) {
        if (onTap) onTap();
    });
    canvas_->add_controller(click);
    if (auto config = GhosttyApp::shared().config()) applyConfig(*config);
    set_child(*canvas_);
    set_hexpand(true);
    set_vexpand(true);
    failureLabel_.set_wrap(true);
    failureLabel_.set_margin(24);
    failureLabel_.set_valign(Gtk::Align::CENTER);
    failureLabel_.add_css_class("terminal-start-failure");
    failureLabel_.set_visible(false);
    add_overlay(failureLabel_);
    add_controller(makeTerminalDropTarget(session));
}

CanvasPaneSurfaceView::~CanvasPaneSurfaceView() {
    *alive_ = false;
    surface_.detach();
    if (auto s = session_.lock(); s && s->surfaceContext().nsView == this) s->surfaceContext().nsView = nullptr;
}

void CanvasPaneSurfaceView::applyConfig(const GhosttyConfig& config) {
    // The canvas's own colours stand in for the theme's where it names none.
    auto palette = canvas::CanvasView::defaultPalette();
    for (std::size_t i = 0; i < 16; ++i)
        palette[i] = rgb(config.palette[i], palette[i]);
    canvas_->setColors(rgb(config.foreground, 0xdddddd), rgb(config.background, 0x1c1c1c), palette);
}

void CanvasPaneSurfaceView::sendToProgram(std::string_view bytes) {
    if (auto s = session_.lock()) sendViewInput(*s, bytes);
}

bool CanvasPaneSurfaceView::isInWindow() const { return const_cast<CanvasPaneSurfaceView*>(this)->get_root() != nullptr; }

SurfaceGridMetrics CanvasPaneSurfaceView::gridMetrics() const {
    SurfaceGridMetrics m;
    m.cols = static_cast<std::uint16_t>(std::clamp(canvas_->cols(), 2, 4096));
    m.rows = static_cast<std::uint16_t>(std::clamp(canvas_->rows(), 1, 4096));
    m.cellWidth = static_cast<std::uint32_t>(std::max(canvas_->cellWidth(), 1));
    m.cellHeight = static_cast<std::uint32_t>(std::max(canvas_->cellHeight(), 1));
    m.scale = canvas_->get_scale_factor();
    m.widthPoints = canvas_->get_width();
    m.heightPoints = canvas_->get_height();
    return m;
}

void CanvasPaneSurfaceView::surfaceAttached(const std::shared_ptr<TerminalSurface>& surface) {
    // The configuration exists from the first start on; views made earlier take it now.
    if (auto config = GhosttyApp::shared().config()) applyConfig(*config);
    failureLabel_.set_visible(false);
    surface_.attach(
        surface, alive_,
        [this](const std::shared_ptr<const std::string>& chunk) {
            canvas_->feed(chunk->data(), chunk->size());
            if (auto s = surface_.lock()) s->rendererConsumed(chunk->size());
        },
        kFeedWindow);
    lastCols_ = lastRows_ = 0;
    updateSurfaceSize();
    takeFocus();
}

void CanvasPaneSurfaceView::surfaceDetached() { surface_.detach(); }

void CanvasPaneSurfaceView::updateSurfaceSize() {
    giveSurfaceGrid(session_.lock(), surface_.lock(), *this, lastCols_, lastRows_);
}

void CanvasPaneSurfaceView::takeFocus() { canvas_->grab_focus(); }

void CanvasPaneSurfaceView::showStartFailure(const std::string& reason) {
    failureLabel_.set_text(reason);
    failureLabel_.set_visible(true);
}

// Programs learn that this engine draws them, never another terminal's name.
std::vector<std::pair<std::string, std::string>> CanvasPaneSurfaceView::environment() const {
    return {{"TERM_PROGRAM", "OrvaneCanvas"}, {"TERM_PROGRAM_VERSION", orvane_terminal_canvas_version()}};
}

std::optional<std::string> CanvasPaneSurfaceView::selectedText() const {
    auto text = canvas_->selectionText();
    if (text.empty()) return std::nullopt;
    return text;
}

void CanvasPaneSurfaceView::performCopy() { canvas_->copySelection(); }

// The session's paste, so an image on the clipboard arrives as a file path as in every pane.
void CanvasPaneSurfaceView::performPaste() { GhosttyNSView::pasteClipboard(session_); }

} // namespace orvane
