#pragma once

#include "ssh/SSHConnectionInfo.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::RemoteAgentInstaller {

// Where the agent lives in the remote user's home.
inline constexpr const char* kRemoteAgentPath = "~/.orvane/bin/orvane-remote-agent";

enum class Outcome { upToDate, keptNewer, installed, upgraded };

struct Failure {
    bool unsupported = false; // the host's platform has no agent build
    std::string message;      // the platform when unsupported, else what went wrong
};

// The agent build for a platform ("linux-amd64"), found beside the running program
// (<prefix>/lib/orvane when installed, the build's bin folder otherwise; "ORVANE_AGENT_BUILDS"
// names a folder looked at first).
std::optional<std::filesystem::path> localAgentFor(const std::string& platform);
// "Linux x86_64" and the like, as "uname -sm" prints it, to "linux-amd64".
std::string platformFrom(const std::string& unameOutput);

// Blocks: puts the local file at "~/<relativePath>" on the host through the control socket,
// uploaded beside it, made executable and renamed over the old one. Failures are logged
// under the tag.
std::expected<void, Failure> placeExecutable(const SSHConnectionInfo& info, const std::filesystem::path& local,
                                             const std::string& relativePath, const std::string& tag);

// Blocks (never on the main thread): installs the agent on the host when it has none or
// an older one, through the connection's control socket. After a replacement only the
// given project's daemon is stopped, by its run files.
std::expected<Outcome, Failure> ensureInstalled(const SSHConnectionInfo& info, const std::string& projectPath);

} // namespace orvane::RemoteAgentInstaller
