#pragma once

#include <gtkmm.h>

#include <string>

namespace orvane {

// Every control carries the name a screen reader (and a test) finds it by.
inline void setAccessibleName(Gtk::Widget& widget, const std::string& name) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
}

inline Gtk::Button& namedButton(Gtk::Button& button, const std::string& label) {
    button.set_label(label);
    setAccessibleName(button, label);
    return button;
}

// Shows a window made with new, transient for parent, and frees it once it has closed.
template <typename W>
W* presentOwned(W* window, Gtk::Window* parent) {
    if (parent) window->set_transient_for(*parent);
    window->signal_close_request().connect(
        [window] {
            Glib::signal_idle().connect_once([window] { delete window; });
            return false;
        },
        false);
    window->present();
    return window;
}

} // namespace orvane
