#pragma once

#include "ssh/SSHBookmark.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The one saved bookmark a partly known SSH target means, and by which rule it was found.
struct SSHBookmarkMatch {
    enum class Resolution { byID, byConnectionKey, byHostUnique };
    SSHBookmark bookmark;
    Resolution resolution;
    static std::string toRaw(Resolution r);
    static std::optional<Resolution> fromRaw(const std::string& raw);
};

// Reads the given bookmarks (the store's, on the main thread); each resolve writes one line.
namespace SSHBookmarkMatcher {
std::optional<SSHBookmarkMatch> byID(const std::vector<SSHBookmark>& bookmarks, const std::optional<UUID>& id);
std::optional<SSHBookmarkMatch> byConnectionKey(const std::vector<SSHBookmark>& bookmarks, const std::string& host,
                                                const std::optional<std::string>& user, std::optional<int> port);
// The host alone, or "user@host", without regard to case.
std::optional<SSHBookmarkMatch> byHostIfUnique(const std::vector<SSHBookmark>& bookmarks, const std::string& host);
// For opening and connecting: id, then connection key, then a host only one bookmark has.
std::optional<SSHBookmarkMatch> resolve(const std::vector<SSHBookmark>& bookmarks, const std::optional<UUID>& id,
                                        const std::string& host, const std::optional<std::string>& user,
                                        std::optional<int> port);
// For restoring: id, then connection key; never the host alone.
std::optional<SSHBookmarkMatch> resolveForRestore(const std::vector<SSHBookmark>& bookmarks,
                                                  const std::optional<UUID>& id, const std::string& host,
                                                  const std::optional<std::string>& user, std::optional<int> port);
} // namespace SSHBookmarkMatcher
} // namespace orvane
