/*
 * Turns a single saved session into one window of the per-window store. The old file is decoded,
 * its tabs go into a snapshot with a new window ID, and the snapshot is recorded and checkpointed
 * before the registry is made to list the window. Only then is the old file renamed, so its
 * content stays in place until the new state has been handed over.
 */
#include "workspace/SessionMigration.h"

#include "AtomicFileWriter.h"
#include "JSONValue.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "workspace/WindowSessionStore.h"
#include "workspace/WindowsRegistry.h"

#include <cstdio>

namespace orvane {

namespace fs = std::filesystem;

void SessionMigration::runIfNeeded(const fs::path& storageRoot, WindowSessionStore& store,
                                   WindowsRegistry& registry) {
    std::error_code ec;
    auto windowsRoot = store.environment().windowsRoot;
    // An existing index.json means the per-window layout is in use, so the old file is ignored
    // even if it is still there.
    if (fs::exists(windowsRoot / "index.json", ec)) return;
    auto legacy = storageRoot / "session.json";
    if (!fs::exists(legacy, ec)) return;
    std::optional<SavedSessionState> state;
    if (auto bytes = readWholeFile(legacy))
        if (auto json = parseJSON(*bytes)) {
            auto decoded = SavedSessionState::decode(*json, SavedDateForm::referenceSeconds);
            if (decoded) state = std::move(*decoded);
        }
    // A file that cannot be read or decoded stays where it is, and no window is created from it.
    if (!state) {
        std::printf("[SessionMigration] legacy session.json present but unreadable, skipping\n");
        std::fflush(stdout);
        return;
    }
    WindowSessionSnapshot snapshot;
    snapshot.schemaVersion = 1;
    snapshot.windowID = UUID::random();
    snapshot.tabs = std::move(state->tabs);
    snapshot.activeTabIndex = state->activeTabIndex;
    snapshot.createdAt = snapshot.updatedAt = SavedDates::now();
    // The ID is copied out first because the snapshot is moved into record() on the next line.
    auto windowID = snapshot.windowID;
    store.record(std::move(snapshot));
    store.checkpointNow(windowID);
    auto index = registry.load();
    bool listed = false;
    for (auto& e : index.entries)
        if (e.windowID == windowID) listed = true;
    // If the window is not listed yet, the index is reduced to this single entry.
    if (!listed) {
        index.entries = {WindowsIndex::Entry{windowID, 0, std::nullopt}};
        registry.save(index);
    }
    // Colons are replaced to keep the time usable in a file name: 10:15:30 becomes 10-15-30.
    auto stamp = SavedDates::formatISO8601(SavedDates::now());
    for (auto& c : stamp)
        if (c == ':') c = '-';
    auto archive = "session.json.migrated-" + stamp;
    fs::rename(legacy, storageRoot / archive, ec); // a failed move is left alone: the index now exists
    std::printf("[SessionMigration] migrated legacy session.json to window %s; archived to %s\n",
                windowID.uuidString().c_str(), archive.c_str());
    std::fflush(stdout);
}

void SessionMigration::runIfNeeded() {
    runIfNeeded(OrvaneStorageIdentity::storageRoot(), WindowSessionStore::shared(),
                WindowsRegistry::shared());
}

} // namespace orvane
