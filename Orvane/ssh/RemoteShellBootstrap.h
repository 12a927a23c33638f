#pragma once

#include "ssh/SSHConnectionInfo.h"

#include <string>
#include <vector>

namespace orvane {

namespace TmuxControlClient {
// The tmux commands applied to a session before attaching, without the leading "tmux".
const std::vector<std::string>& sessionCommands();
} // namespace TmuxControlClient

// The small shell script kept on every SSH host, so that panes start the login shell in a
// folder, or attach to a tmux session with our settings, through one short command line.
namespace RemoteShellBootstrap {

inline constexpr const char* kVersion = "4";
// Under the remote home; unquoted in command lines so the remote shell expands "~".
inline constexpr const char* kRelativePath = ".orvane/bin/orvane-shell-bootstrap-v4";
inline constexpr const char* kRemotePath = "~/.orvane/bin/orvane-shell-bootstrap-v4";

// One session command as a tmux line: words with shell-special characters single-quoted.
std::string tmuxLine(const std::string& command);
// The script's text, made once.
const std::string& script();

// Blocks (never on the main thread): true when the host has this version of the script
// afterwards, installing it through the control socket when it has not.
bool install(const SSHConnectionInfo& info);

} // namespace RemoteShellBootstrap
} // namespace orvane
