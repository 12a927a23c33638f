/*
 * Maps resolved root folders to shared Workspace objects and turns a client's path into an
 * absolute one under such a root. The identifier is computed from the root path alone, so opening
 * the same root again finds the same object. Lookups share the lock and creation takes it
 * exclusively; the returned pointers stay usable after it is released.
 */
#include "WorkspaceRegistry.h"

#include "AgentRunPaths.h"
#include "Sha256.h"
#include "WorkspacePaths.h"

#include <mutex>

namespace orvane::agent {

std::string WorkspaceRegistry::workspaceID(std::string_view rootPath) {
    auto digest = sha256(rootPath);
    return "w-" + hexPrefix(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()), 8);
}

std::shared_ptr<Workspace> WorkspaceRegistry::get(const std::string& id) const {
    std::shared_lock lock(mu_);
    auto it = workspaces_.find(id);
    return it == workspaces_.end() ? nullptr : it->second;
}

std::shared_ptr<Workspace> WorkspaceRegistry::getOrCreate(const std::string& rootPath) {
    std::string id = workspaceID(rootPath);
    std::unique_lock lock(mu_);
    // Finding and inserting happen under one exclusive lock, so two clients opening the same root
    // at once get one Workspace.
    auto& slot = workspaces_[id];
    if (!slot) slot = std::make_shared<Workspace>(id, rootPath);
    return slot;
}

std::expected<WorkspaceRegistry::ResolvedPath, std::string>
WorkspaceRegistry::resolveWorkspacePath(const std::string& id, const std::string& path) const {
    auto ws = get(id);
    if (!ws) return std::unexpected(std::string("workspace not found"));
    const std::string& root = ws->rootPath();
    // System calls stop at a NUL byte, so the path checked here would differ from the path they
    // use.
    if (path.find('\0') != std::string::npos) return std::unexpected(std::string("invalid path"));
    std::string joined;
    if (path.starts_with("/")) {
        joined = WorkspacePaths::clean(path);
        // This compares text, before links are followed, so an absolute path that reaches the root
        // through a link elsewhere is refused.
        if (!WorkspacePaths::isAtOrBelow(root, joined))
            return std::unexpected(std::string("path outside workspace"));
    } else {
        // Cleaning first lets "a/../b" through as "b", while "a/../../b" becomes "../b" and is
        // refused.
        std::string rel = WorkspacePaths::clean(path);
        if (rel == ".." || rel.starts_with("../") || rel.find("/../") != std::string::npos)
            return std::unexpected(std::string("path traversal not allowed"));
        joined = rel == "." ? root : (root == "/" ? "/" + rel : root + "/" + rel);
    }
    if (auto resolved = WorkspacePaths::resolveLinks(joined)) {
        if (!WorkspacePaths::isAtOrBelow(root, *resolved))
            return std::unexpected(std::string("path escapes workspace"));
        return ResolvedPath{*resolved, joined, ws};
    }
    // Not there (yet): whatever exists of it must lie inside, so a write never goes out
    // through a link.
    auto ancestor = WorkspacePaths::nearestResolvedAncestor(joined);
    if (!ancestor || !WorkspacePaths::isAtOrBelow(root, *ancestor))
        return std::unexpected(std::string("path escapes workspace"));
    // Nothing resolves at this path, so both fields carry the joined name.
    return ResolvedPath{joined, joined, ws};
}

} // namespace orvane::agent
