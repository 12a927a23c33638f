/*
 * Finds a program by trying the PATH folders from left to right and returning the first match. An
 * unset or empty PATH falls back to a fixed list, and an empty element means the current folder.
 */
#include "ProgramLookup.h"

#include <cstdlib>
#include <sys/stat.h>

namespace orvane::agent {

std::expected<std::string, std::string> lookPath(std::string_view name) {
    const char* raw = std::getenv("PATH");
    std::string_view path = raw && raw[0] ? raw : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        auto colon = path.find(':');
        std::string_view dir = path.substr(0, colon);
        std::string candidate = dir.empty() ? std::string(name) : std::string(dir) + "/" + std::string(name);
        struct stat st {};
        // stat follows links, so a link to a program counts; an execute bit for owner, group or
        // others is enough.
        if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0)
            return candidate;
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return std::unexpected(std::string(name) + " not found in PATH");
}

} // namespace orvane::agent
