#pragma once

#include "CommandOutcome.h"
#include "CommandShape.h"

namespace orvane {

// The tool's own version; the workspace it talks to may differ.
std::string toolVersion();

struct StatusCommand {
    GlobalOptions globals;
    CommandResult run() const;
};

struct VersionCommand {
    GlobalOptions globals;
    // The lines printed for a "status.version" result.
    static std::vector<std::string> versionLines(const JSONValue& result);
    CommandResult run() const;
};

struct InstallCLICommand {
    std::string programPath; // the first argument as the process was started
    static constexpr const char* kLinkFolder = "/usr/local/bin";
    static constexpr const char* kLinkPath = "/usr/local/bin/orvane";
    // The program the link should point at, as an absolute path.
    static std::string sourcePath(const std::string& programPath);
    CommandResult run() const;
};

struct CompletionsCommand {
    std::string shell;
    CommandResult run(const CommandShape& tree) const;
};

} // namespace orvane
