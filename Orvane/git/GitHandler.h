#pragma once

// The socket's "git" methods: status, branch, log, diff, refresh, worktrees and worktree-add of
// the active project tab's repository (or a folder the request names). git runs off the main
// thread; the answers are sent from there.
#include "ipc/OrvaneIPCRouter.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// What git says of a working tree right now.
struct GitSnapshot {
    struct Entry {
        std::string path, status;
        int linesAdded = 0, linesRemoved = 0;
    };
    bool isRepo = false;
    std::optional<std::string> branch;
    std::string defaultBranch = "main";
    int staged = 0, modified = 0, untracked = 0, ahead = 0, behind = 0;
    int linesAdded = 0, linesRemoved = 0;
    std::vector<Entry> entries;

    static GitSnapshot read(const std::string& folder);
    JSONValue toJSON() const;
};

class GitHandler : public OrvaneIPCNamespaceHandler {
public:
    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;
    // Commits newest first: hash, shortHash, author, date (UTC, ISO 8601) and message.
    static JSONValue log(const std::string& folder, long long count);
};

} // namespace orvane
