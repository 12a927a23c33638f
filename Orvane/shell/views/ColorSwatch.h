#pragma once

#include "platform/ui/OrvaneGtk.h"

#include <functional>
#include <string>

namespace orvane {

// The small round colour images beside the entries of colour menus. The colour is chosen each
// time the image is drawn, so "label" follows light and dark and an unreadable text the accent.
class ColorSwatch {
public:
    static Glib::RefPtr<Gdk::Paintable> image(const std::string& hex);
    // The ring that stands for no colour; built afresh each call.
    static Glib::RefPtr<Gdk::Paintable> noneImage();
    static std::size_t cacheSize();
    // The colour a swatch of that text draws now.
    static Gdk::RGBA fillColor(const std::string& hex);
};

// What the content column shows when there is no project to show.
class EmptyStateView : public Gtk::Box {
public:
    explicit EmptyStateView(std::function<void()> onOpenProject);
};

} // namespace orvane
