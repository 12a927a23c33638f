#pragma once

#include "ssh/SSHBookmark.h"

#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace orvane {

class OrvaneConfigFile;

// The saved SSH hosts, kept under "orvane.ssh.bookmarks" in the configuration file.
// Main-thread state. A stored record that does not read is left out of the list, kept as it
// was for the next save, and the configuration file is copied aside once.
class SSHBookmarkStore {
public:
    using HostEntry = SSHHostEntry;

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

    // The aliases of ~/.ssh/config, read at start and by refreshSSHConfig().
    const std::vector<SSHConfigParser::SSHHost>& sshConfigHosts() const { return sshConfigHosts_; }
    void refreshSSHConfig();
    void setSSHConfigPath(std::filesystem::path path) { sshConfigPath_ = std::move(path); }
    // Appends a bookmark made from the host and saves.
    SSHBookmark promoteToBookmark(const SSHConfigParser::SSHHost& host);
    // True when a bookmark's host names the alias, in any letter case.
    bool covers(const SSHConfigParser::SSHHost& host) const;
    // Every bookmark, then the configuration hosts no bookmark covers.
    std::vector<HostEntry> allHosts() const;

    // Told after every change of the list.
    void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }
    // Views that show the lists; the token removes the observer again.
    int addObserver(std::function<void()> observer);
    void removeObserver(int token);

private:
    OrvaneConfigFile& config_;
    std::vector<SSHBookmark> bookmarks_;
    std::vector<JSONValue> unreadable_;
    std::vector<SSHConfigParser::SSHHost> sshConfigHosts_;
    std::filesystem::path sshConfigPath_ = SSHConfigParser::defaultPath();
    bool copiedAside_ = false;
    std::function<void()> observer_;
    std::vector<std::pair<int, std::function<void()>>> observers_;
    int nextToken_ = 1;
    void notify();
};

} // namespace orvane
