#pragma once

#include "foundation/OrvaneEventBus.h"

namespace orvane {

class OrvaneIPCServer;

// The event bus's events go to the server's subscribers; windows are found through the
// server's providers and the window registry's key window.
OrvaneEventBus::Outlet socketEventOutlet(OrvaneIPCServer& server);

} // namespace orvane
