#pragma once

#include "platform/ui/OrvaneGtk.h"

namespace orvane {

// The About window with its acknowledgements; one window at a time.
class AboutWindowController {
public:
    static AboutWindowController& shared();
    void show(Gtk::Application& app);
    Gtk::Window* window() const { return window_; }
    void showAcknowledgements();

private:
    Gtk::Window* window_ = nullptr;
    Gtk::Window* sheet_ = nullptr;
};

} // namespace orvane
