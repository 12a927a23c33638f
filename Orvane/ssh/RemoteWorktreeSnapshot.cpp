/*
 * Turns the agent's flat list of entries into indexes by path and by parent folder, and answers
 * lookups from them. populate() drops malformed entries, groups and sorts the rest, then swaps all
 * indexes in under one lock. Readers take the same lock and return copies, so a result stays valid
 * after the next swap, though two separate calls may see different snapshots.
 */
#include "ssh/RemoteWorktreeSnapshot.h"

#include "ssh/RemoteAgentJSON.h"

#include <glib.h>

#include <algorithm>

namespace orvane {

namespace {

// Case-insensitive by the user's locale.
std::string collationKey(const std::string& name) {
    // Both GLib calls return new strings that must be freed here. The key makes later comparisons
    // plain byte comparisons, with the locale work done once per entry.
    gchar* folded = g_utf8_casefold(name.c_str(), static_cast<gssize>(name.size()));
    gchar* key = g_utf8_collate_key(folded, -1);
    std::string out = key;
    g_free(key);
    g_free(folded);
    return out;
}

} // namespace

void RemoteWorktreeSnapshot::populate(const std::string& rootPath, std::int64_t version,
                                      const std::vector<JSONValue>& entries) {
    // Built without the lock; only the swap holds it.
    std::map<std::string, Entry> byPath;
    // The root is known even when no entry describes it.
    std::set<std::string> dirs{""};
    for (auto& e : entries) {
        if (!e.is_object()) continue;
        auto path = e.find("path"), name = e.find("name"), kind = e.find("kind");
        if (path == e.end() || name == e.end() || kind == e.end() || !path->is_string() || !name->is_string() ||
            !kind->is_string())
            continue;
        Entry entry{path->get<std::string>(),    name->get<std::string>(),         kind->get<std::string>(),
                    RemoteAgentJSON::member<std::int64_t>(e, "size", 0), RemoteAgentJSON::member<std::int64_t>(e, "mtime_ns", 0),
                    RemoteAgentJSON::member<bool>(e, "hidden", false),   RemoteAgentJSON::member<bool>(e, "symlink", false)};
        // A path given twice is one entry, the later one.
        byPath[entry.relativePath] = entry;
    }
    std::map<std::string, std::vector<Entry>> children;
    for (auto& [path, entry] : byPath) {
        // "src/main.c" goes under "src"; "c" has no slash and goes under "", the root.
        auto slash = path.rfind('/');
        children[slash == std::string::npos ? std::string() : path.substr(0, slash)].push_back(entry);
        if (entry.kind == "folder") dirs.insert(path);
    }
    for (auto& [dir, list] : children) {
        std::vector<std::pair<std::string, Entry>> keyed;
        keyed.reserve(list.size());
        for (auto& e : list)
            keyed.emplace_back(collationKey(e.name), std::move(e));
        // Names that differ only in case have equal keys; the stable sort then keeps them in path
        // order, as byPath delivered them.
        std::stable_sort(keyed.begin(), keyed.end(), [](auto& a, auto& b) {
            bool af = a.second.kind == "folder", bf = b.second.kind == "folder";
            if (af != bf) return af;
            return a.first < b.first;
        });
        list.clear();
        for (auto& [k, e] : keyed)
            list.push_back(std::move(e));
    }
    std::lock_guard g(lock_);
    // Zero means unnumbered and skips the check: after 7, a 5 is dropped, while 7 or 0 replaces
    // it. Once 0 is stored, any number is accepted next.
    if (version != 0 && version_ != 0 && version < version_) return; // keep the newer snapshot
    rootPath_ = rootPath;
    version_ = version;
    childrenByDir_ = std::move(children);
    entriesByPath_ = std::move(byPath);
    knownDirs_ = std::move(dirs);
}

std::vector<RemoteWorktreeSnapshot::Entry>
RemoteWorktreeSnapshot::children(const std::optional<std::string>& directory) const {
    std::lock_guard g(lock_);
    auto it = childrenByDir_.find(directory.value_or(""));
    return it == childrenByDir_.end() ? std::vector<Entry>{} : it->second;
}

std::string RemoteWorktreeSnapshot::rootPath() const {
    std::lock_guard g(lock_);
    return rootPath_;
}

std::int64_t RemoteWorktreeSnapshot::version() const {
    std::lock_guard g(lock_);
    return version_;
}

std::size_t RemoteWorktreeSnapshot::entryCount() const {
    std::lock_guard g(lock_);
    return entriesByPath_.size();
}

std::vector<RemoteWorktreeSnapshot::Entry> RemoteWorktreeSnapshot::allEntries() const {
    std::lock_guard g(lock_);
    std::vector<Entry> out;
    out.reserve(entriesByPath_.size());
    for (auto& [p, e] : entriesByPath_)
        out.push_back(e);
    return out;
}

// Knows the root and entries of kind "folder"; a parent seen only in a child's path is not
// included.
bool RemoteWorktreeSnapshot::isKnownDirectory(const std::string& relativePath) const {
    std::lock_guard g(lock_);
    return knownDirs_.contains(relativePath);
}

} // namespace orvane
