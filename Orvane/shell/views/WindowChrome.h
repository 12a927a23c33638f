#pragma once

#include "platform/MainQueue.h"
#include "platform/ui/OrvaneGtk.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane {

// Whether the main window is in full screen, for the views that lay out around it.
struct WindowChromeState {
    bool isFullScreen = false;
    std::function<void(bool)> onChange;
    void set(bool fullScreen) {
        if (fullScreen == isFullScreen) return;
        isFullScreen = fullScreen;
        if (onChange) onChange(fullScreen);
    }
};

// Keeps a WindowChromeState in step with one window's full-screen state.
class WindowFullScreenObserver {
public:
    explicit WindowFullScreenObserver(WindowChromeState& state) : state_(state) {}
    ~WindowFullScreenObserver() { connection_.disconnect(); }
    // None detaches and reports "not full screen".
    void attach(Gtk::Window* window);

private:
    WindowChromeState& state_;
    Gtk::Window* window_ = nullptr;
    sigc::connection connection_;
};

// A patch of the window by which it can be dragged.
class WindowDragHandle : public Gtk::WindowHandle {
public:
    WindowDragHandle() { add_css_class("window-drag-handle"); }
};

// The header's pill that names the current project and hands itself to the caller on a click.
class ProjectPillMenuButton : public Gtk::Button {
public:
    struct Colors {
        std::optional<std::string> text, fill, stroke;
    };
    ProjectPillMenuButton(const std::string& title, std::function<void(Gtk::Widget&)> onTrigger,
                          Colors colors = {});
    void setTitle(const std::string& title);

private:
    Gtk::Label title_;
    Glib::RefPtr<Gtk::CssProvider> colors_;
};

// A widget placed in the header bar at the leading or trailing end, shown or taken away as
// the caller says; a content that reports no size gets a fixed one.
class TitlebarAccessory {
public:
    enum class Edge { leading, trailing };
    TitlebarAccessory(Gtk::HeaderBar& bar, Edge edge) : bar_(bar), edge_(edge) {}
    ~TitlebarAccessory() { remove(); }
    void update(bool isVisible, Gtk::Widget* content);
    Gtk::Widget* attached() const { return attached_; }
    static std::pair<int, int> fallbackSize(Edge edge) {
        return edge == Edge::leading ? std::pair{32, 28} : std::pair{140, 28};
    }

private:
    void remove();
    Gtk::HeaderBar& bar_;
    Edge edge_;
    Gtk::Widget* attached_ = nullptr;
};

// A plain filled area for titlebar spaces.
class TitlebarBackgroundView : public Gtk::Box {
public:
    TitlebarBackgroundView() { add_css_class("titlebar-background"); }
};

// Imposes the main window's chrome: the flat outer background, no window title in the header
// (the project pill stands there), and a background refresh once a burst of sidebar or
// full-screen changes has settled.
class WindowConfigurator {
public:
    explicit WindowConfigurator(Gtk::Window& window) : window_(window) {}
    ~WindowConfigurator() { pendingBackgroundRefresh_.cancel(); }
    void update(const std::string& projectName, bool isSidebarExpanded, bool isFullScreen,
                const std::string& terminalBackgroundHex);
    void applyChrome();
    int backgroundRefreshes() const { return backgroundRefreshes_; }

private:
    Gtk::Window& window_;
    bool isSidebarExpanded_ = true;
    bool isFullScreen_ = false;
    std::optional<bool> lastSidebarExpandedState_, lastFullScreenState_;
    WorkItem pendingBackgroundRefresh_;
    int backgroundRefreshes_ = 0;
};

} // namespace orvane
