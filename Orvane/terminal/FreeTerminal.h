#pragma once

#include "OrvaneUUID.h"
#include "workspace/ProjectTab.h"
#include "workspace/SavedTabState.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::FreeTerminal {

// What a free terminal needs of a saved SSH host. The bookmark store fills the list below.
struct Bookmark {
    UUID id;
    std::string name;
    std::string host;
    std::optional<std::string> user;
    std::optional<int> port;
    std::optional<std::string> remoteDirectory;
    std::optional<std::string> identityFile;
    std::optional<std::string> jumpHost;
};

// The saved SSH hosts; none until the bookmark store installs itself.
extern std::function<std::vector<Bookmark>()> savedBookmarks;

// The bookmark with that id, else the one on the same connection (host, user, port);
// never a match by host name alone.
std::optional<Bookmark> resolveForRestore(const std::optional<UUID>& bookmarkID, const std::string& host,
                                          const std::optional<std::string>& user, std::optional<int> port);

// The same target, except that a folder that is gone becomes the home folder.
FreeTerminalTarget existing(const FreeTerminalTarget& target);
// The target a saved free terminal reopens on; none for an SSH record without a host.
std::optional<FreeTerminalTarget> target(const SavedScratchState& restoring);
// An SSH target on a bookmark, with a fresh control socket.
FreeTerminalTarget target(const Bookmark& bookmark);

} // namespace orvane::FreeTerminal
