#pragma once

#include "platform/OrvaneNotificationCenter.h"
#include "platform/ui/OrvaneGtk.h"

#include <string>
#include <vector>

namespace orvane {

// One badge per connected phone, for the window's header: it names the phone, and its menu
// disconnects it. The row follows the phone server's presence and is hidden while no phone is
// connected.
class PhoneBadgeRow : public Gtk::Revealer {
public:
    PhoneBadgeRow();
    // Ids of the badges shown, in order.
    const std::vector<std::string>& shownDevices() const { return shown_; }

private:
    void rebuild();
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 6};
    std::vector<std::string> shown_;
    std::vector<std::string> shownNames_;
    OrvaneObservation watch_;
};

} // namespace orvane
