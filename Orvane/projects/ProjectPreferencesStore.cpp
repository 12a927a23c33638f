/*
 * Keeps each folder's preferences in a JSON file, with an in-memory cache in front that is filled
 * on first use. A setter standardises the path, takes a copy of the preferences, changes one field
 * and hands the whole to store, which updates the cache and then the file. Both maps of state, the
 * cache and the set of read-only folders, are keyed by the standardised path and guarded by lock_.
 */
#include "projects/ProjectPreferencesStore.h"

#include "AtomicFileWriter.h"
#include "JSONValue.h"
#include "platform/OrvaneLog.h"
#include "workspace/Color.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

const OrvaneLog kLog("ProjectPreferences");

// Narrows the range from b up to but not including e: "  a b " ends with b = 2 and e = 5 and gives
// "a b". Text of nothing but blanks gives an empty string, which the callers treat as no name.
std::string trimmed(const std::string& s) {
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

} // namespace

ProjectPreferencesStore& ProjectPreferencesStore::shared() {
    // Allocated once and not destroyed, so it stays usable by code that runs while the process
    // exits.
    static ProjectPreferencesStore* s = new ProjectPreferencesStore();
    return *s;
}

std::string ProjectPreferencesStore::standardisedPath(const std::string& path) {
    auto p = fs::path(path).lexically_normal().string();
    // "/srv/app/./" normalises to "/srv/app/" and needs the slash removed to share a key with
    // "/srv/app". The size test keeps "/".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

fs::path ProjectPreferencesStore::configFileURL(const std::string& path, bool creatingDirectory) {
    fs::path folder = fs::path(standardisedPath(path)) / ".orvane";
    if (creatingDirectory) {
        std::error_code ec;
        if (fs::is_regular_file(folder, ec)) {
            // An older version kept the preferences in a plain ".orvane" file.
            auto old = readWholeFile(folder);
            // A directory cannot be created while a file holds its name, so the bytes are read
            // first, the file removed, and the text put back inside the new folder.
            fs::remove(folder, ec);
            fs::create_directories(folder, ec);
            if (old) (void)AtomicFileWriter::write(folder / "config.json", *old);
        } else {
            fs::create_directories(folder, ec);
        }
    }
    return folder / "config.json";
}

ProjectPreferences ProjectPreferencesStore::preferences(const std::string& path) {
    auto key = standardisedPath(path);
    {
        // The lock ends with this scope, so the file is read and parsed without holding up other
        // callers.
        std::lock_guard g(lock_);
        if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    }
    ProjectPreferences prefs;
    auto file = configFileURL(key, false);
    bool unreadable = false;
    if (auto bytes = readWholeFile(file)) {
        auto json = parseJSON(*bytes);
        // Only a file that was read but is not a JSON object counts as unreadable. A missing file
        // gives empty preferences and the folder stays writable.
        if (!json || !json->is_object()) {
            unreadable = true;
        } else {
            if (auto it = json->find("name"); it != json->end() && it->is_string())
                prefs.name = it->get<std::string>();
            if (auto it = json->find("color"); it != json->end() && it->is_string())
                prefs.color = it->get<std::string>();
            if (auto it = json->find("gutter"); it != json->end() && it->is_object())
                prefs.gutter = SavedGutterState{*it};
        }
    }
    std::lock_guard g(lock_);
    // The insert succeeds once per folder, so two threads that load the same broken file set aside
    // only one copy.
    if (unreadable && readOnly_.insert(key).second) {
        if (auto copy = keepUnreadableCopy(file))
            kLog.error("kept an unreadable preferences file aside as {}", copy->string());
    }
    // emplace keeps an entry that is already there, so a value stored while the file was being
    // read is not replaced by the older one.
    cache_.emplace(key, prefs);
    return prefs;
}

void ProjectPreferencesStore::store(const std::string& key, const ProjectPreferences& prefs) {
    {
        std::lock_guard g(lock_);
        // The cache is updated before the read-only test, so a change to such a folder still holds
        // for this session, though it is not written.
        cache_[key] = prefs;
        if (readOnly_.contains(key)) return;
    }
    // The file is rebuilt from these fields alone, so a new preference has to be added both here
    // and in preferences to survive a restart.
    JSONValue j = JSONValue::object();
    if (prefs.name) j["name"] = *prefs.name;
    if (prefs.color) j["color"] = *prefs.color;
    if (prefs.gutter) j["gutter"] = prefs.gutter->value;
    auto written = AtomicFileWriter::write(configFileURL(key, true), j.dump());
    if (!written) kLog.error("the preferences of {} could not be written", key);
}

std::optional<std::string> ProjectPreferencesStore::name(const std::string& path) {
    auto n = preferences(path).name;
    if (!n) return std::nullopt;
    auto t = trimmed(*n);
    if (t.empty()) return std::nullopt;
    return t;
}

void ProjectPreferencesStore::setName(const std::string& name, const std::string& path) {
    auto key = standardisedPath(path);
    auto prefs = preferences(key);
    auto t = trimmed(name);
    if (t.empty())
        prefs.name.reset();
    else
        prefs.name = t;
    store(key, prefs);
}

void ProjectPreferencesStore::setColor(const Color& color, const std::string& path) {
    auto key = standardisedPath(path);
    auto prefs = preferences(key);
    prefs.color = color.toHex(false);
    store(key, prefs);
}

std::optional<SavedGutterState> ProjectPreferencesStore::gutterLayout(const std::string& path) {
    return preferences(path).gutter;
}

void ProjectPreferencesStore::setGutterLayout(const std::optional<SavedGutterState>& gutter,
                                              const std::string& path) {
    auto key = standardisedPath(path);
    auto prefs = preferences(key);
    // An unchanged layout returns early and spares the file a rewrite.
    if (prefs.gutter == gutter) return;
    prefs.gutter = gutter;
    store(key, prefs);
}

} // namespace orvane
