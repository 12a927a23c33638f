/*
 * Recognises GitHub repositories from git remote addresses and derives names and paths from them.
 * probe asks git for the origin address and passes it to parse, which checks scheme, user and host
 * and leaves the owner and name to fromPath. remoteStateRoot turns such a pair plus an SSH
 * destination into a storage path. Failures come back as nullopt, without a reason.
 */
#include "workspace/GitHubRemote.h"

#include "ssh/SSHConnectionInfo.h"
#include "ssh/Subprocess.h"
#include "workspace/ProjectTab.h"

#include <algorithm>

namespace orvane::GitHubRemote {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 would be as plain char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string trim(std::string_view s) {
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

// GitHub's own rule for owners and repositories: letters, digits, "-", "_" and ".".
bool isGitHubName(std::string_view name) {
    // Catches what the character test below would let through: "." and "..", and the empty name,
    // for which all_of is true.
    if (!isSafeComponent(name)) return false;
    return std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; });
}

// Takes the first two path segments and ignores the rest: "/owner/name.git/issues?x" gives owner
// and name.
std::optional<GitHubRepoRef> fromPath(std::string_view path) {
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    auto slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto owner = path.substr(0, slash);
    auto rest = path.substr(slash + 1);
    auto end = rest.find_first_of("/?#");
    auto name = std::string(rest.substr(0, end));
    // parse strips ".git" at the very end of the address; this handles one followed by a slash,
    // query or fragment.
    if (name.ends_with(".git")) name.resize(name.size() - 4);
    if (!isGitHubName(owner) || !isGitHubName(name)) return std::nullopt;
    return GitHubRepoRef{std::string(owner), name};
}

} // namespace

bool isSafeComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Accepts the scp-like form and ssh, https, http and git URLs. Scheme and host are compared
// without case, the user "git" exactly.
std::optional<GitHubRepoRef> parse(std::string_view remoteURL) {
    auto url = trim(remoteURL);
    if (url.ends_with(".git")) url.resize(url.size() - 4);
    auto scheme = url.find("://");
    if (scheme == std::string::npos) {
        // scp-like: git@github.com:owner/name
        auto at = url.find('@');
        auto colon = url.find(':');
        // The first colon must follow the "@", since it is what separates host from path in this
        // form.
        if (at == std::string::npos || colon == std::string::npos || colon < at) return std::nullopt;
        if (url.substr(0, at) != "git" || lower(url.substr(at + 1, colon - at - 1)) != "github.com")
            return std::nullopt;
        return fromPath(std::string_view(url).substr(colon + 1));
    }
    auto kind = lower(url.substr(0, scheme));
    auto rest = std::string_view(url).substr(scheme + 3);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto authority = rest.substr(0, slash);
    std::string_view user;
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        user = authority.substr(0, at);
        authority = authority.substr(at + 1);
    }
    if (auto colon = authority.find(':'); colon != std::string_view::npos)
        authority = authority.substr(0, colon);
    auto host = lower(authority);
    if (kind == "ssh") {
        if (user != "git" || host != "github.com") return std::nullopt;
    } else if (kind == "https" || kind == "http" || kind == "git") {
        if (host != "github.com" && host != "www.github.com") return std::nullopt;
    } else {
        return std::nullopt;
    }
    return fromPath(rest.substr(slash));
}

std::optional<GitHubRepoRef> probe(const std::filesystem::path& root) {
    auto r = Subprocess::run({"git", "-C", root.string(), "remote", "get-url", "origin"},
                             std::chrono::seconds(30));
    // Covers git not starting, root not being a repository and a repository without an origin.
    if (!r.started || r.exitStatus != 0) return std::nullopt;
    auto text = trim(r.standardOutput);
    if (text.empty()) return std::nullopt;
    return parse(text);
}

// Only computes the path and creates nothing. User "dev" on host "box" gives
// ssh-github/dev@box/owner/name under storageRoot; the destination is built from user and host
// alone.
std::optional<std::filesystem::path> remoteStateRoot(const std::filesystem::path& storageRoot,
                                                     const SSHConnectionInfo& info,
                                                     const GitHubRepoRef& repo) {
    std::string dest = info.user && !info.user->empty() ? *info.user + "@" + info.host : info.host;
    // A slash would split the destination into several folders.
    std::replace(dest.begin(), dest.end(), '/', '_');
    if (!isSafeComponent(dest) || !isSafeComponent(repo.owner) || !isSafeComponent(repo.name))
        return std::nullopt;
    auto base = storageRoot / "ssh-github";
    auto path = (base / dest / repo.owner / repo.name).lexically_normal();
    auto rel = path.lexically_relative(base);
    // A relative path that is empty or starts with ".." would mean the result is not below base.
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    return path;
}

// Returns the first line with anything but whitespace, trimmed: "\r\n  main \nx" gives "main".
std::optional<std::string> firstLine(std::string_view output) {
    std::string text;
    for (char c : output)
        if (c != '\r') text += c;
    std::size_t start = 0;
    // start may equal the size after a final newline; substr then yields an empty piece and the
    // loop ends.
    while (start <= text.size()) {
        auto nl = text.find('\n', start);
        auto piece = trim(
            std::string_view(text).substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (!piece.empty()) return piece;
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return std::nullopt;
}

} // namespace orvane::GitHubRemote
