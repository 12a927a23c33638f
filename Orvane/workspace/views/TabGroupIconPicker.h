#pragma once

// The icon chooser of groups and spaces: emoji, symbol images, and letters in a circle or a
// square, filtered by a search. It changes nothing itself: picks and resets go to its callbacks.
#include "platform/ui/OrvaneGtk.h"
#include "projects/OrvaneProject.h"

#include <functional>

namespace orvane {

// The glyph of an icon: a symbol image, a letter drawn in its circle or square, or the emoji.
Gtk::Widget* tabGroupIconWidget(const TabGroupIcon& icon, int size);

class TabGroupIconPicker : public Gtk::Box {
public:
    enum class Mode { emoji, symbol, letters };
    TabGroupIconPicker(TabGroupIcon current, std::function<void()> onClear,
                       std::function<void(const TabGroupIcon&)> onPick);
    static Mode initialMode(const TabGroupIcon& icon);

private:
    void fill();
    TabGroupIcon current_;
    std::function<void()> onClear_;
    std::function<void(const TabGroupIcon&)> onPick_;
    Mode mode_;
    Gtk::Entry search_;
    Gtk::Box pane_{Gtk::Orientation::VERTICAL, 10};
    std::vector<Gtk::ToggleButton*> segments_;
};

// Shows the picker in a popover pointing at the anchor; it closes on a pick or a reset.
void popUpIconPicker(Gtk::Widget& anchor, const TabGroupIcon& current, std::function<void(const TabGroupIcon&)> onPick,
                     std::function<void()> onClear);

} // namespace orvane
