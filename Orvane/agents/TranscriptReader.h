#pragma once

// Finds the transcript a coding agent keeps for a session and reads it as turns (who spoke,
// what was said). Claude Code and Codex keep one JSON-lines file per session, Gemini a chat
// document. Readers never throw: what cannot be read gives nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::TranscriptReader {

struct Turn {
    std::string role;
    std::string text;
    bool operator==(const Turn&) const = default;
};

struct Located {
    std::filesystem::path path;
    std::string how; // "by-id" or "by-folder"
};

// opencode keeps its sessions in a database: the session id stands for the transcript.
struct OpencodeSource {
    std::string sessionID;
    std::string how;
};
std::optional<OpencodeSource> locateOpencode(const std::optional<std::string>& sessionID, const std::string& cwd);
std::vector<Turn> opencodeTurns(const std::string& sessionID, std::int64_t after);
std::int64_t opencodeMark(const std::string& sessionID);

std::optional<Located> locate(const std::optional<std::string>& agentName, const std::optional<std::string>& sessionID,
                              const std::string& cwd);
// A transcript path that a hook reported is read only when it lies inside that agent's own
// transcript folders (after resolving links), so a hook cannot make us read any other file.
bool isAgentsOwnTranscript(const std::string& agentName, const std::filesystem::path& path);

std::optional<std::string> tail(const std::filesystem::path& path, std::uint64_t maxBytes);
std::vector<Turn> parse(const std::string& text);
std::string render(const std::vector<Turn>& turns, std::optional<int> limit);
std::pair<std::vector<Turn>, std::uint64_t> turnsAppended(const std::filesystem::path& path, std::uint64_t after);
std::uint64_t size(const std::filesystem::path& path);
std::optional<std::filesystem::path> newestFile(const std::filesystem::path& folder,
                                                const std::vector<std::string>& extensions);
std::string geminiProjectHash(const std::string& path);
// The Claude transcript folder of a working folder: "/", "." and "_" become "-".
std::string claudeFolderName(const std::string& cwd);

} // namespace orvane::TranscriptReader
