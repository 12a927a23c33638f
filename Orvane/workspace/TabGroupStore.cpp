/*
 * Keeps the list of tab groups in memory and mirrors it to a JSON file, and converts groups and
 * icons to and from their JSON and text forms. The constructor loads the main file or else the
 * backup; after that each edit finds its group, alters it and goes through changed, which saves
 * first and then notifies. Loading is strict, and when it fails on an existing file the store
 * turns read-only so that saving cannot destroy the data. A failed write leaves the list in memory
 * as it is and is tried again later.
 */
#include "workspace/TabGroupStore.h"

#include "AtomicFileWriter.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneLog.h"
#include "platform/OrvaneNotificationCenter.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace orvane {

namespace {

const OrvaneLog kLog("TabGroupStore");
constexpr const char* kEmojiEscape = "emoji:";

} // namespace

JSONValue encodeTabGroupIcon(const TabGroupIcon& icon) { return {{"kind", icon.kind}, {"value", icon.value}}; }

std::optional<TabGroupIcon> decodeTabGroupIcon(const JSONValue& j) {
    if (!j.is_object()) return std::nullopt;
    auto kind = j.find("kind");
    auto value = j.find("value");
    if (kind == j.end() || value == j.end() || !kind->is_string() || !value->is_string()) return std::nullopt;
    TabGroupIcon icon{kind->get<std::string>(), value->get<std::string>()};
    if (icon.kind != "emoji" && icon.kind != "symbol") return std::nullopt;
    return icon;
}

std::string tabGroupIconText(const TabGroupIcon& icon) {
    if (icon.kind == "symbol") return "sf:" + icon.value;
    // An emoji "sf:x" becomes "emoji:sf:x", and reading strips just one prefix, so the original
    // text returns. Without the escape it would come back as a symbol.
    if (icon.value.starts_with("sf:") || icon.value.starts_with(kEmojiEscape)) return kEmojiEscape + icon.value;
    return icon.value;
}

TabGroupIcon tabGroupIconFromText(const std::string& text) {
    if (text.starts_with("sf:")) return {"symbol", text.substr(3)};
    if (text.starts_with(kEmojiEscape)) return {"emoji", text.substr(std::string_view(kEmojiEscape).size())};
    return {"emoji", text};
}

std::string trimmedName(const std::string& s) {
    const char* ws = " \t\n\r\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    // A first non-space character exists here, so the search from the end finds one too. For "  a
    // b " the positions are 2 and 4, giving 3 characters, "a b".
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// An explicit choice wins. Without one, an emoji or a symbol other than the two named here counts
// as custom.
bool TabGroup::hasCustomIcon() const {
    if (iconChosen) return *iconChosen;
    if (icon.kind == "emoji") return true;
    return icon.value != "folder" && icon.value != "square.stack";
}

JSONValue encodeTabGroup(const TabGroup& g) {
    JSONValue j = {{"id", g.id.uuidString()},       {"name", g.name},   {"colorHex", g.colorHex},
                   {"icon", encodeTabGroupIcon(g.icon)}, {"isExpanded", g.isExpanded}, {"order", g.order}};
    // The key is left out when unset, so that "never recorded" stays distinct from false after a
    // reload.
    if (g.iconChosen) j["iconChosen"] = *g.iconChosen;
    return j;
}

// Every key but iconChosen is required with the right type, and unknown keys are ignored.
std::optional<TabGroup> decodeTabGroup(const JSONValue& j) {
    if (!j.is_object()) return std::nullopt;
    // The pointer returned refers into j, and is null when the key is missing or not a string.
    auto str = [&](const char* key) -> const JSONValue* {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? &*it : nullptr;
    };
    auto* id = str("id");
    auto* name = str("name");
    auto* color = str("colorHex");
    auto expanded = j.find("isExpanded");
    auto order = j.find("order");
    auto icon = j.find("icon");
    if (!id || !name || !color || expanded == j.end() || !expanded->is_boolean() || order == j.end() ||
        !order->is_number() || icon == j.end())
        return std::nullopt;
    auto uuid = UUID::parse(id->get<std::string>());
    auto decodedIcon = decodeTabGroupIcon(*icon);
    if (!uuid || !decodedIcon) return std::nullopt;
    TabGroup g{*uuid, name->get<std::string>(), color->get<std::string>(), *decodedIcon, expanded->get<bool>(),
               order->get<double>(), std::nullopt};
    if (auto chosen = j.find("iconChosen"); chosen != j.end()) {
        // The key may be absent, but a value of the wrong type rejects the whole group.
        if (!chosen->is_boolean()) return std::nullopt;
        g.iconChosen = chosen->get<bool>();
    }
    return g;
}

namespace {

// All or nothing: one bad entry rejects the file. A partial list would otherwise be written back
// by the next save and the skipped groups would be lost.
std::optional<std::vector<TabGroup>> readGroups(const fs::path& path) {
    auto text = readWholeFile(path, 64u * 1024 * 1024);
    if (!text) return std::nullopt;
    auto doc = parseJSON(*text);
    if (!doc || !doc->is_object()) return std::nullopt;
    auto list = doc->find("groups");
    if (list == doc->end() || !list->is_array()) return std::nullopt;
    std::vector<TabGroup> groups;
    for (const auto& item : *list) {
        auto g = decodeTabGroup(item);
        if (!g) return std::nullopt;
        groups.push_back(std::move(*g));
    }
    return groups;
}

} // namespace

TabGroupStore& TabGroupStore::shared() {
    static TabGroupStore store(OrvaneStorageIdentity::storageRoot());
    return store;
}

// Tries the main file, then the backup. If neither can be read, the store starts empty, and it
// stays writable only when there is no main file to lose.
TabGroupStore::TabGroupStore(fs::path folder) : folder_(std::move(folder)) {
    if (auto groups = readGroups(fileURL())) {
        groups_ = std::move(*groups);
        return;
    }
    if (auto groups = readGroups(backupURL())) {
        groups_ = std::move(*groups);
        return;
    }
    std::error_code ec;
    if (fs::exists(fileURL(), ec)) {
        // Never replace what the user saved with an empty list: keep it aside and write nothing.
        readOnly_ = true;
        // An earlier copy is kept, not replaced, so the first unreadable file set aside survives
        // later starts.
        if (!fs::exists(unreadableURL(), ec)) fs::copy_file(fileURL(), unreadableURL(), ec);
        OrvaneLog::console("[TabGroupStore] groups.json is unreadable: writes are disabled for this session");
    }
}

std::optional<TabGroup> TabGroupStore::group(const std::optional<UUID>& id) const {
    if (!id) return std::nullopt;
    for (const auto& g : groups_)
        if (g.id == *id) return g;
    return std::nullopt;
}

// The pointer holds only until groups_ gains or loses an element. Callers edit through it and then
// call changed.
TabGroup* TabGroupStore::mutableGroup(const UUID& id) {
    for (auto& g : groups_)
        if (g.id == id) return &g;
    return nullptr;
}

// Listeners are told even when the save fails or is refused, because the list in memory has
// changed all the same.
void TabGroupStore::changed() {
    save();
    OrvaneNotificationCenter::shared().post(didChange);
}

TabGroup TabGroupStore::create(const std::string& name, const std::string& colorHex, const TabGroupIcon& icon) {
    // A new group goes after the highest order: with orders 1 and 2.5 it gets 3.5, and the first
    // group gets 1.
    double top = 0;
    for (const auto& g : groups_) top = std::max(top, g.order);
    TabGroup g{UUID::random(), name, colorHex, icon, true, groups_.empty() ? 1 : top + 1, std::nullopt};
    groups_.push_back(g);
    changed();
    return g;
}

void TabGroupStore::rename(const UUID& id, const std::string& name) {
    auto t = trimmedName(name);
    // A blank name is ignored and the old one stays.
    if (t.empty()) return;
    if (auto* g = mutableGroup(id)) {
        g->name = t;
        changed();
    }
}

void TabGroupStore::setIcon(const UUID& id, const TabGroupIcon& icon, bool chosen) {
    if (auto* g = mutableGroup(id)) {
        g->icon = icon;
        // Recording the choice, even as false, makes hasCustomIcon stop judging by the icon
        // itself.
        g->iconChosen = chosen;
        changed();
    }
}

void TabGroupStore::setColor(const UUID& id, const std::string& hex) {
    if (auto* g = mutableGroup(id)) {
        g->colorHex = hex;
        changed();
    }
}

void TabGroupStore::setExpanded(const UUID& id, bool expanded) {
    if (auto* g = mutableGroup(id)) {
        g->isExpanded = expanded;
        changed();
    }
}

// Saves and notifies once however many groups go, and not at all when none does. An empty set
// removes every group.
void TabGroupStore::prune(const std::set<UUID>& inUse) {
    auto before = groups_.size();
    std::erase_if(groups_, [&](const TabGroup& g) { return !inUse.contains(g.id); });
    if (groups_.size() != before) changed();
}

void TabGroupStore::remove(const UUID& id) {
    auto before = groups_.size();
    std::erase_if(groups_, [&](const TabGroup& g) { return g.id == id; });
    if (groups_.size() != before) changed();
}

bool TabGroupStore::save() {
    // A read-only store returns before touching the disk or lastWriteError_, and schedules no
    // retry.
    if (readOnly_) return false;
    JSONValue list = JSONValue::array();
    for (const auto& g : groups_) list.push_back(encodeTabGroup(g));
    std::string text = JSONValue{{"groups", list}}.dump(2) + "\n";
    std::error_code ec;
    fs::create_directories(folder_, ec);
    // The backup takes the previous contents, and only while they still parse, so a damaged main
    // file cannot overwrite a good backup. Errors from this copy and from creating the folder do
    // not stop the write below.
    if (readGroups(fileURL())) fs::copy_file(fileURL(), backupURL(), fs::copy_options::overwrite_existing, ec);
    auto written = AtomicFileWriter::write(fileURL(), text, {.mode = 0600});
    if (written) {
        lastWriteError_.reset();
        return true;
    }
    lastWriteError_ = "Could not save the tab groups to " + fileURL().string() + ": " + describe(written.error());
    kLog.error("{}", *lastWriteError_);
    OrvaneNotificationCenter::shared().post("orvane.store.writeFailed", {}, {{"message", *lastWriteError_}});
    // The flag allows one pending retry at a time, and it is cleared before save runs so that
    // another failure can schedule the next. The retry writes the list as it is by then, including
    // later edits. The store must outlive the timer, which holds a plain this.
    if (!retryScheduled_ && MainQueue::isCurrent()) {
        retryScheduled_ = true;
        MainQueue::after(2.0, [this] {
            retryScheduled_ = false;
            save();
        });
    }
    return false;
}

} // namespace orvane
