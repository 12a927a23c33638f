#pragma once

#include "OrvaneUUID.h"
#include "ssh/SSHBookmark.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The recent lists the welcome tab shows: process-wide lists with a save that publishes to
// observers. A list with a persist hook writes each save to its store (the web tabs' file).
template <typename T> class RecentList {
public:
    const std::vector<T>& items() const { return items_; }
    void save(std::vector<T> items) {
        if (persist) persist(items);
        publish(std::move(items));
    }
    std::function<void(const std::vector<T>&)> persist;
    // Shows a list that is already stored.
    void publish(std::vector<T> items) {
        items_ = std::move(items);
        auto observers = observers_; // an observer may stop observing while it runs
        for (auto& [token, fn] : observers)
            fn();
    }
    // The token stops the observation; views that go away before the list must use it.
    std::size_t observe(std::function<void()> fn) {
        observers_.emplace_back(++lastToken_, std::move(fn));
        return lastToken_;
    }
    void unobserve(std::size_t token) {
        std::erase_if(observers_, [token](const auto& o) { return o.first == token; });
    }

private:
    std::vector<T> items_;
    std::vector<std::pair<std::size_t, std::function<void()>>> observers_;
    std::size_t lastToken_ = 0;
};

struct WebTabInfo {
    UUID id;
    std::string name;
    std::optional<std::string> lastURL;
    std::time_t lastOpenedAt = 0;
    std::optional<std::string> colorHex;
    std::optional<UUID> profileID;
    std::optional<std::vector<std::uint8_t>> faviconData;
};

struct RecentStores {
    static RecentList<std::string>& projects();
    static RecentList<std::string>& canvases();
    static RecentList<WebTabInfo>& webTabs();
    static RecentList<SSHHostEntry>& sshHosts();
    // Puts the record first in place of any entry with its identity and keeps ten; private
    // tabs are never recorded.
    static void addWebTab(WebTabInfo record);
    // Refreshes a listed record where it stands; an unlisted one goes first.
    static void updateWebTab(WebTabInfo record);
};

} // namespace orvane
