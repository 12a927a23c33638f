#pragma once

// The pages web panes visited: at most 500 entries in "history.json" under the storage root,
// shared by every pane and profile but the private one. Main thread only.
#include "OrvaneUUID.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct WebHistoryEntry {
    UUID id;
    std::string title;
    std::string url;
    std::chrono::system_clock::time_point lastVisitedAt;
    std::int64_t visitCount = 1;
    bool operator==(const WebHistoryEntry&) const = default;
};

class WebBrowserHistoryStore {
public:
    static constexpr std::size_t maxEntries = 500;
    static WebBrowserHistoryStore& shared();
    explicit WebBrowserHistoryStore(std::filesystem::path fileURL);

    // Storage order: a new address goes to the front, a revisited one keeps its place.
    const std::vector<WebHistoryEntry>& entries() const { return entries_; }
    void recordVisit(const std::string& url, const std::string& title);
    // Entries whose address or title contains the text (lower-cased, not trimmed), best first:
    // often and lately visited pages rank high.
    std::vector<WebHistoryEntry> suggestions(const std::string& text, int limit,
                                             std::chrono::system_clock::time_point now =
                                                 std::chrono::system_clock::now()) const;
    void clear() { save({}); }

private:
    void save(std::vector<WebHistoryEntry> entries);
    std::filesystem::path fileURL_;
    std::vector<WebHistoryEntry> entries_;
};

} // namespace orvane
