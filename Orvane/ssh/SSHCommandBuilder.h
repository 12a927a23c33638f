#pragma once

#include "ssh/SSHConnectionInfo.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// An ssh command as an argument vector; commandLine() is the same for a POSIX shell,
// every argument quoted.
struct SSHCommand {
    std::vector<std::string> argv;
    std::string commandLine() const;
};

using SSHEnvironment = std::vector<std::pair<std::string, std::string>>;

namespace SSHCommandBuilder {

// The ssh program; "ORVANE_SSH" may name another one (tests, private builds).
std::string sshProgram();

// "ControlPath=" with the path as ssh reads it literally (blanks and "%" kept).
std::string controlPathOption(const std::string& socketPath);
// Options shared by every command on the connection: config file, port, identity,
// jump host and the control socket.
std::vector<std::string> connectionOptions(const SSHConnectionInfo& info);
// "user@host" or "host".
std::string destination(const SSHConnectionInfo& info);

// The pane's first connection: it becomes the control master of the socket.
SSHCommand sshInitialConnect(const SSHConnectionInfo& info, const SSHEnvironment& bootstrapEnv);
// A pane's shell on the connection; not the master reuses the existing socket.
SSHCommand sshFull(const SSHConnectionInfo& info, bool isMaster,
                   const std::optional<std::string>& remoteDirectory, const SSHEnvironment& bootstrapEnv);
// Attaches to a tmux session on the host with our session settings.
SSHCommand tmuxAttachLaunchCommand(const SSHConnectionInfo& info, const std::string& session,
                                   const SSHEnvironment& bootstrapEnv);
// Waits up to the given seconds for the control socket to appear, then runs the command.
SSHCommand waitingForControlMaster(const SSHCommand& command, const std::string& socketPath, int seconds);
// A command over the existing control connection that never prompts.
SSHCommand overControlSocket(const SSHConnectionInfo& info, const std::string& remoteCommand,
                             bool batchMode = true);
// The remote login shell line with the environment and the starting folder.
std::string remoteShellLine(const std::optional<std::string>& remoteDirectory, const SSHEnvironment& env);
// The same, through the installed bootstrap script when the host has it.
std::string remoteBootstrapLine(const std::optional<std::string>& remoteDirectory, const SSHEnvironment& env);
// The installed script with the environment in front: exec env A='x' … script sub args.
std::string installedScriptCommand(const SSHEnvironment& env, const std::string& subcommand,
                                   const std::vector<std::string>& quotedArguments);

} // namespace SSHCommandBuilder
} // namespace orvane
