#pragma once

#include <functional>

namespace orvane {

// The questions before Orvane's hooks go into or leave Claude Code's global settings, and the
// warning when that fails. Installs itself as the shared hooks' way to ask the user.
namespace ClaudeHooksDialogs {
void install();
// after runs once the user has answered and the file was changed or left alone.
void confirmAndInstall(std::function<void()> after = {});
void confirmAndRemove(std::function<void()> after = {});
} // namespace ClaudeHooksDialogs

// Everything of the agents that the application's windows show.
namespace AgentViews {
void install();
} // namespace AgentViews

} // namespace orvane
