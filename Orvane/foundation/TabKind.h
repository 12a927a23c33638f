#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

enum class TabKind { project, webBrowser, canvas, welcome, projectHub, unknown };
enum class TerminalEngine { ghostty, canvas };
enum class TabHibernation { live, frozen, paused };
// How the two children of a split lie: vertical stacks them (first on top), horizontal
// puts them side by side (first on the left).
enum class SplitDirection { vertical, horizontal };

std::string_view toRaw(TabKind kind);
// Any text outside the list reads as unknown, so a newer kind never breaks a session.
TabKind tabKindFromRaw(std::string_view raw);

std::string_view toRaw(TerminalEngine engine);
std::optional<TerminalEngine> terminalEngineFromRaw(std::string_view raw);

std::string_view toRaw(SplitDirection direction);
std::optional<SplitDirection> splitDirectionFromRaw(std::string_view raw);

} // namespace orvane
