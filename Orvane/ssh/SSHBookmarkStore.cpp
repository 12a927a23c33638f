#include "ssh/SSHBookmarkStore.h"

#include "foundation/OrvaneConfigFile.h"
#include "ssh/SSHCredentials.h"

#include <algorithm>

#include <filesystem>

namespace orvane {

namespace fs = std::filesystem;

SSHBookmarkStore& SSHBookmarkStore::shared() {
    static SSHBookmarkStore* store = new SSHBookmarkStore(OrvaneConfigFile::shared());
    return *store;
}

SSHBookmarkStore::SSHBookmarkStore(OrvaneConfigFile& config) : config_(config) { reload(); }

void SSHBookmarkStore::reload() {
    bookmarks_.clear();
    unreadable_.clear();
    auto stored = config_.array(kConfigKey);
    if (stored && stored->is_array()) {
        for (auto& record : *stored) {
            if (auto b = SSHBookmark::fromJSON(record)) bookmarks_.push_back(*b);
            else unreadable_.push_back(record);
        }
    }
    if (!unreadable_.empty() && !copiedAside_) {
        // The file as it was, before a save writes the readable records back beside the rest.
        std::error_code ec;
        auto aside = config_.fileURL();
        aside.replace_filename("config.bookmarks.unreadable.json");
        fs::copy_file(config_.fileURL(), aside, fs::copy_options::overwrite_existing, ec);
        copiedAside_ = !ec;
    }
    if (observer_) observer_();
}

const SSHBookmark* SSHBookmarkStore::find(const UUID& id) const {
    for (auto& b : bookmarks_)
        if (b.id == id) return &b;
    return nullptr;
}

void SSHBookmarkStore::put(const SSHBookmark& bookmark) {
    bool replaced = false;
    for (auto& b : bookmarks_)
        if (b.id == bookmark.id) {
            b = bookmark;
            replaced = true;
            break;
        }
    if (!replaced) bookmarks_.push_back(bookmark);
    save();
    if (observer_) observer_();
}

bool SSHBookmarkStore::remove(const UUID& id) {
    auto it = std::find_if(bookmarks_.begin(), bookmarks_.end(), [&](const SSHBookmark& b) { return b.id == id; });
    if (it == bookmarks_.end()) return false;
    // A deleted host leaves no password or passphrase behind.
    SSHCredentials::remove(*it);
    bookmarks_.erase(it);
    save();
    if (observer_) observer_();
    return true;
}

void SSHBookmarkStore::save() {
    JSONValue array = JSONValue::array();
    for (auto& b : bookmarks_)
        array.push_back(b.toJSON());
    for (auto& raw : unreadable_)
        array.push_back(raw);
    config_.set(array, kConfigKey);
}

} // namespace orvane
