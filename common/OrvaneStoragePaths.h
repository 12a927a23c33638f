#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Where the storage root and the files every program shares live. The application
// decides its profile once (it also knows whether it is the installed copy); the
// command-line tool and the hook forwarder use the same rules from the environment.
namespace OrvaneStoragePaths {

// The user's home folder: $HOME when set and absolute, else the password database.
std::filesystem::path homeDirectory();

// "ORVANE_PROFILE" trimmed of spaces and tabs; none when unset, blank, or not a
// safe single path component (no "/", no "..", no NUL).
std::optional<std::string> profileFromEnvironment();

// True when a profile name can become part of a file name.
bool isSafeProfileName(std::string_view name);

std::filesystem::path storageRoot(const std::optional<std::string>& suffix);
std::string instanceID(const std::optional<std::string>& suffix);
std::filesystem::path socketPath(const std::optional<std::string>& suffix);
std::filesystem::path tokenFilePath(const std::optional<std::string>& suffix);

// The owner-only file that keeps a secret when no Secret Service answers: ~/.orvane/ and the
// service name percent-encoded (only letters, digits, ".", "_" and "-" stay), so distinct
// names never meet in one file.
std::filesystem::path secretFilePath(std::string_view service);

// Creates the folder (and parents) with mode 0700; errors are swallowed.
void ensurePrivateFolder(const std::filesystem::path& folder);

} // namespace OrvaneStoragePaths
} // namespace orvane
