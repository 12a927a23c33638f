#pragma once

// With the user's consent, one hook script of Orvane's in Claude Code's global settings
// (~/.claude/settings.json), so that a Claude in a Mulvo pane started outside Orvane reports its
// state too. Only entries whose command names the script are ever touched. Main thread.
#include "JSONValue.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace orvane {

class ClaudeGlobalHooks {
public:
    static ClaudeGlobalHooks& shared();

    static constexpr const char* marker = "/hooks/claude-mulvo-notify.sh";
    static const std::vector<std::string>& events();

    struct Paths {
        std::filesystem::path settings; // ~/.claude/settings.json
        std::filesystem::path script;   // <root>/hooks/claude-mulvo-notify.sh
        static Paths ofApplication();
    };
    explicit ClaudeGlobalHooks(Paths paths);

    bool isInstalled() const { return isInstalled_; }
    const Paths& paths() const { return paths_; }
    std::set<std::string> dismissedSessions;

    // Each gives the sentence for the user when it could not be done.
    std::expected<void, std::string> install();
    std::expected<void, std::string> remove();
    void refresh();

    // How a request from outside (the socket) gets the user's answer first; the views install
    // it. Without it nothing is changed.
    std::function<void(bool installing, std::function<void(bool allowed)> answer)> askUser;
    void requestChange(bool installing, std::function<void(std::expected<void, std::string>)> done);

    static bool contains(const JSONValue& settings);
    static std::string script(const std::string& socketPath, const std::string& tokenPath,
                              const std::string& notifyPath);

private:
    Paths paths_;
    bool isInstalled_ = false;
};

} // namespace orvane
