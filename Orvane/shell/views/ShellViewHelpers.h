#pragma once

#include "platform/ui/OrvaneGtk.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// A menu entry that runs its function when chosen; a menu of them needs no other target.
class ClosureNSMenuItem {
public:
    ClosureNSMenuItem(std::string title, std::optional<std::string> image, std::function<void()> handler)
        : title_(std::move(title)), image_(std::move(image)), handler_(std::move(handler)) {}
    const std::string& title() const { return title_; }
    const std::optional<std::string>& image() const { return image_; }
    void activate() const {
        if (handler_) handler_();
    }

private:
    std::string title_;
    std::optional<std::string> image_;
    std::function<void()> handler_;
};

// A popover menu of closure items: each item gets an action of its own in a private group.
class ClosureMenu {
public:
    explicit ClosureMenu(std::vector<ClosureNSMenuItem> items);
    Glib::RefPtr<Gio::Menu> model() const { return model_; }
    Glib::RefPtr<Gio::SimpleActionGroup> actions() const { return actions_; }
    // The action group's prefix the items name.
    static constexpr const char* group = "closure";
    // Pops the menu up over the host at a point of the host.
    void popup(Gtk::Widget& host, double x, double y);

private:
    std::vector<ClosureNSMenuItem> items_;
    Glib::RefPtr<Gio::Menu> model_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
};

// Opens a context menu on a right click inside the host; other clicks reach what is beneath.
// When the builder returns no menu, the right click goes on as usual.
namespace ContextMenuRightClickHost {
using MenuBuilder = std::function<std::optional<std::vector<ClosureNSMenuItem>>()>;
void attach(Gtk::Widget& host, MenuBuilder menuBuilder);
} // namespace ContextMenuRightClickHost

// Shows the named cursor while the pointer is over the widget; disabled, it changes nothing.
void hoverCursor(Gtk::Widget& widget, const std::string& cursorName, bool isEnabled);

// The window's backdrop: the flat outer background over the whole frame.
class LiquidGlassBackdrop : public Gtk::Box {
public:
    LiquidGlassBackdrop();
};

// Hides or shows only on a change; hiding what holds the focus clears the window's focus first.
void setHiddenIfChanged(Gtk::Widget& widget, bool hidden);

// Shows a file selected in the file manager, or opens its folder when the file is gone.
struct RevealTarget {
    enum class Kind { selectItem, openFolder } kind;
    std::string uri;
    bool operator==(const RevealTarget&) const = default;
};
RevealTarget revealTarget(const std::filesystem::path& file);
void revealInFinder(const std::filesystem::path& file);

} // namespace orvane
