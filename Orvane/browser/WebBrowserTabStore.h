#pragma once

// The recent web tabs, newest first, at most ten, in "recent-tabs.json" under the storage root.
// Every change starts from the list on disk, so another process's changes survive. A file that
// cannot be read is copied aside and not written over for the rest of the session. Main thread.
#include "JSONValue.h"
#include "shell/RecentStores.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace orvane {

class OrvaneConfigFile;

class WebBrowserTabStore {
public:
    static constexpr std::size_t maxItems = 10;
    // The key under which older versions kept the list in the configuration file.
    static constexpr const char* legacyKey = "orvane.recent.webtabs";

    static WebBrowserTabStore& shared();
    // config may be null (no older list to move over).
    WebBrowserTabStore(std::filesystem::path fileURL, OrvaneConfigFile* config);

    const std::filesystem::path& fileURL() const { return fileURL_; }
    bool isReadOnlyAfterFailedLoad() const { return readOnly_; }

    // The list on disk (moving an older configuration list over first); empty when missing or
    // unreadable.
    std::vector<WebTabInfo> storedTabs();
    // Writes the list (unless the file was unreadable); false when nothing was written.
    bool save(const std::vector<WebTabInfo>& list);
    // Private-profile records are never kept. add puts the record first; update keeps a listed
    // record's place; remove drops every entry with the record's id. Each returns the new list.
    std::vector<WebTabInfo> add(const WebTabInfo& record);
    std::vector<WebTabInfo> update(const WebTabInfo& record);
    std::vector<WebTabInfo> remove(const UUID& id);

    static JSONValue encode(const WebTabInfo& info);
    static std::optional<WebTabInfo> decode(const JSONValue& j);
    // A list with any record that cannot be read is none.
    static std::optional<std::vector<WebTabInfo>> decodeList(const JSONValue& j);

private:
    std::filesystem::path fileURL_;
    OrvaneConfigFile* config_;
    bool readOnly_ = false;
};

} // namespace orvane
