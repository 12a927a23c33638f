#pragma once

#include "CanvasApi.h"
#include "pty/PtyHost.h"

#include <gtkmm/glarea.h>

#include <functional>
#include <memory>
#include <string>

namespace orvane::canvas {

// One terminal pane drawn by the canvas engine: its program on our pseudo-terminal host, its
// state in our VT core, and its cells drawn with OpenGL in one instanced draw per frame. Frames
// are built on a render worker thread; the main thread only uploads and draws them.
class ORVANE_CANVAS_API CanvasView : public Gtk::GLArea {
public:
    CanvasView(const TerminalLaunchSpec& launch, const std::string& fontFamily = "monospace", double fontPixels = 15);
    ~CanvasView() override;

    std::function<void(int cols, int rows)> onGridChange;
    std::function<void(const std::string&)> onTitle;
    std::function<void(std::optional<int>)> onExit;

    // Pasted or dropped text, as the program expects it (bracketed when it asked).
    void paste(std::string_view text);

    // What the pane shows, row by row (for the accessibility text and tests).
    std::string visibleText() const;
    std::string selectionText() const;
    int cols() const;
    int rows() const;
    std::uint64_t framesDrawn() const;

    struct State;

private:
    void on_realize() override;
    void on_unrealize() override;
    bool on_render(const Glib::RefPtr<Gdk::GLContext>& context) override;
    void on_resize(int width, int height) override;
    void setupInput();

    std::shared_ptr<State> state_;
    std::pair<long long, int> dragAnchor_{0, 0};
};

} // namespace orvane::canvas
