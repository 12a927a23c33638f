/*
 * Decides what a free terminal opens on, from a saved record or a bookmark. A local record yields
 * its folder or the home folder; an SSH record is first matched against savedBookmarks, and the
 * match then overrides or completes the record's fields. The list is fetched anew through that
 * hook at each restore, so a result reflects the bookmarks of that moment.
 */
#include "terminal/FreeTerminal.h"

#include "ssh/SSHBookmarkMatcher.h"
#include "ssh/SSHConnectionManager.h"

#include <filesystem>

namespace orvane::FreeTerminal {
namespace {

// The error_code overload reports a failed lookup as false instead of throwing, so a folder that
// cannot be examined counts as gone.
bool isDirectory(const std::filesystem::path& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

} // namespace

std::function<std::vector<Bookmark>()> savedBookmarks;

std::optional<Bookmark> resolveForRestore(const std::optional<UUID>& bookmarkID, const std::string& host,
                                          const std::optional<std::string>& user, std::optional<int> port) {
    // Calling an empty std::function throws, so an unset hook is read as an empty list.
    auto all = savedBookmarks ? savedBookmarks() : std::vector<Bookmark>{};
    std::vector<SSHBookmark> saved;
    for (auto& b : all) {
        SSHBookmark s;
        s.id = b.id;
        s.host = b.host;
        s.user = b.user;
        if (b.port) s.port = *b.port;
        saved.push_back(std::move(s));
    }
    auto match = SSHBookmarkMatcher::resolveForRestore(saved, bookmarkID, host, user, port);
    if (!match) return std::nullopt;
    // The matcher saw reduced copies without name, key, jump host or remote directory; the id
    // leads back to the full bookmark.
    for (auto& b : all)
        if (b.id == match->bookmark.id) return b;
    return std::nullopt;
}

FreeTerminalTarget existing(const FreeTerminalTarget& target) {
    if (auto* folder = std::get_if<FreeTerminalTarget::Folder>(&target.value);
        folder && !isDirectory(folder->url))
        return FreeTerminalTarget::local();
    return target;
}

std::optional<FreeTerminalTarget> target(const SavedScratchState& record) {
    if (!record.isSSH) {
        if (record.localDirectory && isDirectory(*record.localDirectory))
            return FreeTerminalTarget::folder(*record.localDirectory);
        return FreeTerminalTarget::local();
    }
    if (!record.sshHost || record.sshHost->empty()) return std::nullopt;
    const std::string& host = *record.sshHost;
    auto match = resolveForRestore(record.sshBookmarkID, host, record.sshUser, record.sshPort);

    SSHConnectionInfo info;
    info.host = host; // the record's host, never the bookmark's
    // Merged field by field: a bookmark with user "ops" and no port, on a record with "deploy" and
    // 2222, gives ops on 2222.
    info.user = match && match->user ? match->user : record.sshUser;
    info.port = match && match->port ? match->port : record.sshPort;
    info.remoteDirectory =
        match && match->remoteDirectory ? match->remoteDirectory : record.sshRemoteDirectory;
    // Needs the merged user and port from above, because a new path is keyed on them. A path
    // already in the record is kept unchanged.
    info.controlSocketPath = record.sshControlSocketPath
                                 ? *record.sshControlSocketPath
                                 : SSHConnectionManager::uniqueSocketPath(
                                       SSHConnectionManager::connectionKey(host, info.user, info.port));
    if (match) {
        info.identityFile = match->identityFile;
        info.jumpHost = match->jumpHost;
        info.bookmarkID = match->id;
    }
    std::string name;
    if (match)
        name = match->name;
    else if (record.name)
        name = *record.name;
    else
        name = info.user ? *info.user + "@" + host : host;
    return FreeTerminalTarget::ssh(std::move(info), std::move(name));
}

FreeTerminalTarget target(const Bookmark& bookmark) {
    SSHConnectionInfo info;
    info.bookmarkID = bookmark.id;
    info.host = bookmark.host;
    info.user = bookmark.user;
    info.port = bookmark.port;
    info.remoteDirectory = bookmark.remoteDirectory;
    info.controlSocketPath = SSHConnectionManager::uniqueSocketPath(
        SSHConnectionManager::connectionKey(bookmark.host, bookmark.user, bookmark.port));
    info.identityFile = bookmark.identityFile;
    info.jumpHost = bookmark.jumpHost;
    return FreeTerminalTarget::ssh(std::move(info), bookmark.name);
}

} // namespace orvane::FreeTerminal
