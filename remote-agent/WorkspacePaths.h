#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::agent {

struct WorkspacePaths {
    // Lexical cleaning: no ".", no "//", ".." folded where it can be; "" becomes ".".
    static std::string clean(std::string_view path);
    // "~" and "~/..." become the home folder; anything else is returned unchanged.
    static std::string expandHome(std::string_view path);
    // Every link followed; none when some part does not exist or cannot be read.
    static std::optional<std::string> resolveLinks(const std::string& path);
    // The path itself when it resolves, else its nearest ancestor that does.
    static std::optional<std::string> nearestResolvedAncestor(const std::string& path);
    // True when path equals root or lies below it.
    static bool isAtOrBelow(std::string_view root, std::string_view path);
    // True when path lies strictly below root, judged with the links of root and of the
    // path's existing ancestors resolved (the last component is not).
    static bool withinRoot(std::string_view root, std::string_view path);
    // "/"-joined relative path of path below root; none when it is not below it.
    static std::optional<std::string> relativeTo(std::string_view root, std::string_view path);
    // mkdir -p with the given mode; the folders it made are appended to `created`, outermost
    // first. Returns the failure's text, or empty on success.
    static std::string makeFolders(const std::string& path, unsigned mode, std::vector<std::string>* created);
};

} // namespace orvane::agent
