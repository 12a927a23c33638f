#pragma once

#include "OrvaneUUID.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane {

// Small terminal windows outside any tab: run a command and close when it ends, or open a
// shell and type a command into it.
namespace FloatingTerminalWindow {
UUID run(const std::string& launchCommand, const std::string& title, int width, int height,
         std::function<void()> onExit);
void show(const std::string& command, const std::optional<std::string>& title,
          const std::optional<std::string>& workingDirectory, int width, int height);
bool isOpen(const UUID& id);
void close(const UUID& id);
} // namespace FloatingTerminalWindow

} // namespace orvane
