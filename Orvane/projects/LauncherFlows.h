#pragma once

// What the window's launchers need to place a tab: the folder a tmux session works in, and the
// folder its tab opens at.
#include <optional>
#include <string>

namespace orvane::LauncherFlows {

// The session's own folder as tmux reports it; none when tmux cannot tell. Blocks up to 5 s:
// never on the main thread.
std::optional<std::string> tmuxSessionFolder(const std::string& session);
// The session's folder when it still exists on disk, else the launcher's project folder.
std::string tmuxTabFolder(const std::optional<std::string>& sessionFolder, const std::string& projectFolder);

} // namespace orvane::LauncherFlows
