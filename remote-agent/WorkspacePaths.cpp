/*
 * Works on paths in two ways: as plain text, and by asking the file system where links lead. The
 * text comparisons isAtOrBelow and relativeTo touch no disk, so both of their arguments must
 * already be cleaned and resolved alike. withinRoot does that preparation itself, and makeFolders
 * creates what is absent from a path.
 */
#include "WorkspacePaths.h"

#include "AgentRunPaths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace orvane::agent {

// Keeps the components as a stack of views into the argument and joins them at the end:
// "/a/./b/../c" pushes a and b, pops b, pushes c and gives "/a/c".
std::string WorkspacePaths::clean(std::string_view path) {
    if (path.empty()) return ".";
    bool rooted = path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/')
            ++i;
        std::size_t j = i;
        while (j < path.size() && path[j] != '/')
            ++j;
        std::string_view part = path.substr(i, j - i);
        i = j;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." cancels the component before it unless that is itself an unresolved "..".
            // With nothing to cancel it is dropped under the root, so "/../a" gives "/a", but kept
            // in a relative path, so "../../a" stays as it is.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    // A relative path that cancels out, such as "a/..", leaves no components and means the current
    // folder.
    if (out.empty()) out = ".";
    return out;
}

std::string WorkspacePaths::expandHome(std::string_view path) {
    // Forms such as "~name" are not expanded and pass through unchanged, as does everything when
    // the home folder is unknown.
    if (path != "~" && !path.starts_with("~/")) return std::string(path);
    auto home = AgentRunPaths::homeFolder();
    if (!home) return std::string(path);
    if (path == "~") return home->string();
    return clean(home->string() + "/" + std::string(path.substr(2)));
}

std::optional<std::string> WorkspacePaths::resolveLinks(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

std::optional<std::string> WorkspacePaths::nearestResolvedAncestor(const std::string& path) {
    std::string current = clean(path);
    for (;;) {
        // Resolving comes before the end test so that "/" and "." get their own try. Each round
        // drops one component, so the loop ends.
        if (auto r = resolveLinks(current)) return r;
        auto slash = current.find_last_of('/');
        if (current == "/" || current == ".") return std::nullopt;
        if (slash == std::string::npos)
            current = ".";
        else if (slash == 0)
            current = "/";
        else
            current = current.substr(0, slash);
    }
}

bool WorkspacePaths::isAtOrBelow(std::string_view root, std::string_view path) {
    if (path == root) return true;
    if (root == "/") return path.starts_with("/");
    // The separator test keeps siblings apart: for root "/srv/app" the path "/srv/app2/x" has the
    // same prefix, but "2" where the slash must be. Root "/" is handled earlier because its only
    // slash is already part of the prefix.
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

// The last component stays unresolved, so a link inside root counts as inside wherever it points.
// Root itself does not count.
bool WorkspacePaths::withinRoot(std::string_view rootIn, std::string_view pathIn) {
    if (rootIn.empty() || pathIn.empty()) return false;
    std::string root = clean(expandHome(rootIn));
    std::string path = clean(expandHome(pathIn));
    if (auto r = resolveLinks(root)) root = *r;
    // Resolve the nearest proper ancestor and keep the remaining components as written.
    std::string rest;
    std::string current = path;
    for (;;) {
        auto slash = current.find_last_of('/');
        if (slash == std::string::npos || current == "/") {
            if (slash == std::string::npos && current != ".") {
                if (auto r = resolveLinks(".")) path = *r + "/" + current + rest;
            }
            break;
        }
        std::string parent = slash == 0 ? "/" : current.substr(0, slash);
        // Components move to rest until a parent resolves. For "/r/new/f" without "/r/new", rest
        // grows from "/f" to "/new/f", and then "/r" resolves and is put in front.
        rest = current.substr(slash) + rest;
        if (auto r = resolveLinks(parent)) {
            path = (*r == "/" ? "" : *r) + rest;
            break;
        }
        current = parent;
    }
    if (root == "/") return path.size() > 1 && path.starts_with("/");
    return path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/';
}

std::optional<std::string> WorkspacePaths::relativeTo(std::string_view root, std::string_view path) {
    if (path == root) return std::string(".");
    if (!isAtOrBelow(root, path)) return std::nullopt;
    // The root's own slash is the separator when root is "/", so one character is skipped.
    // "/srv/app" has 8 characters, so 9 are skipped and "/srv/app/src/a" gives "src/a".
    std::size_t skip = root == "/" ? 1 : root.size() + 1;
    return std::string(path.substr(skip));
}

std::string WorkspacePaths::makeFolders(const std::string& path, unsigned mode,
                                        std::vector<std::string>* created) {
    std::string target = clean(path);
    std::vector<std::string> missing;
    std::string current = target;
    for (;;) {
        struct stat st {};
        if (::stat(current.c_str(), &st) == 0) {
            // A non-folder in the way is found during the climb, before any folder has been made.
            if (!S_ISDIR(st.st_mode)) return "mkdir " + current + ": not a directory";
            break;
        }
        missing.push_back(current);
        auto slash = current.find_last_of('/');
        if (slash == std::string::npos || current == "/") break;
        current = slash == 0 ? "/" : current.substr(0, slash);
    }
    // The climb collected the deepest folder first, so walking backwards makes each parent before
    // its child.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), mode) != 0) {
            // Someone else made the folder since the check. It is left out of created, which lists
            // only what this call made.
            if (errno == EEXIST) continue;
            return "mkdir " + *it + ": " + std::strerror(errno);
        }
        if (created) created->push_back(*it);
    }
    return {};
}

} // namespace orvane::agent
