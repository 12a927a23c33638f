/*
 * Holds the list of spaces in memory and writes it as JSON shortly after a change. Loading tries
 * the main file, then the backup; when neither reads but the main file exists, the store turns
 * read-only, so edits still show but are not written. Each edit changes the list and then calls
 * save, which posts the change at once and queues one write in place of any that is waiting. The
 * write first copies a main file that still reads to the backup, then replaces it, and queues
 * another try if that fails.
 */
#include "workspace/SpaceStore.h"

#include "AtomicFileWriter.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "platform/OrvaneLog.h"
#include "platform/OrvaneNotificationCenter.h"
#include "projects/OrvaneProjectStore.h"
#include "workspace/TabGroupStore.h"

#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;

namespace orvane {

namespace {

const OrvaneLog kLog("SpaceStore");

// All or nothing: one space that does not decode rejects the whole file. A shortened list would
// otherwise be taken as complete, and the next save would drop the missing spaces from disk.
std::optional<std::vector<OrvaneSpace>> readSpaces(const fs::path& path) {
    auto text = readWholeFile(path, 64u * 1024 * 1024);
    if (!text) return std::nullopt;
    auto doc = parseJSON(*text);
    if (!doc || !doc->is_object()) return std::nullopt;
    auto version = doc->find("schemaVersion");
    auto list = doc->find("spaces");
    if (version == doc->end() || !version->is_number_integer() || list == doc->end() || !list->is_array())
        return std::nullopt;
    std::vector<OrvaneSpace> spaces;
    for (const auto& item : *list) {
        auto s = decodeSpace(item);
        if (!s) return std::nullopt;
        spaces.push_back(std::move(*s));
    }
    return spaces;
}

} // namespace

JSONValue encodeSpace(const OrvaneSpace& s) {
    JSONValue j = {{"id", s.id.uuidString()},   {"name", s.name},   {"icon", encodeTabGroupIcon(s.icon)},
                   {"colorHex", s.colorHex},    {"order", s.order}, {"createdAt", formatISODate(s.createdAt)}};
    if (s.browserProfileID) j["browserProfileID"] = s.browserProfileID->uuidString();
    return j;
}

std::optional<OrvaneSpace> decodeSpace(const JSONValue& j) {
    if (!j.is_object()) return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto id = text("id");
    auto name = text("name");
    auto color = text("colorHex");
    auto created = text("createdAt");
    auto order = j.find("order");
    auto icon = j.find("icon");
    if (!id || !name || !color || !created || order == j.end() || !order->is_number() || icon == j.end())
        return std::nullopt;
    OrvaneSpace s;
    auto uuid = UUID::parse(*id);
    auto decodedIcon = decodeTabGroupIcon(*icon);
    auto date = parseISODate(*created);
    if (!uuid || !decodedIcon || !date) return std::nullopt;
    s.id = *uuid;
    s.name = *name;
    s.icon = *decodedIcon;
    s.colorHex = *color;
    s.order = order->get<double>();
    s.createdAt = *date;
    // A missing key means no profile, which is how encodeSpace leaves it out, but a key that is
    // present and does not parse rejects the space.
    if (auto p = j.find("browserProfileID"); p != j.end()) {
        auto profile = p->is_string() ? UUID::parse(p->get<std::string>()) : std::nullopt;
        if (!profile) return std::nullopt;
        s.browserProfileID = profile;
    }
    return s;
}

OrvaneSpaceStore& OrvaneSpaceStore::shared() {
    static OrvaneSpaceStore store(OrvaneStorageIdentity::storageRoot());
    return store;
}

// Loading has to come first, because "Default" is made only if the list is still empty. A file
// that reads but lists no spaces gets one too; a read-only store stays empty until defaultSpace or
// create is called.
OrvaneSpaceStore::OrvaneSpaceStore(fs::path folder) : folder_(std::move(folder)) {
    load();
    if (spaces_.empty() && !readOnly_) create("Default", {"symbol", "square.stack"}, "label");
}

OrvaneSpaceStore::~OrvaneSpaceStore() {
    *alive_ = false;
    // The waiting write is dropped, not carried out, so a caller that needs the last change on
    // disk calls writeNow before this.
    pendingSave_.cancel();
}

void OrvaneSpaceStore::load() {
    if (auto spaces = readSpaces(fileURL())) {
        spaces_ = std::move(*spaces);
        return;
    }
    if (auto spaces = readSpaces(backupURL())) {
        spaces_ = std::move(*spaces);
        return;
    }
    std::error_code ec;
    // No main file means a first start, and the store stays writable.
    if (fs::exists(fileURL(), ec)) enterReadOnly();
}

void OrvaneSpaceStore::enterReadOnly() {
    readOnly_ = true;
    std::error_code ec;
    // A copy kept from an earlier failure is left as it is.
    if (!fs::exists(unreadableURL(), ec)) fs::copy_file(fileURL(), unreadableURL(), ec);
    loadFailureMessage_ =
        "Orvane could not read its list of spaces, so it will not write over it. A copy has been kept as "
        "spaces.unreadable.json. Your tabs and projects are untouched; they are all showing in one space for now.";
    OrvaneLog::console("[OrvaneSpaceStore] spaces.json is unreadable: writes are disabled for this session");
}

std::vector<OrvaneSpace> OrvaneSpaceStore::ordered() const {
    auto list = spaces_;
    // Spaces of equal order keep their storage order, so the display doesn't shuffle between
    // calls.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    return list;
}

std::optional<OrvaneSpace> OrvaneSpaceStore::space(const std::optional<UUID>& id) const {
    if (!id) return std::nullopt;
    for (const auto& s : spaces_)
        if (s.id == *id) return s;
    return std::nullopt;
}

// The pointer leads into spaces_, so it is good only until a space is added or removed.
OrvaneSpace* OrvaneSpaceStore::mutableSpace(const UUID& id) {
    for (auto& s : spaces_)
        if (s.id == id) return &s;
    return nullptr;
}

OrvaneSpace OrvaneSpaceStore::defaultSpace() {
    // Reached when the load failed; the new space then lives in memory only, since writing is off.
    if (spaces_.empty()) return create("Default", {"symbol", "square.stack"}, "label");
    return ordered().front();
}

// A known project decides alone: if its space is gone the default space is used, not the fallback.
// The project is looked up in the shared project store, whatever folder this store has. The call
// can create a space through defaultSpace.
UUID OrvaneSpaceStore::spaceID(const std::optional<UUID>& projectID, const std::optional<UUID>& fallback) {
    if (projectID)
        if (auto* project = OrvaneProjectStore::shared().project(projectID)) {
            if (auto s = space(project->spaceID)) return s->id;
            return defaultSpace().id;
        }
    if (auto s = space(fallback)) return s->id;
    return defaultSpace().id;
}

OrvaneSpace OrvaneSpaceStore::create(const std::string& name, const TabGroupIcon& icon, const std::string& colorHex) {
    // Starting from 0 means a new space gets at least order 1, even where moves to the front have
    // left only orders of 0 or less.
    double top = 0;
    for (const auto& s : spaces_) top = std::max(top, s.order);
    OrvaneSpace s;
    s.id = UUID::random();
    s.name = name;
    s.icon = icon;
    s.colorHex = colorHex;
    s.order = spaces_.empty() ? 1 : top + 1;
    s.createdAt = nowSeconds();
    spaces_.push_back(s);
    save();
    return s;
}

bool OrvaneSpaceStore::remove(const UUID& id) {
    if (spaces_.size() < 2) return false;
    auto it = std::find_if(spaces_.begin(), spaces_.end(), [&](const auto& s) { return s.id == id; });
    if (it == spaces_.end()) return false;
    spaces_.erase(it);
    save();
    return true;
}

void OrvaneSpaceStore::restore(const OrvaneSpace& space, std::size_t storageIndex) {
    // Restoring twice must not list a space twice.
    if (contains(space.id)) return;
    // The index is capped, as the list may have shrunk since the removal. The display place comes
    // back through the space's own order.
    spaces_.insert(spaces_.begin() + static_cast<std::ptrdiff_t>(std::min(storageIndex, spaces_.size())), space);
    save();
}

void OrvaneSpaceStore::rename(const UUID& id, const std::string& name) {
    auto t = trimmedName(name);
    if (t.empty()) return;
    if (auto* s = mutableSpace(id)) {
        s->name = t;
        save();
    }
}

void OrvaneSpaceStore::setColor(const UUID& id, const std::string& hex) {
    if (auto* s = mutableSpace(id)) {
        s->colorHex = hex;
        save();
    }
}

void OrvaneSpaceStore::setIcon(const UUID& id, const TabGroupIcon& icon) {
    if (auto* s = mutableSpace(id)) {
        s->icon = icon;
        save();
    }
}

void OrvaneSpaceStore::setBrowserProfile(const UUID& id, const std::optional<UUID>& profileID) {
    if (auto* s = mutableSpace(id)) {
        s->browserProfileID = profileID;
        save();
    }
}

void OrvaneSpaceStore::move(const UUID& id, const std::optional<UUID>& before) {
    auto* moving = mutableSpace(id);
    if (!moving) return;
    // The moving space is left out, so that the neighbour found below is a different space and the
    // midpoint falls between the right two.
    std::vector<OrvaneSpace> others;
    for (auto& s : ordered())
        if (s.id != id) others.push_back(s);
    std::optional<double> order;
    if (before)
        for (std::size_t k = 0; k < others.size(); ++k)
            if (others[k].id == *before) {
                double t = others[k].order;
                // Before the first space there is no neighbour, so one is assumed 2 lower and the
                // result is 1 less than the target. With orders 1, 2, 3, moving the third before
                // the second gives 1.5, and before the first gives 0.
                double p = k > 0 ? others[k - 1].order : t - 2;
                order = (t + p) / 2;
                break;
            }
    // Also reached when the target is unknown or is the moving space itself; both go to the end.
    if (!order) {
        if (others.empty())
            order = moving->order + 1;
        else {
            double top = others.front().order;
            for (const auto& s : others) top = std::max(top, s.order);
            order = top + 1;
        }
    }
    moving->order = *order;
    rebalanceIfNeeded();
    save();
}

// Repeated midpoints halve the gap each time until doubles could no longer tell neighbours apart.
// Once two are closer than 0.0001, the whole list is renumbered 1, 2, 3 and so on. The sorted list
// is a copy, so the sequence stays fixed while the orders change.
void OrvaneSpaceStore::rebalanceIfNeeded() {
    auto list = ordered();
    for (std::size_t i = 1; i < list.size(); ++i)
        if (std::fabs(list[i].order - list[i - 1].order) < 0.0001) {
            for (std::size_t k = 0; k < list.size(); ++k) mutableSpace(list[k].id)->order = double(k + 1);
            return;
        }
}

void OrvaneSpaceStore::save() {
    OrvaneNotificationCenter::shared().post(didChange);
    // Cancelling the earlier write folds a burst of edits into one.
    pendingSave_.cancel();
    // The queued work holds only a weak reference, so it does nothing if it runs after the store
    // is gone.
    std::weak_ptr<bool> weak = alive_;
    hasPendingSave_ = true;
    pendingSave_ = MainQueue::after(saveDelay, [this, weak] {
        if (!weak.expired()) writeNow();
    });
}

bool OrvaneSpaceStore::writeNow() {
    // This write covers whatever the waiting one would have saved.
    pendingSave_.cancel();
    hasPendingSave_ = false;
    if (readOnly_) return false;
    JSONValue list = JSONValue::array();
    for (const auto& s : spaces_) list.push_back(encodeSpace(s));
    std::string text = JSONValue{{"schemaVersion", 1}, {"spaces", list}}.dump(2) + "\n";
    std::error_code ec;
    fs::create_directories(folder_, ec);
    // Only a file that reads becomes the backup.
    if (readSpaces(fileURL())) fs::copy_file(fileURL(), backupURL(), fs::copy_options::overwrite_existing, ec);
    // Comes after the copy, so the backup holds the state before this write. Mode 0600 lets only
    // the owner read the file.
    auto written = AtomicFileWriter::write(fileURL(), text, {.mode = 0600});
    if (written) {
        lastWriteError_.reset();
        return true;
    }
    lastWriteError_ = "Could not save the spaces to " + fileURL().string() + ": " + describe(written.error());
    kLog.error("{}", *lastWriteError_);
    OrvaneNotificationCenter::shared().post("orvane.store.writeFailed", {}, {{"message", *lastWriteError_}});
    std::weak_ptr<bool> weak = alive_;
    // A retry counts as pending, and an edit made in the meantime replaces it with an earlier
    // write.
    hasPendingSave_ = true;
    pendingSave_ = MainQueue::after(2.0, [this, weak] {
        if (!weak.expired()) writeNow();
    });
    return false;
}

} // namespace orvane
