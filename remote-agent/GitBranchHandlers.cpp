/*
 * Turns branch, commit and push requests into git commands run in the workspace's root folder.
 * Each handler checks its parameters, finds the root, runs git through GitCommand and answers with
 * what git printed, or with its error text when git fails. Branch names, remotes and refspecs that
 * start with "-" are refused before git runs, since git would read them as options. Commands that
 * change the repository or a remote run with kWriteLimit, while the two listing commands use the
 * defaults.
 */
#include "GitBranchHandlers.h"

#include "GitCommand.h"
#include "ParamReader.h"
#include "RemoteAgentServer.h"

namespace orvane::agent {
namespace {

// Lines are trimmed and blank ones dropped: "main", an empty line and " dev " give "main" and
// "dev".
std::vector<std::string> nonEmptyLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = trimmed(text.substr(0, nl));
        if (!line.empty()) lines.push_back(std::move(line));
        // The last line may lack a newline; substr has then already taken all that was left.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

HandlerResult okOutput(const ChildProcess::Result& r) {
    return remote::sortedObject({{"ok", true}, {"output", r.output}});
}

// A name git would read as an option never reaches it.
bool looksLikeOption(const std::string& value) {
    return value.starts_with("-");
}

} // namespace

HandlerResult GitBranchHandlers::branchList(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    auto root = GitCommand::workspaceRoot(ctx, id);
    if (!root) return std::unexpected(root.error());
    auto local = GitCommand::run(*root, {"branch", "--format=%(refname:short)"});
    if (!local.succeeded()) return operationFailed("git branch failed: " + GitCommand::errorText(local));
    auto remoteBranches = GitCommand::run(*root, {"branch", "-r", "--format=%(refname:short)"});
    if (!remoteBranches.succeeded())
        return operationFailed("git branch -r failed: " + GitCommand::errorText(remoteBranches));
    WireValue localList = WireValue::array(), remoteList = WireValue::array();
    for (auto& line : nonEmptyLines(local.output))
        localList.push_back(line);
    // A remote's HEAD is a pointer to its default branch, not a branch of its own. Git may shorten
    // it to "origin/HEAD" or to just "origin", and each of the two tests drops one of these forms.
    for (auto& line : nonEmptyLines(remoteBranches.output))
        if (line.find('/') != std::string::npos && line.find("HEAD") == std::string::npos)
            remoteList.push_back(line);
    WireValue result = WireValue::object();
    result["local"] = std::move(localList);
    result["remote"] = std::move(remoteList);
    return result;
}

HandlerResult GitBranchHandlers::branchCreate(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    std::string name = p.string("name");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    // Trimming serves this test alone; git gets the name as it was sent.
    if (trimmed(name).empty()) return invalidParams("name is required");
    if (looksLikeOption(name)) return invalidParams("invalid branch name");
    auto root = GitCommand::workspaceRoot(ctx, id);
    if (!root) return std::unexpected(root.error());
    // Creates the branch at the current commit and switches to it in one command, which fails if
    // the name is already taken.
    auto r = GitCommand::run(*root, {"checkout", "-b", name, "--"}, true, GitCommand::kWriteLimit);
    if (!r.succeeded()) return operationFailed(GitCommand::errorText(r));
    return okOutput(r);
}

HandlerResult GitBranchHandlers::branchSwitch(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    std::string name = p.string("name");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    if (trimmed(name).empty()) return invalidParams("name is required");
    if (looksLikeOption(name)) return invalidParams("invalid branch name");
    auto root = GitCommand::workspaceRoot(ctx, id);
    if (!root) return std::unexpected(root.error());
    // The trailing "--" keeps a name that is also a file from restoring that file.
    auto r = GitCommand::run(*root, {"checkout", name, "--"}, true, GitCommand::kWriteLimit);
    if (!r.succeeded()) return operationFailed(GitCommand::errorText(r));
    return okOutput(r);
}

// Tries to create a local branch that tracks the remote one and, if that name is taken, switches
// to the existing branch instead. A repeated request therefore succeeds too.
HandlerResult GitBranchHandlers::branchCheckoutRemote(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    std::string remoteBranch = p.string("remote_branch");
    std::string localBranch = trimmed(p.string("local_branch"));
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    if (trimmed(remoteBranch).empty()) return invalidParams("remote_branch is required");
    if (looksLikeOption(remoteBranch)) return invalidParams("invalid remote branch");
    if (localBranch.empty()) {
        // Only the part up to the first slash is cut off, so "origin/feature/x" becomes
        // "feature/x".
        auto slash = remoteBranch.find('/');
        localBranch = slash == std::string::npos ? remoteBranch : remoteBranch.substr(slash + 1);
    }
    // Checked after the name is derived, because "origin/-f" passes the test above and yet gives
    // "-f".
    if (looksLikeOption(localBranch)) return invalidParams("invalid branch name");
    auto root = GitCommand::workspaceRoot(ctx, id);
    if (!root) return std::unexpected(root.error());
    auto r = GitCommand::run(*root, {"checkout", "-b", localBranch, "--track", remoteBranch, "--"}, true,
                             GitCommand::kWriteLimit);
    if (r.succeeded()) return okOutput(r);
    std::string text = GitCommand::errorText(r);
    // Git's exit status does not tell this case apart, so its message does. The second attempt
    // depends on that wording, and other failures are returned as they are.
    if (text.find("already exists") == std::string::npos) return operationFailed(text);
    // The existing branch is checked out as it stands; its commits and its upstream are not
    // changed.
    auto again = GitCommand::run(*root, {"checkout", localBranch, "--"}, true, GitCommand::kWriteLimit);
    if (!again.succeeded()) return operationFailed(GitCommand::errorText(again));
    return okOutput(again);
}

HandlerResult GitBranchHandlers::commit(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    std::string message = p.string("message");
    bool addAll = p.boolean("add_all");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    if (id.empty()) return invalidParams("workspace_id is required");
    if (trimmed(message).empty()) return invalidParams("message is required");
    auto ws = ctx.server.workspaces().get(id);
    if (!ws) return operationFailed("workspace not found: " + id);
    // With add_all, new, changed and deleted files are staged first, and a failure there stops
    // before the commit. If the commit itself fails, what was staged stays staged.
    if (addAll) {
        auto add = GitCommand::run(ws->rootPath(), {"add", "-A"}, true, GitCommand::kWriteLimit);
        if (!add.succeeded()) return operationFailed("git add failed: " + GitCommand::errorText(add));
    }
    // The message is the value of -m, so one that starts with "-" is still a message.
    auto r = GitCommand::run(ws->rootPath(), {"commit", "-m", message}, true, GitCommand::kWriteLimit);
    // With nothing to commit git exits with a failure, so that case is answered as an error too.
    if (!r.succeeded()) return operationFailed("git commit failed: " + GitCommand::errorText(r));
    return okOutput(r);
}

HandlerResult GitBranchHandlers::push(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    std::string remoteName = trimmed(p.string("remote"));
    std::string refspec = trimmed(p.string("refspec"));
    bool setUpstream = p.boolean("set_upstream");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    if (id.empty()) return invalidParams("workspace_id is required");
    auto ws = ctx.server.workspaces().get(id);
    if (!ws) return operationFailed("workspace not found: " + id);
    if (remoteName.empty()) remoteName = "origin";
    // Letters, digits, "-", "." and "_" are allowed, with no "-" in front. A URL or a path does
    // not pass, as ":" and "/" are missing from the set, so the value has to be the plain name of
    // a remote.
    bool remoteOK = !looksLikeOption(remoteName);
    for (char c : remoteName)
        remoteOK = remoteOK && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_');
    if (!remoteOK) return invalidParams("invalid remote name");
    // The refspec may be empty, and ":" and "/" are allowed, so "main:release/next" passes.
    if (looksLikeOption(refspec) || refspec.find_first_of(";|&$`") != std::string::npos)
        return invalidParams("invalid refspec");
    std::vector<std::string> args = {"push"};
    if (setUpstream) args.push_back("-u");
    args.push_back(remoteName);
    // Without a refspec git chooses what to push from its own configuration. An empty argument
    // would not mean the same, so it is left out.
    if (!refspec.empty()) args.push_back(refspec);
    auto r = GitCommand::run(ws->rootPath(), args, true, GitCommand::kWriteLimit);
    if (!r.succeeded()) return operationFailed("git push failed: " + GitCommand::errorText(r));
    return okOutput(r);
}

} // namespace orvane::agent
