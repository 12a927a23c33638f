/*
 * Mirrors the watcher's list for one pane as widgets and passes the user's choices to the onOpen,
 * onOpenExternally and onStop callbacks. refresh compares the new list with the one shown and
 * rebuilds the chip when they differ. serverMenu registers the menu entries as actions in one
 * group shared by all menus of the chip, told apart by a prefix.
 */
#include "projects/views/DevServerChip.h"

#include "projects/views/ProjectViewSupport.h"

namespace orvane {

DevServerChip::DevServerChip(const UUID& paneID) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 3), paneID_(paneID) {
    add_css_class("dev-server-chip");
    actions_ = Gio::SimpleActionGroup::create();
    // Menu entries name their actions as "devserver.…", which GTK looks up from the widget towards
    // its ancestors, so the group sits on the chip itself.
    insert_action_group("devserver", actions_);
}

// The prefix keeps servers apart: "first-" and "open" give the action "first-open", which the menu
// calls "devserver.first-open". The callbacks are looked up at the click, so they may be set after
// the menu is built, and an unset one does nothing.
Glib::RefPtr<Gio::Menu> DevServerChip::serverMenu(const DevServerWatcher::Server& server, const std::string& prefix) {
    auto menu = Gio::Menu::create();
    auto add = [&](const std::string& label, const std::string& name, std::function<void()> fn) {
        std::string action = prefix + name;
        // Prefixes repeat at each rebuild, so the action holding the earlier server is dropped
        // first.
        actions_->remove_action(action);
        actions_->add_action(action, fn);
        menu->append(label, "devserver." + action);
    };
    add("Open Beside This Pane", "open", [this, server] {
        if (onOpen) onOpen(server);
    });
    add("Open in Default Browser", "external", [this, server] {
        if (onOpenExternally) onOpenExternally(server);
    });
    add("Copy Address", "copy", [this, server] { get_clipboard()->set_text(server.url()); });
    auto stop = Gio::Menu::create();
    std::string action = prefix + "stop";
    actions_->remove_action(action);
    actions_->add_action(action, [this, server] {
        if (onStop) onStop(server);
    });
    stop->append("Stop Server", "devserver." + action);
    menu->append_section(stop);
    return menu;
}

void DevServerChip::refresh(const DevServerWatcher& watcher) {
    auto it = watcher.servers().find(paneID_);
    std::vector<DevServerWatcher::Server> now = it == watcher.servers().end() ? std::vector<DevServerWatcher::Server>{}
                                                                               : it->second;
    // Equality covers the pid too, so a server restarted on the same port gets new buttons that
    // stop the right process. The child check lets the first call with an empty list go on and
    // hide the chip.
    if (now == servers_ && get_first_child()) return;
    servers_ = now;
    while (auto* c = get_first_child()) remove(*c);
    set_visible(!servers_.empty());
    if (servers_.empty()) return;
    // A copy, because the click handlers outlive this call and servers_ is replaced by a later
    // refresh.
    const auto first = servers_[0];
    auto* chip = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    chip->add_css_class("linked");
    auto* open = Gtk::make_managed<Gtk::Button>(":" + std::to_string(first.port));
    open->set_has_frame(false);
    open->set_tooltip_text("Open " + first.url() + " beside this pane");
    setAccessibleName(*open, "Open " + first.url() + " beside this pane");
    open->signal_clicked().connect([this, first] {
        if (onOpen) onOpen(first);
    });
    auto* stop = Gtk::make_managed<Gtk::Button>();
    stop->set_icon_name("window-close-symbolic");
    stop->set_has_frame(false);
    std::string stopText = "Stop the server on port " + std::to_string(first.port) + ", the way Ctrl-C would";
    stop->set_tooltip_text(stopText);
    setAccessibleName(*stop, stopText);
    stop->signal_clicked().connect([this, first] {
        if (onStop) onStop(first);
    });
    chip->append(*open);
    chip->append(*stop);
    auto* popover = Gtk::make_managed<Gtk::PopoverMenu>(serverMenu(first, "first-"));
    popover->set_parent(*chip);
    auto secondary = Gtk::GestureClick::create();
    secondary->set_button(3);
    secondary->signal_pressed().connect([popover](int, double, double) { popover->popup(); });
    chip->add_controller(secondary);
    append(*chip);
    if (servers_.size() > 1) {
        auto menu = Gio::Menu::create();
        // Four servers give "+3" with prefixes "s1-" to "s3-"; index 0 already has the chip.
        for (std::size_t i = 1; i < servers_.size(); ++i)
            menu->append_section(":" + std::to_string(servers_[i].port), serverMenu(servers_[i], "s" + std::to_string(i) + "-"));
        auto* more = Gtk::make_managed<Gtk::MenuButton>();
        more->set_label("+" + std::to_string(servers_.size() - 1));
        more->set_has_frame(false);
        more->set_menu_model(menu);
        setAccessibleName(*more, std::to_string(servers_.size() - 1) + " more dev servers");
        append(*more);
    }
}

} // namespace orvane
