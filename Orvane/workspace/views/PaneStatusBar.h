#pragma once

#include "workspace/SplitNode.h"

#include <gtkmm.h>

#include <optional>
#include <string>

namespace orvane {

// The 22-point strip under a terminal pane: number, folder, name, a title worth showing,
// session badges and the tab's sync and zoom state.
class PaneStatusBar : public Gtk::Box {
public:
    struct Inputs {
        SplitNode::LeafData leafData;
        int paneIndex = 0;
        bool isFocused = false;
        bool isSyncEnabled = false;
        bool isZoomed = false;
        bool isTermDark = true;
        std::optional<std::string> tmuxSessionName, mulvoSessionName;
        bool isMulvoPane = false;
        std::optional<std::string> coreTerminalAddress;
        bool isCorePending = false;
    };
    PaneStatusBar();
    void update(const Inputs& inputs);
    // What the strip says, for tests and screen readers.
    std::string summary() const;

private:
    Gtk::Label number_, separator_{"│"}, folder_, nameMark_{"›"}, name_, titleMark_{"›"}, title_;
    Gtk::Box badges_{Gtk::Orientation::HORIZONTAL, 4};
    std::string lastKey_;
};

} // namespace orvane
