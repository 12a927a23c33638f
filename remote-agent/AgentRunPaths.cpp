/*
 * Works out where a project's run files live and creates their folder. The paths build on one
 * another: a home or private runtime folder gives the base, the base gives the run folder, and a
 * hash of the project path gives the file names. Nothing is cached, so a change to HOME between
 * calls changes the answers.
 */
#include "AgentRunPaths.h"

#include "Sha256.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::agent {
namespace fs = std::filesystem;
namespace {

// A runtime folder counts only when it is ours alone.
bool isPrivateFolder(const fs::path& folder) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link is refused even when it points to a private
    // folder.
    if (::lstat(folder.c_str(), &st) != 0) return false;
    // Any group or other permission bit disqualifies the folder: 0700 passes, while 0750 leaves
    // 050 and fails.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

std::optional<fs::path> runtimeFolder() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/' && isPrivateFolder(xdg))
        return fs::path(xdg);
    fs::path perUser = fs::path("/run/user") / std::to_string(::getuid());
    if (isPrivateFolder(perUser)) return perUser;
    return std::nullopt;
}

// The binary is linked fully static so it runs on older glibc hosts; glibc's getpwuid
// would then need the host's own NSS libraries, so the local password file is read.
std::optional<fs::path> homeFromPasswordFile() {
    std::ifstream in("/etc/passwd");
    std::string line;
    const std::string uid = std::to_string(::getuid());
    while (std::getline(in, line)) {
        // name:password:uid:gid:gecos:home:shell
        std::string fields[7];
        std::size_t start = 0;
        int n = 0;
        for (; n < 7; ++n) {
            auto end = line.find(':', start);
            fields[n] = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // n is the index of the last field found: 6 for a full line, 5 for one that stops after
        // the home folder. Shorter lines are skipped.
        if (n >= 5 && fields[2] == uid && !fields[5].empty()) return fs::path(fields[5]);
    }
    return std::nullopt;
}

} // namespace

// count is in input bytes, so the text is up to twice as long: the byte 0xAF gives "af".
std::string hexPrefix(std::string_view bytes, std::size_t count) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::optional<fs::path> AgentRunPaths::homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0') return fs::path(home);
    return homeFromPasswordFile();
}

fs::path AgentRunPaths::orvaneDir() {
    if (auto home = homeFolder()) return *home / ".orvane";
    if (auto runtime = runtimeFolder()) return *runtime / "orvane";
    return {};
}

fs::path AgentRunPaths::runDir() {
    auto base = orvaneDir();
    // An empty base stays empty; appending to it would give "run" relative to the current folder.
    return base.empty() ? fs::path() : base / "run";
}

std::string AgentRunPaths::projectHash(std::string_view projectPath) {
    auto digest = sha256(projectPath);
    // Eight bytes make 16 hex digits, so a socket file name is 27 characters however long the
    // project path is, which helps it fit the socket address.
    return hexPrefix(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()), 8);
}

fs::path AgentRunPaths::socketPath(std::string_view p) {
    return runDir() / ("agent-" + projectHash(p) + ".sock");
}
fs::path AgentRunPaths::pidPath(std::string_view p) {
    return runDir() / ("agent-" + projectHash(p) + ".pid");
}
fs::path AgentRunPaths::lockPath(std::string_view p) {
    return pidPath(p).string() + ".lock";
}
fs::path AgentRunPaths::logPath(std::string_view p) {
    return runDir() / ("agent-" + projectHash(p) + ".log");
}

std::expected<void, std::string> AgentRunPaths::ensureRunDir() {
    fs::path dir = runDir();
    if (dir.empty()) return std::unexpected(std::string("no home folder and no private runtime folder"));
    // Every folder we make is 0700; a folder that is already there keeps its mode.
    fs::path partial;
    // Walks down from the root, making each level in turn; levels that exist report EEXIST and are
    // passed over.
    for (const auto& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected("mkdir " + partial.string() + ": " + std::strerror(errno));
    }
    struct stat st {};
    // EEXIST also comes back for a plain file, so the final path is checked here. stat follows
    // links, so a link to a folder is accepted.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unexpected("mkdir " + dir.string() + ": not a directory");
    return {};
}

} // namespace orvane::agent
