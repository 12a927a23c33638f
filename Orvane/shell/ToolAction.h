#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// One agent or tool offered by the header's agent toolbar; built by the main window.
struct ToolAction {
    std::string id;
    std::string displayName;
    std::string systemName;
    std::optional<std::string> assetName;
    std::optional<std::filesystem::path> iconURL;
    std::string help;
    std::optional<std::string> tooltip;
    bool isAvailable = true;
    std::optional<std::string> unavailableMessage;
    bool skipTerminalReset = false;
    bool needsConfirmation = false;
    std::function<void()> action;
};

// The toolbar's order: the Claude button, agents, SSH and tmux, notes, plug-ins, with a
// divider between groups that are present.
struct ToolbarSlot {
    enum class Kind { claude, tool, divider };
    Kind kind = Kind::tool;
    // Index into the tools given, for a tool slot.
    std::size_t tool = 0;
    bool operator==(const ToolbarSlot&) const = default;
};

namespace ToolbarLayout {
std::vector<ToolbarSlot> slots(const std::vector<ToolAction>& tools, bool showClaude);
// Only these agents' subscription usage can be read; their buttons open it on a right click.
bool hasUsageSheet(const std::string& toolId);
// The tooltip's second line.
std::optional<std::string> subtitle(bool isAvailable, const std::optional<std::string>& unavailableMessage,
                                    const std::string& toolId,
                                    const std::optional<std::string>& customTooltip);
} // namespace ToolbarLayout

} // namespace orvane
