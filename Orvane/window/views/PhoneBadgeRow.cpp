/*
 * Keeps a revealer filled with one menu button per connected device. The constructor subscribes to
 * presence changes and then runs rebuild once, so devices connected earlier also appear. On each
 * change, rebuild compares the current ids and names with those last shown, replaces the badges if
 * they differ, and shows or hides the row. A click in a badge's popover only asks the server to
 * disconnect; the row itself changes through the next presence notification.
 */
#include "window/views/PhoneBadgeRow.h"

#include "remote/RemoteControlServer.h"

namespace orvane {
namespace {

// The provider is attached to the display, so one load styles every row. With no display yet, the
// flag stays false and a later call can try again.
void installBadgeStyles() {
    static bool installed = false;
    auto display = Gdk::Display::get_default();
    if (installed || !display) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(R"CSS(
.orvane-phone-badge > button { padding: 4px 8px; min-height: 0; border-radius: 999px; color: @theme_selected_bg_color;
  background: alpha(@theme_selected_bg_color, 0.14); border: 1px solid alpha(@theme_selected_bg_color, 0.3); box-shadow: none; }
.orvane-phone-badge label { font-size: 11px; font-weight: 500; }
.orvane-phone-badge image { -gtk-icon-size: 11px; }
)CSS");
    Gtk::StyleContext::add_provider_for_display(display, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Gtk::MenuButton* makeBadge(const RemoteControlPresence::Device& device) {
    auto* badge = Gtk::make_managed<Gtk::MenuButton>();
    badge->add_css_class("flat");
    badge->add_css_class("orvane-phone-badge");
    badge->set_halign(Gtk::Align::CENTER);
    badge->set_valign(Gtk::Align::CENTER);
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
    content->append(*makeSymbolImage("iphone.radiowaves.left.and.right", 11));
    auto* name = Gtk::make_managed<Gtk::Label>(device.name);
    name->set_single_line_mode(true);
    content->append(*name);
    badge->set_child(*content);
    badge->set_tooltip_text(device.name + " connected — click to disconnect");
    setAccessibleLabel(*badge, device.name + " connected");

    auto* popover = Gtk::make_managed<Gtk::Popover>();
    auto* disconnect = Gtk::make_managed<Gtk::Button>();
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    line->append(*makeSymbolImage("bolt.slash", 14));
    line->append(*Gtk::make_managed<Gtk::Label>("Disconnect " + device.name));
    disconnect->set_child(*line);
    disconnect->add_css_class("flat");
    disconnect->add_css_class("destructive-action");
    setAccessibleLabel(*disconnect, "Disconnect " + device.name);
    // The server closes the phone's connections in the background; the badge goes when the
    // last one has ended. A phone already gone makes this do nothing.
    disconnect->signal_clicked().connect([popover, id = device.id] {
        // The popover closes before the server is told, because the presence change that follows
        // makes rebuild remove this badge and its popover. The id is captured by value, since the
        // device belongs to rebuild's local list.
        popover->popdown();
        RemoteControlServer::shared().disconnectDevice(id);
    });
    popover->set_child(*disconnect);
    badge->set_popover(*popover);
    return badge;
}

} // namespace

// watch_ is the last member declared, so row_ and both lists exist before a notification can reach
// rebuild, and it is the first to be destroyed.
PhoneBadgeRow::PhoneBadgeRow() : watch_(RemoteControlPresence::didChange, [this](const OrvaneNotification&) {
                                     rebuild();
                                 }) {
    installBadgeStyles();
    set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
    set_child(row_);
    // The row fades out first, then gives its room back.
    property_child_revealed().signal_changed().connect([this] {
        // child-revealed also changes when a fade-in ends, so both flags must be false before the
        // row is hidden.
        if (!get_reveal_child() && !get_child_revealed()) set_visible(false);
    });
    set_visible(false);
    rebuild();
}

void PhoneBadgeRow::rebuild() {
    auto devices = RemoteControlPresence::shared().devices();
    std::vector<std::string> ids, names;
    for (const auto& d : devices) {
        ids.push_back(d.id);
        names.push_back(d.name);
    }
    // Names count as well as ids, so a renamed device gets a new badge. When neither list changed,
    // the widgets stay and an open popover is not torn down.
    if (ids != shown_ || names != shownNames_) {
        while (auto* child = row_.get_first_child())
            row_.remove(*child);
        for (const auto& d : devices)
            row_.append(*makeBadge(d));
        shown_ = std::move(ids);
        shownNames_ = std::move(names);
    }
    // No phone, no room taken in the header.
    if (!shown_.empty()) set_visible(true);
    set_reveal_child(!shown_.empty());
    // If nothing was revealed, as on the constructor's first call with no device, no fade runs and
    // the signal handler never fires, so the row is hidden here.
    if (shown_.empty() && !get_child_revealed()) set_visible(false);
}

} // namespace orvane
