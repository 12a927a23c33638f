#pragma once

#include "platform/ui/OrvaneGtk.h"
#include "shell/CommandPaletteModel.h"

namespace orvane {

// The floating list of commands; the window shows it over a dimmed backdrop.
class CommandPaletteView : public Gtk::Box {
public:
    explicit CommandPaletteView(std::function<void()> onClose);
    // Starts a fresh opening: empty search, first entry selected, field focused.
    void present();

private:
    void rebuild();
    void executeSelected();
    std::function<void()> onClose_;
    Gtk::Entry entry_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box rows_{Gtk::Orientation::VERTICAL, 2};
    std::vector<PaletteItem> filtered_;
    int selectedIndex_ = 0;
};

} // namespace orvane
