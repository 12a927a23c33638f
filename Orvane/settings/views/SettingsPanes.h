#pragma once

#include "settings/PreferencesTab.h"

#include <gtkmm.h>

namespace orvane {

// Builds a fresh pane of the settings window; the widget owns its view state.
Gtk::Widget* makeSettingsPane(PreferencesTab tab);

} // namespace orvane
