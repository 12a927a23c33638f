#pragma once

#include "Workspace.h"

#include <expected>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace orvane::agent {

// Every workspace the daemon opened, by identifier; entries live until the daemon exits.
class WorkspaceRegistry {
public:
    // "w-" and 16 hex digits of the root's SHA-256.
    static std::string workspaceID(std::string_view rootPath);

    std::shared_ptr<Workspace> get(const std::string& id) const;
    std::shared_ptr<Workspace> getOrCreate(const std::string& rootPath);

    struct ResolvedPath {
        std::string path;      // absolute; links resolved when it exists
        std::string namedPath; // root joined with the cleaned path, links not followed
        std::shared_ptr<Workspace> workspace;
    };
    // Keeps a path inside the workspace, judged on the path with its links resolved.
    std::expected<ResolvedPath, std::string> resolveWorkspacePath(const std::string& id,
                                                                  const std::string& path) const;

private:
    mutable std::shared_mutex mu_;
    std::unordered_map<std::string, std::shared_ptr<Workspace>> workspaces_;
};

} // namespace orvane::agent
