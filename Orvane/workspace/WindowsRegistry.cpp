/*
 * Keeps the window list in index.json under the root folder, and answers which windows to reopen
 * and which one is primary. File reads and writes run as blocks on one serial queue, and the list
 * is not cached, so load parses the file again. A change goes load, edit the copy, save, load.
 * Saving first keeps the old file as index.json.bak if it still decodes; loading falls back to
 * that backup, then to an empty index.
 */
#include "workspace/WindowsRegistry.h"

#include "AtomicFileWriter.h"
#include "JSONValue.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "workspace/RecordCoding.h"

#include <algorithm>

namespace orvane {

namespace fs = std::filesystem;

std::string WindowsIndex::encode() const {
    OrderedJSON j = OrderedJSON::object();
    j["schemaVersion"] = schemaVersion;
    OrderedJSON list = OrderedJSON::array();
    for (auto& e : entries) {
        OrderedJSON o = OrderedJSON::object();
        o["windowID"] = e.windowID.uuidString();
        o["zOrder"] = e.zOrder;
        // An entry without lastClosedAt counts as open, so the key is written for closed windows
        // and otherwise left out.
        if (e.lastClosedAt) o["lastClosedAt"] = SavedDates::formatISO8601(*e.lastClosedAt);
        list.push_back(std::move(o));
    }
    j["entries"] = std::move(list);
    j["updatedAt"] = SavedDates::formatISO8601(updatedAt);
    return compactText(j);
}

// All or nothing: one bad entry leaves through the catch and the whole index is nullopt, which
// makes loadOnQueue move on to the next file. The optionals are dereferenced right after their
// checks, so fail must not return.
std::optional<WindowsIndex> WindowsIndex::decode(std::string_view text) {
    auto json = parseJSON(text);
    if (!json) return std::nullopt;
    try {
        RecordReader r(*json, "WindowsIndex");
        WindowsIndex index;
        auto version = r.integer("schemaVersion");
        if (!version) r.fail("schemaVersion", "missing");
        index.schemaVersion = *version;
        auto& entries = r.required("entries");
        if (!entries.is_array()) r.fail("entries", "not a list");
        for (auto& e : entries) {
            RecordReader er(e, "WindowsIndex.Entry");
            Entry entry;
            auto id = er.uuid("windowID");
            auto z = er.integer("zOrder");
            if (!id) er.fail("windowID", "missing");
            if (!z) er.fail("zOrder", "missing");
            entry.windowID = *id;
            entry.zOrder = *z;
            entry.lastClosedAt = er.date("lastClosedAt", SavedDateForm::iso8601);
            index.entries.push_back(entry);
        }
        auto at = r.date("updatedAt", SavedDateForm::iso8601);
        if (!at) r.fail("updatedAt", "missing");
        index.updatedAt = *at;
        return index;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

WindowsRegistry& WindowsRegistry::shared() {
    // Allocated with new and not deleted, so the queue is not torn down during static destruction
    // at exit.
    static WindowsRegistry* registry = new WindowsRegistry(OrvaneStorageIdentity::windowsRoot());
    return *registry;
}

WindowsRegistry::WindowsRegistry(fs::path windowsRoot)
    : root_(std::move(windowsRoot)), queue_(std::make_unique<SerialQueue>("dev.orvane.WindowsRegistry")) {}

WindowsRegistry::~WindowsRegistry() {
    // The queue goes first, since its blocks reach root_ through this.
    queue_.reset();
}

WindowsIndex WindowsRegistry::loadOnQueue() {
    for (auto name : {"index.json", "index.json.bak"}) {
        if (auto bytes = readWholeFile(root_ / name))
            if (auto index = WindowsIndex::decode(*bytes)) return *index;
    }
    // Neither file was usable, as on a first start. The fresh index stays in memory until someone
    // saves it.
    WindowsIndex fresh;
    fresh.updatedAt = SavedDates::now();
    return fresh;
}

WindowsIndex WindowsRegistry::load() {
    return queue_->syncResult([&] { return loadOnQueue(); });
}

void WindowsRegistry::save(WindowsIndex index) {
    queue_->sync([&] {
        std::error_code ec;
        fs::create_directories(root_, ec);
        auto path = root_ / "index.json";
        // Has to come before the write to path. A current file that does not decode is not copied,
        // so it cannot replace a good backup.
        if (auto current = readWholeFile(path); current && WindowsIndex::decode(*current))
            (void)AtomicFileWriter::write(root_ / "index.json.bak", *current, {.mode = 0600});
        index.updatedAt = SavedDates::now();
        (void)AtomicFileWriter::write(path, index.encode(), {.mode = 0600});
    });
}

// Marks a window as open, adding it if it is unknown. A known window keeps its zOrder unless one
// is passed. A new one goes above the highest: beside zOrders 0, 3 and 1 it gets 4, and in an
// empty index 0.
WindowsIndex WindowsRegistry::upsert(const UUID& windowID, std::optional<std::int64_t> zOrder) {
    auto index = load();
    auto it = std::find_if(index.entries.begin(), index.entries.end(),
                           [&](const WindowsIndex::Entry& e) { return e.windowID == windowID; });
    if (it != index.entries.end()) {
        if (zOrder) it->zOrder = *zOrder;
        it->lastClosedAt.reset();
    } else {
        std::int64_t z = 0;
        if (zOrder)
            z = *zOrder;
        else if (!index.entries.empty())
            z = std::max_element(index.entries.begin(), index.entries.end(),
                                 [](auto& a, auto& b) { return a.zOrder < b.zOrder; })
                    ->zOrder +
                1;
        index.entries.push_back({windowID, z, std::nullopt});
    }
    save(index);
    // Loaded again because save stamps updatedAt on its own copy, so the local index still has the
    // old date.
    return load();
}

std::vector<UUID> WindowsRegistry::windowIDsToReopen() {
    auto index = load();
    std::vector<WindowsIndex::Entry> open;
    for (auto& e : index.entries)
        if (!e.lastClosedAt) open.push_back(e);
    // Lowest zOrder first; windows with equal zOrder keep their order in the file.
    std::stable_sort(open.begin(), open.end(), [](auto& a, auto& b) { return a.zOrder < b.zOrder; });
    std::vector<UUID> ids;
    for (auto& e : open)
        ids.push_back(e.windowID);
    return ids;
}

// Takes the entry with the lowest zOrder, closed ones included: of A at 2 and B at 1 it picks B.
// The upsert passes the same zOrder back, so what changes is that B counts as open again. An empty
// index gets a new random ID at 0.
UUID WindowsRegistry::acquirePrimaryWindowID() {
    auto index = load();
    auto entries = index.entries;
    std::stable_sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.zOrder < b.zOrder; });
    if (!entries.empty()) {
        upsert(entries.front().windowID, entries.front().zOrder);
        return entries.front().windowID;
    }
    auto id = UUID::random();
    upsert(id, 0);
    return id;
}

} // namespace orvane
