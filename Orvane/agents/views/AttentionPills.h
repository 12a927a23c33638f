#pragma once

// The attention pills of a main window's title bar: one per tab that wants the user, tinted by
// kind, with the message on hover, the tab on click, and the ones that do not fit behind "+N".
#include "platform/ui/OrvaneGtk.h"

#include <memory>

namespace orvane {

class OrvaneAppStateCoordinator;

// The bar keeps its window's attention tray. beside is the title-bar widget the pills stop short of.
Gtk::Widget* makeAttentionPillsBar(std::shared_ptr<OrvaneAppStateCoordinator> window, Gtk::Widget& beside);

} // namespace orvane
