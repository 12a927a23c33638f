/*
 * Finds the saved bookmark that an id, host, user and port point to, trying exact rules before
 * loose ones. Each rule yields one bookmark or nothing, and a rule that finds several candidates
 * counts as having found none, so the search goes on to the next. Both public resolve functions
 * run through one shared search and differ in whether the host alone may decide. The result is a
 * copy of the bookmark together with the rule that found it.
 */
#include "ssh/SSHBookmarkMatcher.h"

#include "platform/OrvaneLog.h"
#include "ssh/SSHConnectionManager.h"

#include <algorithm>
#include <cctype>

namespace orvane {

std::string SSHBookmarkMatch::toRaw(Resolution r) {
    switch (r) {
    case Resolution::byID: return "byID";
    case Resolution::byConnectionKey: return "byConnectionKey";
    case Resolution::byHostUnique: return "byHostUnique";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

// Goes through toRaw for each enumerator, so the two directions agree. A new enumerator must join
// this list as well, or its text is not recognised.
std::optional<SSHBookmarkMatch::Resolution> SSHBookmarkMatch::fromRaw(const std::string& raw) {
    for (auto r : {Resolution::byID, Resolution::byConnectionKey, Resolution::byHostUnique})
        if (toRaw(r) == raw) return r;
    return std::nullopt;
}

namespace SSHBookmarkMatcher {

namespace {

void line(const std::string& text) { OrvaneLog::console("[SSHBookmarkMatcher] " + text); }

// The unsigned char parameter matters: a negative char passed to tolower is undefined behaviour.
std::string lower(std::string s) {
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string orNil(const std::optional<std::string>& s) { return s ? *s : "nil"; }
std::string orNil(std::optional<int> n) { return n ? std::to_string(*n) : "nil"; }

std::optional<int> portOf(const SSHBookmark& b) {
    return b.port ? std::optional<int>(static_cast<int>(*b.port)) : std::nullopt;
}

// With bookmarks for dev and ops on "build", a search for "build" without a user finds no key,
// then two hosts, and so ends as no_match.
std::optional<SSHBookmarkMatch> searched(const std::vector<SSHBookmark>& bookmarks, const std::optional<UUID>& id,
                                         const std::string& host, const std::optional<std::string>& user,
                                         std::optional<int> port, bool byHost, const std::string& action) {
    auto m = byID(bookmarks, id);
    if (!m) m = byConnectionKey(bookmarks, host, user, port);
    if (!m && byHost) m = byHostIfUnique(bookmarks, host);
    if (m)
        line("resolution=" + SSHBookmarkMatch::toRaw(m->resolution) + " host=" + host + " action=" + action);
    else
        line("resolution=no_match host=" + host + " user=" + orNil(user) + " port=" + orNil(port) + " action=" + action +
             (byHost ? "" : " (strict, no host fallback)"));
    return m;
}

} // namespace

// An id no bookmark has gives nothing rather than an error, which lets the search carry on with
// the key.
std::optional<SSHBookmarkMatch> byID(const std::vector<SSHBookmark>& bookmarks, const std::optional<UUID>& id) {
    if (!id) return std::nullopt;
    for (auto& b : bookmarks)
        if (b.id == *id) return SSHBookmarkMatch{b, SSHBookmarkMatch::Resolution::byID};
    return std::nullopt;
}

std::optional<SSHBookmarkMatch> byConnectionKey(const std::vector<SSHBookmark>& bookmarks, const std::string& host,
                                                const std::optional<std::string>& user, std::optional<int> port) {
    // Both sides pass through the same function, so a target without a port meets a bookmark saved
    // with port 22.
    auto key = SSHConnectionManager::connectionKey(host, user, port);
    std::vector<const SSHBookmark*> found;
    for (auto& b : bookmarks)
        if (SSHConnectionManager::connectionKey(b.host, b.user, portOf(b)) == key) found.push_back(&b);
    // Written in addition to the line that searched writes at the end.
    if (found.size() > 1)
        line("resolution=byConnectionKey_ambiguous host=" + host + " user=" + orNil(user) + " port=" + orNil(port) +
             " candidates=" + std::to_string(found.size()));
    if (found.size() != 1) return std::nullopt;
    return SSHBookmarkMatch{*found[0], SSHBookmarkMatch::Resolution::byConnectionKey};
}

std::optional<SSHBookmarkMatch> byHostIfUnique(const std::vector<SSHBookmark>& bookmarks, const std::string& host) {
    auto wanted = lower(host);
    std::vector<const SSHBookmark*> found;
    // A bookmark for ops on "build" answers to "build" and to "OPS@build". The user passed to
    // resolve is not looked at here, so a different one does not prevent the match.
    for (auto& b : bookmarks)
        if (lower(b.host) == wanted || (b.user && lower(*b.user + "@" + b.host) == wanted)) found.push_back(&b);
    if (found.size() > 1)
        line("resolution=byHostUnique_ambiguous host=" + host + " candidates=" + std::to_string(found.size()));
    if (found.size() != 1) return std::nullopt;
    return SSHBookmarkMatch{*found[0], SSHBookmarkMatch::Resolution::byHostUnique};
}

std::optional<SSHBookmarkMatch> resolve(const std::vector<SSHBookmark>& bookmarks, const std::optional<UUID>& id,
                                        const std::string& host, const std::optional<std::string>& user,
                                        std::optional<int> port) {
    return searched(bookmarks, id, host, user, port, true, "resolve");
}

std::optional<SSHBookmarkMatch> resolveForRestore(const std::vector<SSHBookmark>& bookmarks,
                                                  const std::optional<UUID>& id, const std::string& host,
                                                  const std::optional<std::string>& user, std::optional<int> port) {
    return searched(bookmarks, id, host, user, port, false, "restore");
}

} // namespace SSHBookmarkMatcher
} // namespace orvane
