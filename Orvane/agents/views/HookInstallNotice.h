#pragma once

namespace orvane {

// Tells the user, once a window is on screen, what the agents' hook installation could not do
// and why.
namespace HookInstallNotice {
void install();
} // namespace HookInstallNotice

} // namespace orvane
