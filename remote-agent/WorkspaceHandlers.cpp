/*
 * Answers the four workspace requests: opening a folder, scanning it, reading back its stored scan
 * and subscribing to changes. Each handler checks its parameters before it touches any workspace,
 * and the last three find the workspace by the identifier that openWorkspace returned.
 * buildSnapshot walks the disk and replaces the scan kept in the Workspace, while getSnapshot only
 * reads what is kept there.
 */
#include "WorkspaceHandlers.h"

#include "AgentConnection.h"
#include "ParamReader.h"
#include "RemoteAgentServer.h"
#include "WorkspacePaths.h"
#include "WorktreeScanner.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::agent {
namespace {

// Sends the answer while the tree is still being scanned, so a large snapshot's bytes
// are on their way before the walk ends. The line stays whole: the connection's write
// lock is held from its first byte to its newline.
HandlerResult streamSnapshot(HandlerContext& ctx, Workspace& ws, bool showHidden, int depth) {
    AgentConnection::LineWriter writer(*ctx.connection);
    // The entries come first in the result because they are known before the count and the
    // version, which exist only once the walk has ended.
    std::string pending = remote::encodeResultPrefix(ctx.request.id, false) + "{\"entries\":";
    bool any = false;
    auto entries = WorktreeScanner::scan(ws.rootPath(), showHidden, depth,
                                         [&](std::span<const remote::SnapshotEntry> run) {
                                             for (const auto& e : run) {
                                                 // The first entry opens the array and later ones add
                                                 // a comma, so two entries give "[a,b". With no
                                                 // entries the bracket is never written, which is why
                                                 // the closing step below has to write null instead.
                                                 pending.push_back(any ? ',' : '[');
                                                 any = true;
                                                 remote::appendSnapshotEntryJSON(pending, e);
                                             }
                                             // The size is tested once per run, not per entry, so
                                             // a write may exceed 262144 bytes by up to one run. A
                                             // small tree never reaches the limit and goes out in
                                             // the single write at the end.
                                             if (pending.size() >= 256 * 1024) {
                                                 writer.write(pending);
                                                 pending.clear();
                                             }
                                         });
    // Storing must precede the tail of the line, since the version it returns is part of the
    // answer.
    std::int64_t version = ws.replaceSnapshot(entries);
    pending += any ? "]" : "null";
    pending += ",\"entry_count\":" + std::to_string(entries.size()) +
               ",\"version\":" + std::to_string(version) + ",\"workspace_id\":";
    remote::appendJSONString(pending, ws.id());
    pending += "}}\n";
    writer.write(pending);
    if (!writer.ok()) {
        // A half-sent line cannot be finished; the connection ends.
        ::shutdown(ctx.connection->fd(), SHUT_RDWR);
    }
    return HandlerOutput::written();
}

} // namespace

HandlerResult WorkspaceHandlers::openWorkspace(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string path = p.string("path");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    std::string expanded = WorkspacePaths::expandHome(path);
    struct stat st {};
    // stat follows links, so a link to a folder is accepted. Reading is needed to list the folder,
    // and the execute bit to reach what is in it.
    if (expanded.empty() || ::stat(expanded.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(expanded.c_str(), R_OK | X_OK) != 0)
        return operationFailed("path is not a valid directory");
    // The resolved path is what identifies the workspace, so opening a folder directly and through
    // a link gives the same one. Later containment checks compare resolved paths with this root as
    // text and depend on it.
    auto root = WorkspacePaths::resolveLinks(expanded);
    if (!root) return operationFailed("failed to resolve workspace path");
    auto ws = ctx.server.workspaces().getOrCreate(*root);
    return remote::sortedObject({{"root_path", ws->rootPath()}, {"workspace_id", ws->id()}});
}

HandlerResult WorkspaceHandlers::buildSnapshot(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    bool showHidden = p.boolean("show_hidden");
    auto maxDepth = p.integer("max_depth");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    auto ws = ctx.server.workspaces().get(id);
    if (!ws) return operationFailed("workspace not found: " + id);
    // Zero or a negative depth means 50. The limit is applied before narrowing to int, so
    // 5000000000 becomes 4096 instead of being cut to an unrelated number.
    int depth = maxDepth > 0 ? static_cast<int>(std::min<std::int64_t>(maxDepth, 4096)) : 50;
    if (ctx.connection) return streamSnapshot(ctx, *ws, showHidden, depth);
    remote::WorkspaceSnapshot snapshot;
    snapshot.workspaceID = ws->id();
    snapshot.entries = WorktreeScanner::scan(ws->rootPath(), showHidden, depth);
    snapshot.version = ws->replaceSnapshot(snapshot.entries);
    // An empty list is encoded as null here to match what streamSnapshot writes for the same tree.
    return HandlerOutput::preEncoded(remote::encodeSnapshot(snapshot, /*emptyAsNull=*/true));
}

HandlerResult WorkspaceHandlers::getSnapshot(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    auto ws = ctx.server.workspaces().get(id);
    if (!ws) return operationFailed("workspace not found: " + id);
    return HandlerOutput::preEncoded(remote::encodeSnapshot(ws->snapshot(), /*emptyAsNull=*/false));
}

HandlerResult WorkspaceHandlers::subscribeSnapshot(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    bool showHidden = p.boolean("show_hidden");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    auto ws = ctx.server.workspaces().get(id);
    if (!ws) return operationFailed("workspace not found: " + id);
    // The polling interval comes from the server's options, so a client cannot choose it.
    if (ctx.connection) ws->subscribe(ctx.connection, showHidden, ctx.server.options().watchInterval);
    return remote::sortedObject({{"subscribed", true}, {"workspace_id", ws->id()}});
}

} // namespace orvane::agent
