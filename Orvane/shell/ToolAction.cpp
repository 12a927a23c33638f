/*
 * Sorts the header's tools into toolbar order and picks the text for a tooltip's second line.
 * Grouping goes by tool id against fixed sets, and the result holds indices into the caller's
 * vector rather than copies, so it is valid only while that vector keeps its order. An id found in
 * none of the sets counts as a plug-in.
 */
#include "shell/ToolAction.h"

#include <set>

namespace orvane::ToolbarLayout {
namespace {
const std::set<std::string>& aiToolIDs() {
    static const std::set<std::string> ids = {"codex", "gemini",   "antigravity",
                                              "aider", "opencode", "gh-copilot"};
    return ids;
}
const std::set<std::string>& sshTmuxToolIDs() {
    static const std::set<std::string> ids = {"ssh.connect", "tmux.attach"};
    return ids;
}
const std::set<std::string>& notesToolIDs() {
    static const std::set<std::string> ids = {"notes.add"};
    return ids;
}
} // namespace

std::vector<ToolbarSlot> slots(const std::vector<ToolAction>& tools, bool showClaude) {
    std::vector<std::size_t> ai, ssh, notes, plugins;
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const auto& id = tools[i].id;
        if (aiToolIDs().contains(id))
            ai.push_back(i);
        else if (sshTmuxToolIDs().contains(id))
            ssh.push_back(i);
        else if (notesToolIDs().contains(id))
            notes.push_back(i);
        else
            plugins.push_back(i);
    }
    std::vector<ToolbarSlot> out;
    auto add = [&](const std::vector<std::size_t>& group) {
        for (auto i : group)
            out.push_back({ToolbarSlot::Kind::tool, i});
    };
    const ToolbarSlot divider{ToolbarSlot::Kind::divider, 0};
    if (showClaude) out.push_back({ToolbarSlot::Kind::claude, 0});
    add(ai);
    // A divider goes in only when something stands before it and something follows. Claude with
    // one notes tool and one plug-in gives claude, divider, notes, divider, plug-in.
    bool first = showClaude || !ai.empty();
    if (first && (!ssh.empty() || !notes.empty() || !plugins.empty())) out.push_back(divider);
    add(ssh);
    if (!ssh.empty() && (!notes.empty() || !plugins.empty())) out.push_back(divider);
    add(notes);
    if (!notes.empty() && !plugins.empty()) out.push_back(divider);
    add(plugins);
    return out;
}

bool hasUsageSheet(const std::string& toolId) {
    return toolId == "claude" || toolId == "codex" || toolId == "gh-copilot";
}

// An unavailable tool gets its message, or no second line if it has none. For a tool with a usage
// sheet the right-click hint takes the place of the custom tooltip.
std::optional<std::string> subtitle(bool isAvailable, const std::optional<std::string>& unavailableMessage,
                                    const std::string& toolId,
                                    const std::optional<std::string>& customTooltip) {
    if (!isAvailable) return unavailableMessage;
    if (hasUsageSheet(toolId)) return "Right-click for usage";
    return customTooltip;
}

} // namespace orvane::ToolbarLayout
