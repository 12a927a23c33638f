#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct GitHubRepoRef;
struct SSHConnectionInfo;

namespace GitHubRemote {

// Owner and name of a GitHub origin: the scp-like form "git@github.com:o/n(.git)", the
// "ssh://git@github.com/o/n" form and web URLs on github.com. Both parts must be safe to
// become folder names; anything else gives none.
std::optional<GitHubRepoRef> parse(std::string_view remoteURL);
// "git -C <root> remote get-url origin" on this computer; blocks.
std::optional<GitHubRepoRef> probe(const std::filesystem::path& root);
// A name that may become one folder: not empty, no "/", NUL, "." or "..".
bool isSafeComponent(std::string_view name);
// <storage root>/ssh-github/<destination>/<owner>/<name>; none when a part is unsafe or
// the result would leave the "ssh-github" folder.
std::optional<std::filesystem::path> remoteStateRoot(const std::filesystem::path& storageRoot,
                                                     const SSHConnectionInfo& info,
                                                     const GitHubRepoRef& repo);
// The first non-empty line of a remote command's output.
std::optional<std::string> firstLine(std::string_view output);

} // namespace GitHubRemote
} // namespace orvane
