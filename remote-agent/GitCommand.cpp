/*
 * Turns a workspace id into its root folder, runs git there and words a failure for the client.
 * Handlers resolve the root first, then pass it to run; errorText finds git's own message only
 * when the run merged error output into the result.
 */
#include "GitCommand.h"

#include "RemoteAgentServer.h"

namespace orvane::agent {

// Arguments reach git as a list with no shell between, so spaces and quotes in them need no
// escaping.
ChildProcess::Result GitCommand::run(const std::string& root, const std::vector<std::string>& args,
                                     bool combinedOutput, std::chrono::seconds limit) {
    ChildProcess::Options o;
    o.argv = {"git", "-C", root};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.errorOutput = combinedOutput ? ChildProcess::ErrorOutput::merged : ChildProcess::ErrorOutput::discarded;
    o.timeLimit = limit;
    // There is nobody to answer a prompt.
    o.extraEnvironment = {"GIT_TERMINAL_PROMPT=0"};
    return ChildProcess::run(o);
}

std::string GitCommand::errorText(const ChildProcess::Result& result) {
    std::string text = trimmed(result.output);
    // Output of a timed-out run may stop midway, so failureText speaks for it instead.
    if (!text.empty() && !result.timedOut) return text;
    return result.failureText();
}

std::expected<std::string, remote::RPCError> GitCommand::workspaceRoot(HandlerContext& ctx,
                                                                       const std::string& id) {
    if (id.empty()) return invalidParams("workspace_id is required");
    auto ws = ctx.server.workspaces().get(id);
    if (!ws) return operationFailed("workspace not found: " + id);
    return ws->rootPath();
}

} // namespace orvane::agent
