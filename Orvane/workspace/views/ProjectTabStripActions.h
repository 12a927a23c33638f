#pragma once

// The foot of the sidebar: a wide "New Tab" button and two square ones, for a new project and
// for the settings. The buttons only run the actions they are given; the settings button stays
// lit while the settings are open.
#include "platform/OrvaneNotificationCenter.h"

#include <gtkmm.h>

#include <functional>
#include <optional>

namespace orvane {

class SidebarActionButtons : public Gtk::Box {
public:
    SidebarActionButtons(std::function<void()> onNewTab, std::function<void()> onNewProject,
                         std::function<void()> onPreferences);
    ~SidebarActionButtons() override;

    void setPreferencesOpen(bool open);

private:
    void followPreferences();
    Gtk::Button* preferences_ = nullptr;
    // The settings open in their own window: the button is lit while it is shown.
    std::optional<OrvaneObservation> opened_;
    sigc::connection visibility_;
};

} // namespace orvane
