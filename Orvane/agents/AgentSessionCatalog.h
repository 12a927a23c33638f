#pragma once

// The recent conversations an agent had in a project folder, newest first, read from the agents'
// own stores and never written: Claude Code's transcripts, Codex's rollout files and index, and
// opencode's database. Whatever cannot be read is left out; nothing here fails.
#include "JSONValue.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

struct AgentSession {
    std::string id;
    std::string agentID;
    std::optional<std::string> title;
    std::chrono::system_clock::time_point lastUsed;
    std::string cwd;
    std::string path;
    bool isBusy = false;
    bool operator==(const AgentSession&) const = default;
    std::string displayTitle() const { return title && !title->empty() ? *title : id.substr(0, 8); }
};

namespace AgentSessionCatalog {
std::vector<AgentSession> recentSessions(const std::string& agentID, const std::string& projectPath, int limit,
                                         const std::filesystem::path& home);
bool supportsPicker(const std::string& agentID);
// Rows of a read-only query as objects keyed by column; none when it fails or gives no rows.
std::optional<std::vector<JSONValue>> sqliteRows(const std::filesystem::path& db, const std::string& query);
std::optional<std::string> scanQuotedValue(const std::string& line, const std::string& key);
std::optional<std::string> summarize(const std::string& text);
// The given paths that some process of this user holds open, found through /proc.
std::set<std::string> openFiles(const std::vector<std::string>& paths);
} // namespace AgentSessionCatalog

} // namespace orvane
