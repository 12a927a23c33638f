#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

class ProjectTab;

// The second line of a tab row: a branch (shown as a chip) or a plain text.
struct SidebarSubtitle {
    std::string text;
    bool isBranch = false;
    bool isWorktree = false;
    bool operator==(const SidebarSubtitle&) const = default;
};

// The branch checked out in the repository holding `folder`, read from ".git" without
// running git; none when the folder is in no repository or HEAD is detached.
std::optional<std::string> cachedBranch(const std::filesystem::path& folder);
// The repository holding `folder` is a linked worktree (its ".git" is a file).
bool cachedIsLinkedWorktree(const std::filesystem::path& folder);

// "~" for the home folder itself, "~/rest" below it, anything else unchanged.
std::string homeRelative(const std::string& folder, const std::string& home);

std::optional<std::string> sidebarBranch(const ProjectTab& tab);
std::optional<std::string> sidebarFolder(const ProjectTab& tab);
SidebarSubtitle sidebarSubtitle(const ProjectTab& tab);
std::string tabKindBadge(const ProjectTab& tab);

// The icon of the coding agent running in a tab: its task's agent, else the foreground program
// of the focused pane, of any pane, or the agent the multiplexer reports.
std::optional<std::string> runningAgentIconAsset(const ProjectTab& tab);

// What a tab's terminals are connected through: tmux, the multiplexer ("mulvo", or "mvk" for
// its core terminals alone) or SSH. The full row tags project tabs only; the slim row says it
// for every kind.
struct TabConnection {
    enum class Kind { tmux, mulvo, ssh } kind = Kind::ssh;
    std::string label; // "tmux", "mulvo", "mvk" or "SSH"
    bool operator==(const TabConnection&) const = default;
};
std::optional<TabConnection> tabConnection(const ProjectTab& tab, bool anyKind = false);

// The row's tooltip: "Web · " and the page's address, or the kind and the root folder.
std::string tabHelpText(const ProjectTab& tab);

} // namespace orvane
