#pragma once

#include "CanvasApi.h"
#include "pty/PtyHost.h"
#include "view/CursorBlink.h"
#include "view/GridThrottle.h"
#include "vt/LinkDetector.h"
#include "vt/VtEncoders.h"

#include <gtkmm/glarea.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace orvane::vt {
class SharedTerminal;
}

namespace orvane::canvas {

// One terminal pane drawn by the canvas engine: its program on our pseudo-terminal host, its
// state in our VT core, and its cells drawn with OpenGL in one instanced draw per frame. Frames
// are built on a render worker thread; the main thread only uploads and draws them.
class ORVANE_CANVAS_API CanvasView : public Gtk::GLArea {
public:
    CanvasView(const TerminalLaunchSpec& launch, const std::string& fontFamily = "monospace", double fontPixels = 15);
    // A pane whose program runs elsewhere: its output comes in through feed() on the main
    // thread, and everything the pane sends the program (keys, mouse and focus reports,
    // pastes, answers to queries) goes to onInput.
    CanvasView(std::function<void(std::string_view)> onInput, const std::string& fontFamily = "monospace",
               double fontPixels = 15);
    ~CanvasView() override;

    void feed(const char* bytes, std::size_t length);
    // Draws a terminal that its owner parses and answers queries for, instead of this pane's
    // own state, so the output is parsed once; feed() is then not used. Main thread.
    void showTerminal(std::shared_ptr<vt::SharedTerminal> terminal);
    int cellWidth() const;
    int cellHeight() const;

    std::function<void(int cols, int rows)> onGridChange;
    // What the program reports while it writes, delivered on the main thread once the chunk it
    // came in is parsed, in order (two bells in a row ring once).
    std::function<void(const std::string&)> onTitle;
    std::function<void()> onBell;
    std::function<void(const std::string&)> onPwd; // OSC 7, local folders only
    std::function<void(const std::string& title, const std::string& body)> onNotification;
    std::function<void(int state, int value)> onProgress; // OSC 9;4, value -1 when absent
    std::function<void(const std::string&)> onProgramStatus;
    std::function<void(std::optional<int>)> onCommandFinished; // OSC 133;D
    std::function<void(std::optional<int>)> onExit;
    // A link the user Ctrl-clicked, as a URL (file URLs for paths). Links are not opened
    // when it is absent.
    std::function<void(const std::string&)> onOpenURL;
    // Keyboard focus came or went (the pane has the focus of the active window).
    std::function<void(bool)> onFocusChange;

    // The theme: default foreground and background and the 16 base colours, as 0xRRGGBB.
    void setColors(std::uint32_t foreground, std::uint32_t background, const std::array<std::uint32_t, 16>& palette);
    static std::array<std::uint32_t, 16> defaultPalette();

    // Pasted or dropped text, as the program expects it (bracketed when it asked).
    void paste(std::string_view text);
    // The selection to the clipboard, and the clipboard's text pasted (the explicit copy and paste).
    void copySelection();
    void pasteClipboard();

    // What the pane shows, row by row (for the accessibility text and tests).
    std::string visibleText() const;
    std::string selectionText() const;
    int cols() const;
    int rows() const;
    std::uint64_t framesDrawn() const;
    // The terminal's change count (it grows with output, resizes and scrolling) together with
    // the text it belongs to, and the count the last drawn frame was built at: a frame at or
    // past that count shows the text.
    std::pair<std::string, std::uint64_t> visibleTextAndChanges() const;
    std::uint64_t changesDrawn() const;
    // The link under the pointer while the link modifier is held, as it is underlined.
    std::optional<std::string> hoveredLink() const;
    bool isFocused() const { return focused_; }
    bool cursorBlinking() const { return blink_.running(); }
    bool cursorVisiblePhase() const { return blink_.visible(); }
    // The input method's composition shown at the cursor, empty when there is none.
    const std::string& preeditText() const { return preedit_; }

    struct State;

private:
    void on_realize() override;
    void on_unrealize() override;
    bool on_render(const Glib::RefPtr<Gdk::GLContext>& context) override;
    void on_resize(int width, int height) override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void setup(const std::string& fontFamily, double fontPixels);
    void setupInput();
    using CellPos = std::pair<int, int>;
    std::optional<CellPos> cellAt(double x, double y) const;
    bool isLinkModifier(Gdk::ModifierType state) const;
    void refreshHover();
    void setHoverLink(std::optional<vt::VtLink> link);
    void openLinkAt(CellPos cell);
    std::optional<CellPos> cellAt(double x, double y, bool clamp) const;
    bool reportMouse(vt::MouseAction action, vt::MouseButton button, double x, double y, Gdk::ModifierType state);
    void sendMouse(vt::MouseAction action, vt::MouseButton button, double x, double y, Gdk::ModifierType state);
    bool keyPressed(guint keyval, Gdk::ModifierType state, GdkEvent* event);
    void sendTyped(const std::string& bytes);
    std::string encodeKeyEvent(const vt::KeyEvent& e);
    void setPreedit(const std::string& text);
    void extendSelection(double x, double y);
    void applyGrid();
    void updateFocus();
    void afterFrame();
    void resetBlink(bool throttled);
    void scheduleBlink();
    void pushBlink();

    std::shared_ptr<State> state_;
    std::pair<long long, int> dragAnchor_{0, 0};
    // Links (main thread)
    Gdk::ModifierType mods_{};
    std::optional<std::pair<double, double>> lastPoint_;
    std::optional<CellPos> hoverCell_;
    std::optional<vt::VtLink> hoverLink_;
    bool linkGesture_ = false;
    std::optional<CellPos> linkPress_;
    // Input method (main thread): texts it commits while one key is interpreted are collected.
    GtkIMContext* im_ = nullptr; // gtkmm has no wrapper for it
    std::optional<std::vector<std::string>> keyTexts_;
    std::string preedit_;
    // Mouse reports to the program (main thread)
    unsigned pressedButtons_ = 0; // bit (1 << button) of the buttons held
    bool reportedDrag_ = false;
    double wheelAccumulator_ = 0;
    // Selection gestures (main thread)
    struct Press {
        std::chrono::steady_clock::time_point when;
        CellPos cell;
    };
    std::optional<Press> lastPress_;
    int clicks_ = 1;
    int autoscroll_ = 0; // rows per tick: 1 up into the scrollback, -1 down
    sigc::connection autoscrollTimer_;
    // Grid, focus and cursor blink (main thread)
    std::pair<int, int> pendingSize_{0, 0};
    std::pair<int, int> allocated_{0, 0};
    bool hasGrid_ = false;
    GridThrottle gridThrottle_;
    sigc::connection gridCatchUp_;
    bool focused_ = false;
    sigc::connection windowActive_;
    CursorBlink blink_;
    sigc::connection blinkTimer_;
    std::optional<CursorBlink::Clock::time_point> blinkArmedFor_;
};

} // namespace orvane::canvas
