#pragma once

#include "ssh/SSHConnectionInfo.h"

#include <gtkmm.h>

#include <functional>
#include <string>

namespace orvane {

// The small floating "SSH Connect" window: pick a saved or configured host or type one, choose
// Project or Plain Terminal, confirm. It opens nothing itself: the confirmed target is saved as
// a bookmark when asked, the opener's callback gets its connection once, the panel shows
// "Connecting..." and closes a second later.
class SSHConnectPanelController {
public:
    using OnOpen = std::function<void(const SSHConnectionInfo& info, const std::string& title, bool openAsPlain)>;
    static void show(Gtk::Window* over, bool plain, OnOpen onOpen);
    // Closes the panel when one is shown.
    static void close();
};

} // namespace orvane
