#pragma once

#include "ssh/SSHBookmarkStore.h"
#include "ssh/SSHConnectionInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// What the connect panel hands to its opener.
struct SSHConnectTarget {
    std::string host;
    std::optional<std::string> user;
    std::optional<std::int64_t> port;
    bool saveAsBookmark = false;
    bool operator==(const SSHConnectTarget&) const = default;
};

// The connection a confirmed target opens: the settings of the bookmark it means (the same
// user, host and port, else the only bookmark of that host), the shared master's socket.
SSHConnectionInfo connectionInfoFor(const SSHConnectTarget& target, const std::vector<SSHBookmark>& bookmarks);

// The connect panel's state apart from its widgets: the typed text, the selected row and the
// list it selects from.
class SSHConnectModel {
public:
    static constexpr std::size_t kRecentLimit = 8;

    struct Parsed {
        std::string host;
        std::optional<std::string> user;
        std::optional<std::int64_t> port;
        bool operator==(const Parsed&) const = default;
    };
    // "[user@]host[:port]": the user before the first "@", the port after the last ":" when
    // it is a whole number; otherwise the colon stays part of the host.
    static Parsed parseConnectionString(const std::string& text);
    static std::string trimBlanks(const std::string& text);

    explicit SSHConnectModel(std::vector<SSHBookmarkStore::HostEntry> allHosts = {});

    void setHosts(std::vector<SSHBookmarkStore::HostEntry> allHosts);
    void setText(std::string text);
    const std::string& text() const { return text_; }
    bool saveAsBookmark = false;

    // The first eight hosts with no text; every match of the lower-cased text otherwise.
    const std::vector<SSHBookmarkStore::HostEntry>& filteredHosts() const { return filtered_; }
    int selectedIndex() const { return selected_; }
    void select(int index) { selected_ = index; }
    bool hasSelection() const;
    bool showsSaveToggle() const;
    bool canConnect() const;

    // Arrow keys; false when the key is not used.
    bool moveDown();
    bool moveUp();

    // The target Return or the Open button confirms, or nothing when it cannot be handed on
    // (blank text, an empty host, a host or user ssh would read as an option). Choosing a row
    // puts its host in the text.
    std::optional<SSHConnectTarget> submit();

private:
    std::vector<SSHBookmarkStore::HostEntry> all_;
    std::vector<SSHBookmarkStore::HostEntry> filtered_;
    std::string text_;
    int selected_ = -1;
    void refilter();
};

} // namespace orvane
