#pragma once

// The sheet that makes a new space: a name, an icon, a colour and a browser profile. It hands
// the stored space to onCreate and closes; Cancel and Escape make nothing.
#include "workspace/SpaceStore.h"

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

namespace orvane {

// What "Create Space" stores: the trimmed name, or "Space N" (N the count after it) when blank.
OrvaneSpace createSpaceFromSheet(OrvaneSpaceStore& store, const std::string& name, const TabGroupIcon& icon,
                                 const std::string& colorHex, const std::optional<UUID>& browserProfileID);

void presentSpaceCreationSheet(Gtk::Window& parent, std::function<void(const OrvaneSpace&)> onCreate);

} // namespace orvane
