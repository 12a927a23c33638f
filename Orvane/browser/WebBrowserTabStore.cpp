/*
 * Stores the recent web tabs as one JSON array and keeps no list in memory: add, update and remove
 * each read the file through storedTabs, change that copy and write it back whole through save.
 * encode and decode mirror each other, so a new field needs both. storedTabs also decides whether
 * writing is allowed: a failed read sets readOnly_, and save refuses from then on. For that reason
 * a change must read before it saves.
 */
#include "browser/WebBrowserTabStore.h"

#include "AtomicFileWriter.h"
#include "Base64.h"
#include "browser/WebBrowserProfile.h"
#include "foundation/OrvaneConfigFile.h"
#include "platform/OrvaneLog.h"
#include "foundation/OrvaneStorageIdentity.h"

#include <algorithm>

namespace orvane {

namespace {
// Dates are kept as seconds since 2001-01-01 00:00:00 UTC.
constexpr double kReferenceEpoch = 978307200.0;

// A record without a profile compares unequal here, so it counts as not private and is kept.
bool isPrivate(const WebTabInfo& r) { return r.profileID == WebBrowserProfile::privateProfileID(); }
} // namespace

// The object is never deleted, so it can still be used while other statics are destroyed at exit.
WebBrowserTabStore& WebBrowserTabStore::shared() {
    static WebBrowserTabStore* s =
        new WebBrowserTabStore(OrvaneStorageIdentity::storageRoot() / "recent-tabs.json", &OrvaneConfigFile::shared());
    return *s;
}

WebBrowserTabStore::WebBrowserTabStore(std::filesystem::path fileURL, OrvaneConfigFile* config)
    : fileURL_(std::move(fileURL)), config_(config) {}

// Absent optional fields get no key at all. A time of 1700000000 is written as 721692800.
JSONValue WebBrowserTabStore::encode(const WebTabInfo& r) {
    JSONValue j = {{"id", r.id.uuidString()},
                   {"name", r.name},
                   {"lastOpenedAt", static_cast<double>(r.lastOpenedAt) - kReferenceEpoch}};
    if (r.lastURL) j["lastURL"] = *r.lastURL;
    if (r.colorHex) j["colorHex"] = *r.colorHex;
    if (r.profileID) j["profileID"] = r.profileID->uuidString();
    // The icon is raw bytes, which JSON text cannot hold directly.
    if (r.faviconData) j["faviconData"] = Base64::encode(*r.faviconData);
    return j;
}

std::optional<WebTabInfo> WebBrowserTabStore::decode(const JSONValue& j) {
    if (!j.is_object()) return std::nullopt;
    auto id = j.find("id"), name = j.find("name"), at = j.find("lastOpenedAt");
    if (id == j.end() || name == j.end() || at == j.end()) return std::nullopt;
    if (!id->is_string() || !name->is_string() || !at->is_number()) return std::nullopt;
    WebTabInfo r;
    auto parsed = UUID::parse(id->get<std::string>());
    if (!parsed) return std::nullopt;
    r.id = *parsed;
    r.name = name->get<std::string>();
    // The cast drops a fraction: 721692800.75 is read as 1700000000.
    r.lastOpenedAt = static_cast<std::time_t>(at->get<double>() + kReferenceEpoch);
    // Returns false just for a value of the wrong type; a missing key or a null is fine and leaves
    // the field empty.
    auto text = [&](const char* key, std::optional<std::string>& out) {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    std::optional<std::string> profile, favicon;
    if (!text("lastURL", r.lastURL) || !text("colorHex", r.colorHex) || !text("profileID", profile) ||
        !text("faviconData", favicon))
        return std::nullopt;
    // A profile that does not parse fails the record, because an empty profileID would pass it off
    // as a tab without one.
    if (profile) {
        r.profileID = UUID::parse(*profile);
        if (!r.profileID) return std::nullopt;
    }
    if (favicon) {
        r.faviconData = Base64::decode(*favicon);
        if (!r.faviconData) return std::nullopt;
    }
    return r;
}

std::optional<std::vector<WebTabInfo>> WebBrowserTabStore::decodeList(const JSONValue& j) {
    if (!j.is_array()) return std::nullopt;
    std::vector<WebTabInfo> out;
    for (const auto& e : j) {
        auto r = decode(e);
        if (!r) return std::nullopt;
        out.push_back(std::move(*r));
    }
    return out;
}

std::vector<WebTabInfo> WebBrowserTabStore::storedTabs() {
    if (config_) {
        // Once the key is removed this branch is skipped, so the move happens once. An older list
        // that cannot be decoded stays in the configuration, and the file is read instead.
        if (auto old = config_->array(legacyKey)) {
            if (auto list = decodeList(*old)) {
                config_->removeObject(legacyKey);
                save(*list);
                return *list;
            }
        }
    }
    std::error_code ec;
    // A missing file is a normal empty list and must return before the read-only step below, or
    // the first tab could never be saved.
    if (!std::filesystem::exists(fileURL_, ec)) return {};
    auto text = readWholeFile(fileURL_);
    if (text) {
        // Parsing without exceptions gives a value that is not an array when the text is
        // malformed, so bad syntax and a bad record both end in the step below.
        auto j = JSONValue::parse(*text, nullptr, false);
        if (auto list = decodeList(j)) return *list;
    }
    // The flag makes the copy and the log message happen once, though each later call reads the
    // broken file again.
    if (!readOnly_) {
        readOnly_ = true;
        keepUnreadableCopy(fileURL_);
        OrvaneLog::console("[WebBrowserTabStore] recent-tabs.json is unreadable: it is kept aside and not written "
                           "this session");
    }
    return {};
}

bool WebBrowserTabStore::save(const std::vector<WebTabInfo>& list) {
    if (readOnly_) return false;
    auto j = JSONValue::array();
    for (const auto& r : list) j.push_back(encode(r));
    std::error_code ec;
    std::filesystem::create_directories(fileURL_.parent_path(), ec);
    auto written = AtomicFileWriter::write(fileURL_, j.dump());
    if (!written) OrvaneLog::console("[WebBrowserTabStore] could not write recent-tabs.json: " + describe(written.error()));
    return written.has_value();
}

std::vector<WebTabInfo> WebBrowserTabStore::add(const WebTabInfo& record) {
    auto list = storedTabs();
    if (isPrivate(record)) return list;
    // Removing the old entry before the insert keeps ids unique and the count right: re-adding one
    // of ten tabs gives 9, then 10, and nothing is cut, while a new tab gives 11 and the last one
    // goes.
    std::erase_if(list, [&](const WebTabInfo& t) { return t.id == record.id; });
    list.insert(list.begin(), record);
    if (list.size() > maxItems) list.resize(maxItems);
    // The result is not checked, so the caller gets the changed list even when nothing was
    // written.
    save(list);
    return list;
}

std::vector<WebTabInfo> WebBrowserTabStore::update(const WebTabInfo& record) {
    auto list = storedTabs();
    if (isPrivate(record)) return list;
    auto it = std::ranges::find_if(list, [&](const WebTabInfo& t) { return t.id == record.id; });
    // An unlisted record goes to the front, under add's limit.
    if (it == list.end()) return add(record);
    *it = record;
    save(list);
    return list;
}

std::vector<WebTabInfo> WebBrowserTabStore::remove(const UUID& id) {
    auto list = storedTabs();
    std::erase_if(list, [&](const WebTabInfo& t) { return t.id == id; });
    save(list);
    return list;
}

} // namespace orvane
