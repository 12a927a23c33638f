/*
 * Derives the paths and names that programs share from the home folder and an optional profile
 * suffix. The suffix goes into both the folder and the socket name, which keeps profiles apart,
 * while secret files take no suffix and always sit under ".orvane". Functions here only build
 * paths, except the one that creates a folder.
 */
#include "OrvaneStoragePaths.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::OrvaneStoragePaths {

std::filesystem::path homeDirectory() {
    // An empty or relative HOME is passed over, as the result would depend on the working
    // directory.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

bool isSafeProfileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find('/') != std::string_view::npos) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    // Refuses ".." anywhere, so "x..y" fails too, though it is a single component.
    if (name.find("..") != std::string_view::npos) return false;
    return true;
}

std::optional<std::string> profileFromEnvironment() {
    const char* raw = std::getenv("ORVANE_PROFILE");
    if (!raw) return std::nullopt;
    std::string_view v(raw);
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!v.empty() && isBlank(v.front())) v.remove_prefix(1);
    while (!v.empty() && isBlank(v.back())) v.remove_suffix(1);
    // The check runs on the trimmed text, so " dev " is accepted as "dev".
    if (v.empty() || !isSafeProfileName(v)) return std::nullopt;
    return std::string(v);
}

std::filesystem::path storageRoot(const std::optional<std::string>& suffix) {
    // "dev" gives ".orvane-dev"; no suffix gives ".orvane".
    return homeDirectory() / (suffix ? ".orvane-" + *suffix : std::string(".orvane"));
}

std::string instanceID(const std::optional<std::string>& suffix) {
    return suffix ? "orvane-" + *suffix : std::string("orvane-prod");
}

std::filesystem::path socketPath(const std::optional<std::string>& suffix) {
    return storageRoot(suffix) / (suffix ? "orvane-" + *suffix + ".sock" : std::string("orvane.sock"));
}

std::filesystem::path tokenFilePath(const std::optional<std::string>& suffix) {
    return storageRoot(suffix) / "auth-token";
}

std::filesystem::path secretFilePath(std::string_view service) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string name;
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 127.
    for (unsigned char c : service) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-';
        if (plain) {
            name += static_cast<char>(c);
        } else {
            // "%" is not a plain character and gets encoded itself, so an encoded name cannot be
            // mistaken for a literal one. "a/b" becomes "a%2Fb".
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 15];
        }
    }
    return homeDirectory() / ".orvane" / (name + ".key");
}

void ensurePrivateFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // A folder that already exists is no error and has its mode set below as well.
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
}

} // namespace orvane::OrvaneStoragePaths
