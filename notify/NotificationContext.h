#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

using EnvironmentMap = std::map<std::string, std::string>;

// Which pane, project and workspace of the workspace a process runs in, from the
// variables every pane gets, or from the tmux session's environment inside tmux.
// Both the hook forwarder and the command-line tool's notify command use this.
struct NotificationContext {
    std::string paneID;
    std::string projectID;
    std::string projectPath;
    std::string workspaceID;
    std::string workspacePath;
    std::string connectionKey;

    // A variable that is present but empty counts as set and is never asked of tmux.
    static NotificationContext resolveContext(const EnvironmentMap& env);
    static NotificationContext resolveContext(); // the process environment

    static EnvironmentMap processEnvironment();
    static std::optional<std::string> tmuxPath();
    // Runs a program with an argument vector; its trimmed standard output when it exits 0
    // with UTF-8 output. A program that does not finish within the time limit is killed.
    static std::optional<std::string> runProcess(const std::string& executable,
                                                 const std::vector<std::string>& arguments);
    static std::optional<std::string> tmuxEnvironmentValue(const std::string& name);
};

using NotifyContext = NotificationContext;

} // namespace orvane
