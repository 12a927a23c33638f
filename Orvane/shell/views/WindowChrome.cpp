/*
 * Handles the main window's title bar and follows its full-screen state. A change of the GTK
 * property passes through the observer into a WindowChromeState, whose set() calls onChange only
 * when the value differs. Callers drive the pill and the header bar accessories directly, while
 * the configurator keeps the CSS classes current and folds a burst of changes into one delayed
 * redraw. Windows, bars and accessory contents are held by reference or raw pointer, so they must
 * outlive their use here.
 */
#include "shell/views/WindowChrome.h"

#include "shell/views/ShellViewHelpers.h"

#include <fmt/format.h>

namespace orvane {

void WindowFullScreenObserver::attach(Gtk::Window* window) {
    if (window && window == window_) {
        state_.set(window->is_fullscreen());
        return;
    }
    if (!window && !window_) return;
    // The old handler captures this, so it is dropped before connection_ is overwritten; otherwise
    // the destructor could no longer reach it and it might run on a dead observer.
    connection_.disconnect();
    window_ = window;
    if (!window) {
        state_.set(false);
        return;
    }
    // The signal reports changes only, so the present value is read once by hand.
    state_.set(window->is_fullscreen());
    connection_ = window->property_fullscreened().signal_changed().connect([this] {
        if (window_) state_.set(window_->is_fullscreen());
    });
}

ProjectPillMenuButton::ProjectPillMenuButton(const std::string& title,
                                             std::function<void(Gtk::Widget&)> onTrigger, Colors colors) {
    add_css_class("project-pill");
    set_tooltip_text("Switch project tab");
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    title_.set_text(title);
    title_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    title_.set_single_line_mode(true);
    title_.add_css_class("project-pill-title");
    row->append(title_);
    auto* chevron = makeSymbolImage("chevron.down", 9);
    chevron->add_css_class("project-pill-chevron");
    row->append(*chevron);
    set_child(*row);
    hoverCursor(*this, "pointer", true);
    signal_clicked().connect([this, onTrigger] {
        if (onTrigger) onTrigger(*this);
    });
    // Only the colours given are written: a fill of red alone yields ".project-pill { background:
    // red; }". The +2 ranks this above providers at plain application priority.
    if (colors.text || colors.fill || colors.stroke) {
        std::string css = ".project-pill {";
        if (colors.fill) css += fmt::format(" background: {};", *colors.fill);
        if (colors.stroke) css += fmt::format(" border-color: {};", *colors.stroke);
        if (colors.text) css += fmt::format(" color: {};", *colors.text);
        css += " }";
        colors_ = Gtk::CssProvider::create();
        colors_->load_from_data(css);
        get_style_context()->add_provider(colors_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    }
}

void ProjectPillMenuButton::setTitle(const std::string& title) {
    if (title_.get_text().raw() != title) title_.set_text(title);
}

void TitlebarAccessory::remove() {
    if (!attached_) return;
    bar_.remove(*attached_);
    attached_ = nullptr;
}

void TitlebarAccessory::update(bool isVisible, Gtk::Widget* content) {
    if (!isVisible || !content) return remove();
    if (attached_ != content) {
        remove();
        if (edge_ == Edge::leading)
            bar_.pack_start(*content);
        else
            bar_.pack_end(*content);
        attached_ = content;
    }
    int minimum = 0, natural = 0, baseline = 0, unused = 0;
    content->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline, unused);
    int nh = 0;
    content->measure(Gtk::Orientation::VERTICAL, -1, minimum, nh, baseline, unused);
    // If either natural size is zero, both are replaced: 32 by 28 at the leading edge, 140 by 28
    // at the trailing one.
    if (natural <= 0 || nh <= 0) {
        auto [w, h] = fallbackSize(edge_);
        content->set_size_request(w, h);
    }
}

void WindowConfigurator::update(const std::string&, bool isSidebarExpanded, bool isFullScreen,
                                const std::string&) {
    // The project name and the terminal colour only trigger a refresh; the title never shows.
    isSidebarExpanded_ = isSidebarExpanded;
    isFullScreen_ = isFullScreen;
    applyChrome();
}

void WindowConfigurator::applyChrome() {
    if (!window_.has_css_class("orvane-main")) window_.add_css_class("orvane-main");
    if (isFullScreen_ != window_.has_css_class("fullscreen")) {
        if (isFullScreen_)
            window_.add_css_class("fullscreen");
        else
            window_.remove_css_class("fullscreen");
    }
    // Both last states start empty, and an empty optional equals neither true nor false, so the
    // first call schedules a refresh whatever the values.
    if (lastSidebarExpandedState_ == isSidebarExpanded_ && lastFullScreenState_ == isFullScreen_) return;
    lastSidebarExpandedState_ = isSidebarExpanded_;
    lastFullScreenState_ = isFullScreen_;
    // One refresh after a burst of changes, once the new layout has settled.
    // The configurator lives with its window and cancels the item when it goes.
    pendingBackgroundRefresh_.cancel();
    // Three changes closer together than the delay cancel two items and raise the counter once.
    pendingBackgroundRefresh_ = MainQueue::after(0.22, [this] {
        ++backgroundRefreshes_;
        window_.queue_draw();
    });
}

} // namespace orvane
