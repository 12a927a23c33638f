#pragma once

#include "AgentHandler.h"

#include <string>
#include <string_view>

namespace orvane::agent {

// Reading a workspace's git state: status, committed content, text for AI features,
// and whether paths are tracked or ignored.
struct GitStatusHandlers {
    static HandlerResult gitSnapshot(HandlerContext& ctx);
    static HandlerResult gitReadBlob(HandlerContext& ctx);
    static HandlerResult gitAIContext(HandlerContext& ctx);
    static HandlerResult gitCheckIgnore(HandlerContext& ctx);

    // The shell script behind "git_snapshot", with the root single-quoted.
    static std::string snapshotScript(const std::string& root);
    // Reads the script's output; the answer for a folder that is not a repository when it
    // does not hold all its sections.
    static WireValue parseSnapshotOutput(std::string_view output);
    static WireValue notARepository();
    // ASCII letters, digits and / _ . - ^ ~, and not starting with "-" (git would read an option).
    static bool isRevision(std::string_view rev);
};

// Single-quotes a value for sh.
std::string shellQuoted(std::string_view value);

} // namespace orvane::agent
