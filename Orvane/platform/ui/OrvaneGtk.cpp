#include "OrvaneGtk.h"

#include <filesystem>

namespace orvane {

void installApplicationStyles() {
    auto file = std::filesystem::path(ORVANE_RESOURCES_DIR) / "orvane.css";
    if (!std::filesystem::exists(file)) return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_path(file.string());
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace orvane
