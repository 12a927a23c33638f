#include "projects/LauncherFlows.h"

#include "ssh/Subprocess.h"

#include <filesystem>

namespace orvane::LauncherFlows {

std::optional<std::string> tmuxSessionFolder(const std::string& session) {
    // "=" makes tmux take the name exactly, not as a prefix or pattern; the ":" makes the
    // target the session's current pane, as display-message wants.
    auto r = Subprocess::run({"tmux", "display-message", "-p", "-t", "=" + session + ":", "#{session_path}"},
                             std::chrono::seconds(5));
    if (r.exitStatus != 0) return std::nullopt;
    auto out = r.standardOutput;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (out.empty()) return std::nullopt;
    return out;
}

std::string tmuxTabFolder(const std::optional<std::string>& sessionFolder, const std::string& projectFolder) {
    std::error_code ec;
    if (sessionFolder && !sessionFolder->empty() && std::filesystem::exists(*sessionFolder, ec)) return *sessionFolder;
    return projectFolder;
}

} // namespace orvane::LauncherFlows
