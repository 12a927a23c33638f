/*
 * Turns one CSS file with two marked palette blocks into a GTK provider for one appearance, and
 * makes icon images. The installer reads the file again on each call, cuts out the unwanted
 * palette and swaps the provider; with no readable file or no display, the styles in place stay.
 */
#include "OrvaneGtk.h"
#include "platform/OrvaneResources.h"

#include "AtomicFileWriter.h"
#include "shell/OrvaneIcons.h"

#include <filesystem>

namespace orvane {

std::string applicationStyleSheet(const std::string& text, bool dark) {
    const std::string light = "/* == palette light == */", darkMark = "/* == palette dark == */",
                      styles = "/* == styles == */";
    auto l = text.find(light), d = text.find(darkMark), s = text.find(styles);
    if (l == std::string::npos || d == std::string::npos || s == std::string::npos) return text;
    // The marks must stand in the order light, dark, styles, because each block ends where the
    // next mark begins.
    auto palette = dark ? text.substr(d, s - d) : text.substr(l, d - l);
    return palette + text.substr(s);
}

void installApplicationStyles(bool dark) {
    static Glib::RefPtr<Gtk::CssProvider> provider;
    auto file = resourcesDirectory() / "orvane.css";
    auto text = readWholeFile(file);
    if (!text) return;
    auto display = Gdk::Display::get_default();
    if (!display) return;
    // The old provider goes first, or both palettes would stay attached.
    if (provider) Gtk::StyleContext::remove_provider_for_display(display, provider);
    provider = Gtk::CssProvider::create();
    provider->load_from_data(applicationStyleSheet(*text, dark));
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Gtk::Image* makeSymbolImage(const std::string& symbol, int pixelSize) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(OrvaneIcons::iconName(symbol));
    image->set_pixel_size(pixelSize);
    return image;
}

} // namespace orvane
