#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::agent {

// Where the daemon of a project keeps its socket, pid, lock and log files.
struct AgentRunPaths {
    // $HOME when set, else the password database; none when neither names a folder.
    static std::optional<std::filesystem::path> homeFolder();
    // "~/.orvane". Without a home, a folder inside the user's own runtime folder, never a
    // shared /tmp path that another user could claim first. Empty when there is neither.
    static std::filesystem::path orvaneDir();
    static std::filesystem::path runDir();

    // First 8 bytes of the SHA-256 of the path text as sent, in lowercase hex.
    static std::string projectHash(std::string_view projectPath);
    static std::filesystem::path socketPath(std::string_view projectPath);
    static std::filesystem::path pidPath(std::string_view projectPath);
    static std::filesystem::path lockPath(std::string_view projectPath);
    static std::filesystem::path logPath(std::string_view projectPath);

    static std::expected<void, std::string> ensureRunDir();
};

std::string hexPrefix(std::string_view bytes, std::size_t count);

} // namespace orvane::agent
