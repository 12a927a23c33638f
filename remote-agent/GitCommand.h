#pragma once

#include "AgentHandler.h"
#include "ChildProcess.h"

#include <chrono>
#include <string>
#include <vector>

namespace orvane::agent {

// Runs the host's git in a workspace root ("git -C root ..."), input from the null
// device, with a time limit so a hung git (a lock, a dead remote) ends.
struct GitCommand {
    static constexpr std::chrono::seconds kReadLimit{120};
    // Commits run hooks and pushes talk to remotes: they get longer.
    static constexpr std::chrono::seconds kWriteLimit{600};

    static ChildProcess::Result run(const std::string& root, const std::vector<std::string>& args,
                                    bool combinedOutput = true, std::chrono::seconds limit = kReadLimit);
    // git's own words when it said something, else why it failed ("exit status 128").
    static std::string errorText(const ChildProcess::Result& result);
    // The root of a workspace named by "workspace_id", or the answer that refuses it.
    static std::expected<std::string, remote::RPCError> workspaceRoot(HandlerContext& ctx,
                                                                      const std::string& id);
};

} // namespace orvane::agent
