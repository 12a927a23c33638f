#pragma once

#include <gtkmm.h>

#include <string>

namespace orvane {

// Loads the application's one style sheet into the default display with the palette block
// of the given appearance; calling it again swaps the palette.
void installApplicationStyles(bool dark);
// The style sheet text for an appearance: the palette block of that appearance and the styles.
std::string applicationStyleSheet(const std::string& fileText, bool dark);

// Builds a symbolic icon image for a symbol name of the shell's icon table.
Gtk::Image* makeSymbolImage(const std::string& symbol, int pixelSize);

// The name and description assistive technologies read for a control.
inline void setAccessibleLabel(Gtk::Widget& widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}
inline void setAccessibleDescription(Gtk::Widget& widget, const std::string& text) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, text.c_str(),
                                   -1);
}
inline void setAccessibleSelected(Gtk::Widget& widget, bool selected) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_SELECTED, selected ? TRUE : FALSE,
                                -1);
}

} // namespace orvane
