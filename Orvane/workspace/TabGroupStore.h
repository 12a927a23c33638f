#pragma once

// Tab groups: named, coloured sets of tabs in the sidebar, shared by every window and kept in
// "groups.json". Main thread only; every change writes the whole file at once.
#include "JSONValue.h"
#include "OrvaneUUID.h"
#include "projects/OrvaneProject.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

// The JSON form {"kind", "value"}; none when a key is missing or the kind is unknown.
JSONValue encodeTabGroupIcon(const TabGroupIcon& icon);
std::optional<TabGroupIcon> decodeTabGroupIcon(const JSONValue& j);
// The socket's text form: "sf:" and a symbol name, or the emoji itself. An emoji whose text
// would read as a symbol (or as this escape) is written behind "emoji:" so it comes back as text.
std::string tabGroupIconText(const TabGroupIcon& icon);
TabGroupIcon tabGroupIconFromText(const std::string& text);

// A group or space name without white space or line breaks at either end.
std::string trimmedName(const std::string& s);

struct TabGroup {
    UUID id;
    std::string name;
    std::string colorHex;
    TabGroupIcon icon;
    bool isExpanded = true;
    double order = 0;
    std::optional<bool> iconChosen;

    bool hasCustomIcon() const;
    bool operator==(const TabGroup&) const = default;
};

JSONValue encodeTabGroup(const TabGroup& group);
std::optional<TabGroup> decodeTabGroup(const JSONValue& j);

class TabGroupStore {
public:
    static TabGroupStore& shared();
    explicit TabGroupStore(std::filesystem::path folder);

    const std::vector<TabGroup>& groups() const { return groups_; }
    std::optional<TabGroup> group(const std::optional<UUID>& id) const;

    TabGroup create(const std::string& name, const std::string& colorHex, const TabGroupIcon& icon);
    void rename(const UUID& id, const std::string& name);
    void setIcon(const UUID& id, const TabGroupIcon& icon, bool chosen);
    void setColor(const UUID& id, const std::string& hex);
    void setExpanded(const UUID& id, bool expanded);
    // Drops the groups whose ids are not in use. A group counts as used while any window, frozen
    // tab or parked session still names it: callers pass every id they know of.
    void prune(const std::set<UUID>& inUse);
    void remove(const UUID& id);

    // Writes the whole list now; false (and lastWriteError set) when it could not. A failed
    // write is tried again a moment later and at quit.
    bool save();
    const std::optional<std::string>& lastWriteError() const { return lastWriteError_; }
    bool isReadOnlyAfterFailedLoad() const { return readOnly_; }
    // Posted after every change of the list.
    static constexpr const char* didChange = "orvane.tabGroups.didChange";

    std::filesystem::path fileURL() const { return folder_ / "groups.json"; }
    std::filesystem::path backupURL() const { return folder_ / "groups.json.bak"; }
    std::filesystem::path unreadableURL() const { return folder_ / "groups.unreadable.json"; }

private:
    TabGroup* mutableGroup(const UUID& id);
    void changed();

    std::filesystem::path folder_;
    std::vector<TabGroup> groups_;
    std::optional<std::string> lastWriteError_;
    bool retryScheduled_ = false;
    bool readOnly_ = false;
};

} // namespace orvane
