#pragma once

#include "ssh/SSHBookmark.h"

#include <functional>
#include <vector>

namespace orvane {

class OrvaneConfigFile;

// The saved SSH hosts, kept under "orvane.ssh.bookmarks" in the configuration file.
// Main-thread state. A stored record that does not read is left out of the list, kept as it
// was for the next save, and the configuration file is copied aside once.
class SSHBookmarkStore {
public:
    static constexpr const char* kConfigKey = "orvane.ssh.bookmarks";

    static SSHBookmarkStore& shared();
    explicit SSHBookmarkStore(OrvaneConfigFile& config);

    const std::vector<SSHBookmark>& bookmarks() const { return bookmarks_; }
    // The records that could not be read, as stored.
    const std::vector<JSONValue>& unreadable() const { return unreadable_; }

    // Appends or, for a known id, replaces; then saves.
    void put(const SSHBookmark& bookmark);
    // Removes, forgets its secrets and saves; false when no bookmark has the id.
    bool remove(const UUID& id);
    const SSHBookmark* find(const UUID& id) const;
    void save();
    void reload();

    // Told after every change of the list.
    void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

private:
    OrvaneConfigFile& config_;
    std::vector<SSHBookmark> bookmarks_;
    std::vector<JSONValue> unreadable_;
    bool copiedAside_ = false;
    std::function<void()> observer_;
};

} // namespace orvane
