#pragma once

#include "CommandOutcome.h"

#include <optional>
#include <string>

namespace orvane {

// The git commands: one "git.*" request each; the application runs git, never the tool.
struct GitCommand {
    GlobalOptions globals;
    long long count = 10;
    std::optional<std::string> file, path, from, open;
    std::string branch;

    static std::string statusLines(const JSONValue& result);
    static std::string logLines(const JSONValue& result);
    static std::string worktreeLines(const JSONValue& result);

    CommandResult status() const;
    CommandResult currentBranch() const;
    CommandResult log() const;
    CommandResult diff() const;
    CommandResult refresh() const;
    CommandResult worktrees() const;
    CommandResult worktreeAdd() const;
};

} // namespace orvane
