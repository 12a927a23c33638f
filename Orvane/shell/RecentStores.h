#pragma once

#include "OrvaneUUID.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane {

// The recent lists the welcome tab shows, at their least: process-wide lists with a save that
// publishes to observers. Their stores (projects, browser, SSH) will keep them on disk.
template <typename T> class RecentList {
public:
    const std::vector<T>& items() const { return items_; }
    void save(std::vector<T> items) {
        items_ = std::move(items);
        for (auto& fn : observers_)
            fn();
    }
    void observe(std::function<void()> fn) { observers_.push_back(std::move(fn)); }

private:
    std::vector<T> items_;
    std::vector<std::function<void()>> observers_;
};

struct WebTabInfo {
    UUID id;
    std::string name;
    std::optional<std::string> lastURL;
    std::time_t lastOpenedAt = 0;
};

struct SSHBookmark {
    UUID id;
    std::string name, host;
    std::optional<std::string> user;
    std::optional<int> port;
};

struct SSHConfigHost {
    std::string name;
    std::optional<std::string> hostName, user, port;
};

using SSHHostEntry = std::variant<SSHBookmark, SSHConfigHost>;

struct RecentStores {
    static RecentList<std::string>& projects();
    static RecentList<std::string>& canvases();
    static RecentList<WebTabInfo>& webTabs();
    static RecentList<SSHHostEntry>& sshHosts();
};

} // namespace orvane
