/*
 * Small helpers around GTK widgets: context menus built from closures, focus-aware hiding,
 * cursors, a backdrop and showing a file in the file manager. A right click asks the builder for
 * items, which become a ClosureMenu whose model and action group are paired by name and then
 * popped up over the host. Revealing first decides on a target, then tries the session bus, and
 * falls back to opening a folder.
 */
#include "shell/views/ShellViewHelpers.h"

#include "shell/OrvaneIcons.h"

#include <fmt/format.h>

namespace orvane {

ClosureMenu::ClosureMenu(std::vector<ClosureNSMenuItem> items)
    : items_(std::move(items)), model_(Gio::Menu::create()), actions_(Gio::SimpleActionGroup::create()) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto name = fmt::format("item{}", i);
        const auto& item = items_[i];
        // The lambda holds its own copy of the item, so the action does not depend on items_
        // staying where it is. The first item is action "item0", which the model names as
        // "closure.item0".
        actions_->add_action(name, [item] { item.activate(); });
        auto entry = Gio::MenuItem::create(item.title(), std::string(group) + "." + name);
        if (item.image()) entry->set_icon(Gio::ThemedIcon::create(OrvaneIcons::iconName(*item.image())));
        model_->append_item(entry);
    }
}

void ClosureMenu::popup(Gtk::Widget& host, double x, double y) {
    // Has to be on the host for the popover, its child, to resolve the "closure." names; a later
    // menu on the same host replaces the group.
    host.insert_action_group(group, actions_);
    auto* popover = Gtk::make_managed<Gtk::PopoverMenu>(model_);
    popover->set_parent(host);
    popover->set_has_arrow(false);
    Gdk::Rectangle at(static_cast<int>(x), static_cast<int>(y), 1, 1);
    popover->set_pointing_to(at);
    // The menu keeps its items alive while it is open and goes when it closes.
    auto keep = std::make_shared<ClosureMenu>(*this);
    // A popover attached with set_parent must be unparented by hand. That waits for an idle turn,
    // so the popover is not taken apart while it is still emitting its closed signal.
    popover->signal_closed().connect(
        [popover, keep] { Glib::signal_idle().connect_once([popover] { popover->unparent(); }); });
    popover->popup();
}

void ContextMenuRightClickHost::attach(Gtk::Widget& host, MenuBuilder menuBuilder) {
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_SECONDARY);
    // Captured before the widgets beneath see it, and claimed only when there is a menu.
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    click->signal_pressed().connect([&host, click, menuBuilder](int, double x, double y) {
        auto items = menuBuilder ? menuBuilder() : std::nullopt;
        // Only a missing list lets the click pass; an empty list still claims it.
        if (!items) {
            click->set_state(Gtk::EventSequenceState::DENIED);
            return;
        }
        click->set_state(Gtk::EventSequenceState::CLAIMED);
        ClosureMenu(std::move(*items)).popup(host, x, y);
    });
    host.add_controller(click);
}

void hoverCursor(Gtk::Widget& widget, const std::string& cursorName, bool isEnabled) {
    if (!isEnabled) return;
    widget.set_cursor(Gdk::Cursor::create(cursorName));
}

LiquidGlassBackdrop::LiquidGlassBackdrop() {
    add_css_class("liquid-glass-backdrop");
    set_hexpand(true);
    set_vexpand(true);
    // Pointer events pass through to whatever else lies at that point.
    set_can_target(false);
}

void setHiddenIfChanged(Gtk::Widget& widget, bool hidden) {
    if (widget.get_visible() == !hidden) return;
    if (hidden) {
        if (auto* root = dynamic_cast<Gtk::Window*>(widget.get_root())) {
            // Climbs from the focused widget to the root, so focus held deep inside the hidden
            // widget is found as well as focus on the widget itself.
            for (auto* focus = root->get_focus(); focus; focus = focus->get_parent())
                if (focus == &widget) {
                    root->unset_focus();
                    break;
                }
        }
    }
    widget.set_visible(!hidden);
}

// Expects an absolute path, since filename_to_uri reports a relative one as an error.
RevealTarget revealTarget(const std::filesystem::path& file) {
    auto path = file.lexically_normal();
    // With an error code, exists does not throw; a path that cannot be examined counts as missing.
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        return {RevealTarget::Kind::selectItem, Glib::filename_to_uri(path.string())};
    // A trailing slash leaves no filename, so one parent step only drops the slash: "/a/b/" gives
    // "/a/b" and then "/a".
    auto parent = path.has_filename() ? path.parent_path() : path.parent_path().parent_path();
    return {RevealTarget::Kind::openFolder, Glib::filename_to_uri(parent.string())};
}

void revealInFinder(const std::filesystem::path& file) {
    auto target = revealTarget(file);
    if (target.kind == RevealTarget::Kind::selectItem) {
        // The freedesktop file-manager interface selects the item in its folder.
        try {
            auto bus = Gio::DBus::Connection::get_sync(Gio::DBus::BusType::SESSION);
            std::vector<Glib::ustring> uris{target.uri};
            auto params = Glib::VariantContainerBase::create_tuple(
                {Glib::Variant<std::vector<Glib::ustring>>::create(uris),
                 Glib::Variant<Glib::ustring>::create("")});
            // Blocks the caller for at most 2000 milliseconds; a timeout throws and takes the
            // folder fallback.
            bus->call_sync("/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
                           params, "org.freedesktop.FileManager1", 2000);
            return;
        } catch (const Glib::Error&) {
            // No file manager on the bus: open the folder instead.
            target = {RevealTarget::Kind::openFolder,
                      Glib::filename_to_uri(file.lexically_normal().parent_path().string())};
        }
    }
    try {
        Gio::AppInfo::launch_default_for_uri(target.uri);
    } catch (const Glib::Error&) {
    }
}

} // namespace orvane
