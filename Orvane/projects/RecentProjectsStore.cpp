/*
 * Keeps a most-recent-first list of paths both in the configuration and in projects_, with save
 * updating the two together. The constructor loads the stored list and filters it by extension,
 * while add starts from the configuration again, not from projects_.
 */
#include "projects/RecentProjectsStore.h"

#include "foundation/OrvaneConfigFile.h"

#include <algorithm>
#include <filesystem>

namespace orvane {

RecentPathsStore::RecentPathsStore(OrvaneConfigFile& config, std::string k, std::string onlyExtension)
    : key(std::move(k)), config_(config), extension_(std::move(onlyExtension)) {
    auto stored = read();
    std::vector<std::string> kept;
    for (auto& p : stored)
        if (accepts(p)) kept.push_back(p);
    bool dropped = kept.size() != stored.size();
    projects_ = std::move(kept);
    // Written back only if the filter removed something, so a plain start leaves the configuration
    // alone.
    if (dropped) save(projects_);
}

bool RecentPathsStore::accepts(const std::string& path) const {
    if (extension_.empty()) return true;
    auto ext = std::filesystem::path(path).extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(ext.begin());
    // Only the path's extension is lowered, so extension_ must itself be lower case and without a
    // dot: "a.EXCALIDRAW" matches "excalidraw". The unsigned char keeps tolower defined for bytes
    // above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == extension_;
}

std::vector<std::string> RecentPathsStore::read() {
    std::vector<std::string> out;
    auto value = config_.array(key);
    if (!value || !value->is_array()) return out;
    for (auto& v : *value) {
        // A list with anything but text in it counts as empty.
        if (!v.is_string()) return {};
        out.push_back(v.get<std::string>());
    }
    return out;
}

void RecentPathsStore::add(const std::string& path) {
    if (!accepts(path)) return;
    auto list = read();
    // Erasing first moves a known path up instead of repeating it: adding c to a, b, c gives c, a,
    // b.
    std::erase(list, path);
    list.insert(list.begin(), path);
    if (list.size() > static_cast<std::size_t>(maxItems)) list.resize(maxItems);
    save(std::move(list));
}

void RecentPathsStore::save(std::vector<std::string> list) {
    // Must come before the move below, which empties list.
    config_.set(JSONValue(list), key);
    projects_ = std::move(list);
}

RecentProjectsStore& RecentProjectsStore::shared() {
    static RecentProjectsStore* s = new RecentProjectsStore(OrvaneConfigFile::shared());
    return *s;
}

RecentCanvasProjectsStore& RecentCanvasProjectsStore::shared() {
    static RecentCanvasProjectsStore* s = new RecentCanvasProjectsStore(OrvaneConfigFile::shared());
    return *s;
}

} // namespace orvane
