/*
 * Merges the sessions of several windows into one window whose tabs are divided among spaces, one
 * space for each window that loaded. A planning step without side effects first drops duplicate
 * tabs and settles which space each project belongs to; the run then names or creates the spaces,
 * tags the tabs and assigns the projects. The last loaded window survives and takes in all kept
 * tabs. The new state is written before the window index is reduced, and the marker file that
 * prevents another run comes last.
 */
#include "workspace/SpaceMigration.h"

#include "AtomicFileWriter.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "projects/OrvaneProjectStore.h"
#include "workspace/SpaceStore.h"
#include "workspace/WindowsRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace fs = std::filesystem;

namespace orvane {

namespace SpaceMigrationPlan {

// The first pass drops repeated tabs and finds a home for each project; the second moves task tabs
// to that home. Tabs without a project are neither compared nor moved.
Result plan(const std::vector<std::vector<SavedTabState>>& windows) {
    Result r;
    std::set<UUID> projectTabs, taskTabs;
    for (std::size_t w = 0; w < windows.size(); ++w)
        for (std::size_t p = 0; p < windows[w].size(); ++p) {
            const auto& tab = windows[w][p];
            if (tab.projectID && !tab.taskID) {
                if (!projectTabs.insert(*tab.projectID).second) {
                    ++r.duplicatesDropped;
                    continue;
                }
                // A project's own tab overrides a home that an earlier task tab set by
                // try_emplace. With a task of project P in window 0 and P's own tab in window 1,
                // the home becomes 1 and the task moves there.
                r.projectHomes[*tab.projectID] = w;
            } else if (tab.projectID && tab.taskID) {
                if (!taskTabs.insert(*tab.taskID).second) {
                    ++r.duplicatesDropped;
                    continue;
                }
                r.projectHomes.try_emplace(*tab.projectID, w);
            }
            // A tab starts in the space of its own window. The original window and position are
            // kept too, since the active tab is found by them after the sorting.
            r.placements.push_back({tab, w, w, p});
        }
    // This needs a pass of its own because a project's home may only be found in a later window
    // than its task.
    for (auto& placement : r.placements) {
        if (!placement.tab.projectID) continue;
        auto home = r.projectHomes.find(*placement.tab.projectID);
        if (home != r.projectHomes.end() && home->second != placement.spaceIndex) {
            placement.spaceIndex = home->second;
            ++r.tasksMoved;
        }
    }
    // The sort must be stable: within a space, tabs keep the order of their windows and positions.
    std::ranges::stable_sort(r.placements, {}, &Placement::spaceIndex);
    return r;
}

// Tries the name of the first project tab, then the first tab with a usable web name or folder
// name, then a number: index 0 gives "Space 1". If the first project tab's project has no known
// name, later project tabs are not asked.
std::string spaceName(const WindowSessionSnapshot& snapshot, std::size_t index,
                      const std::function<std::optional<std::string>(const UUID&)>& projectName) {
    for (const auto& tab : snapshot.tabs)
        if (tab.projectID && !tab.taskID) {
            if (auto name = projectName(*tab.projectID)) return *name;
            break;
        }
    for (const auto& tab : snapshot.tabs) {
        std::string candidate;
        if (tab.webName)
            candidate = *tab.webName;
        else if (tab.rootPath)
            candidate = fs::path(*tab.rootPath).filename().string();
        else
            continue;
        // A blank candidate is passed over; a root path ending in a slash gives one, as its file
        // name part is empty.
        if (candidate.find_first_not_of(" \t") == std::string::npos) continue;
        // 24 characters, not bytes: a name is never cut inside a character.
        std::size_t bytes = 0;
        // The first byte of a UTF-8 character tells its length: 0xC3 shifted right by 5 is 6, so
        // "é" counts as two bytes. Thirty ASCII letters are thus cut to 24 bytes, while 24 such
        // letters keep all 48.
        for (int chars = 0; bytes < candidate.size() && chars < 24; ++chars) {
            auto c = static_cast<unsigned char>(candidate[bytes]);
            bytes += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        }
        // An incomplete last character can push the count past the end, so it is limited to the
        // size.
        return candidate.substr(0, std::min(bytes, candidate.size()));
    }
    return "Space " + std::to_string(index + 1);
}

} // namespace SpaceMigrationPlan

namespace SpaceMigration {

bool isDisabled() {
    const char* v = std::getenv("ORVANE_SKIP_SPACE_MIGRATION");
    return v && std::string(v) == "1";
}

namespace {

// Only the file's presence is checked later; the time inside is not read here.
void mark(const fs::path& root) {
    (void)AtomicFileWriter::write(root / "spaces.migrated", SavedDates::formatISO8601(SavedDates::now()));
}

// Returns true when there is nothing to copy or a copy already exists. An existing copy is never
// overwritten, so a later run cannot replace the older state with a newer one.
bool backup(const fs::path& root) {
    std::error_code ec;
    auto windows = root / "windows", copy = root / "windows.pre-spaces";
    if (!fs::exists(windows, ec) || fs::exists(copy, ec)) return true;
    fs::copy(windows, copy, fs::copy_options::recursive, ec);
    if (!ec) return true;
    std::printf("[SpaceMigration] backup failed: %s\n", ec.message().c_str());
    return false;
}

} // namespace

void runIfNeeded(const fs::path& root, WindowSessionStore& sessions, WindowsRegistry& registry,
                 OrvaneSpaceStore& spaces, OrvaneProjectStore& projects) {
    if (isDisabled()) {
        std::printf("[SpaceMigration] skipped: ORVANE_SKIP_SPACE_MIGRATION=1\n");
        return;
    }
    std::error_code ec;
    if (fs::exists(root / "spaces.migrated", ec)) return;
    std::vector<std::pair<UUID, WindowSessionSnapshot>> loaded;
    // Windows whose session did not load are remembered so that their index entries can be carried
    // over at the end.
    std::set<UUID> unloaded;
    for (const auto& id : registry.windowIDsToReopen()) {
        if (auto snapshot = sessions.load(id))
            loaded.emplace_back(id, *snapshot);
        else
            unloaded.insert(id);
    }
    // With no session to merge there is nothing to plan, but the marker is still written so that
    // later launches skip this.
    if (loaded.empty()) {
        mark(root);
        return;
    }
    if (!backup(root)) {
        std::printf("[SpaceMigration] could not back up windows/, refusing to migrate\n");
        return;
    }
    std::vector<std::vector<SavedTabState>> windows;
    for (const auto& [id, snapshot] : loaded) windows.push_back(snapshot.tabs);
    auto result = SpaceMigrationPlan::plan(windows);

    // Filled in the order of loaded, so spaceIDs[j] is the space of window j and a placement's
    // spaceIndex can be used on it directly.
    std::vector<UUID> spaceIDs;
    auto projectName = [&](const UUID& id) -> std::optional<std::string> {
        if (const auto* p = projects.project(id)) return p->name;
        return std::nullopt;
    };
    for (std::size_t j = 0; j < loaded.size(); ++j) {
        auto name = SpaceMigrationPlan::spaceName(loaded[j].second, j, projectName);
        // A lone existing space is renamed for the first window, which avoids leaving an empty one
        // beside the new ones. Otherwise every window gets a space of its own.
        if (j == 0 && spaces.spaces().size() == 1) {
            auto first = spaces.ordered().front();
            spaces.rename(first.id, name);
            spaceIDs.push_back(first.id);
        } else {
            spaceIDs.push_back(spaces.create(name, {"symbol", "square.stack"}, "label").id);
        }
    }
    const auto& last = loaded.back().second;
    auto lastIndex = loaded.size() - 1;
    WindowSessionSnapshot merged;
    merged.windowID = loaded.back().first;
    merged.frame = last.frame;
    merged.createdAt = last.createdAt;
    merged.updatedAt = SavedDates::now();
    // Records the last window could not read stay with it.
    merged.unreadableTabs = last.unreadableTabs;
    for (const auto& placement : result.placements) {
        auto tab = placement.tab;
        tab.spaceID = spaceIDs[placement.spaceIndex];
        // Translates the last window's active tab into its place in the merged list. If three tabs
        // come before that window's tabs and its active tab was number 1, the result is 4,
        // provided no tab was dropped or moved in between. An active tab that was dropped as a
        // duplicate sets nothing.
        if (last.activeTabIndex && placement.window == lastIndex &&
            placement.position == static_cast<std::size_t>(*last.activeTabIndex))
            merged.activeTabIndex = static_cast<int>(merged.tabs.size());
        merged.tabs.push_back(std::move(tab));
    }
    // A project without a tab in the loaded windows has no home and goes to the first space.
    for (const auto& p : projects.projects()) {
        auto home = result.projectHomes.find(p.id);
        projects.setSpace(p.id, spaceIDs[home == result.projectHomes.end() ? 0 : home->second]);
    }
    // Projects, spaces and the merged session are written before the index changes, so the old
    // windows stay listed until their tabs have been stored in the new one.
    projects.writeNow();
    spaces.writeNow();
    sessions.recordSync(merged);
    sessions.checkpointNow(merged.windowID);

    // One window is reopened from now on; windows whose session did not read keep their
    // entries, so what they hold is not lost.
    auto index = registry.load();
    // Starting from a copy keeps whatever else the index holds; only its entries are rebuilt, with
    // the merged window first.
    WindowsIndex next = index;
    next.entries.clear();
    next.entries.push_back({merged.windowID, 0, std::nullopt});
    for (const auto& e : index.entries)
        if (unloaded.contains(e.windowID)) next.entries.push_back(e);
    registry.save(next);
    mark(root);
    std::printf("[SpaceMigration] %zu window(s) \u2192 %zu space(s), %zu tab(s) kept, %zu duplicate(s) dropped, %zu "
                "task(s) moved to their project's space; previous state kept in windows.pre-spaces\n",
                loaded.size(), spaceIDs.size(), merged.tabs.size(), result.duplicatesDropped, result.tasksMoved);
    std::fflush(stdout);
}

void runIfNeeded() {
    runIfNeeded(OrvaneStorageIdentity::storageRoot(), WindowSessionStore::shared(), WindowsRegistry::shared(),
                OrvaneSpaceStore::shared(), OrvaneProjectStore::shared());
}

} // namespace SpaceMigration

} // namespace orvane
