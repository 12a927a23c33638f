#pragma once

#include "platform/ui/OrvaneGtk.h"

namespace orvane {

// Follows which of the application's windows is key (the active toplevel) for the window
// registry, and gives key status back when a dialog closes and leaves none of our windows
// focused. What it sees and does goes to the terminal diagnostics log.
class OrvaneKeyWindowGuard {
public:
    static OrvaneKeyWindowGuard& shared();
    // Watches every window the application gets from now on. Once.
    void install(Gtk::Application& app);
    // Looks one main-loop turn after a window lost key status; exposed for the window tests.
    void restoreIfNeeded(GtkWindow* lost, GtkWindow* preferred);

private:
    void watch(Gtk::Window* window);
    Gtk::Application* app_ = nullptr;
};

} // namespace orvane
