/*
 * Holds the saved hosts and the ssh configuration's aliases in memory, and writes the saved ones
 * back to the configuration file after each put or remove. Records that do not parse travel beside
 * the readable ones and are written out again untouched. Changes follow one order: alter the list,
 * save, then notify, so observers find the new state in place. The merged host list is computed on
 * demand from both sources.
 */
#include "ssh/SSHBookmarkStore.h"

#include "foundation/OrvaneConfigFile.h"
#include "ssh/SSHCredentials.h"

#include <algorithm>
#include <cctype>

#include <filesystem>

namespace orvane {

namespace fs = std::filesystem;

// Allocated and never deleted, so code that still runs during static destruction does not meet a
// destroyed store.
SSHBookmarkStore& SSHBookmarkStore::shared() {
    static SSHBookmarkStore* store = new SSHBookmarkStore(OrvaneConfigFile::shared());
    return *store;
}

SSHBookmarkStore::SSHBookmarkStore(OrvaneConfigFile& config) : config_(config) {
    reload();
    refreshSSHConfig();
}

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
} // namespace

int SSHBookmarkStore::addObserver(std::function<void()> observer) {
    // Tokens count up from 1 and are not reused, so removing with an old token has no effect on
    // later observers.
    observers_.emplace_back(nextToken_, std::move(observer));
    return nextToken_++;
}

void SSHBookmarkStore::removeObserver(int token) {
    std::erase_if(observers_, [&](auto& o) { return o.first == token; });
}

void SSHBookmarkStore::notify() {
    if (observer_) observer_();
    // A copy: an observer may remove itself while it runs.
    auto current = observers_;
    // An observer that another one removes during this round is still called once more, because
    // the copy holds it.
    for (auto& o : current)
        o.second();
}

std::string SSHHostEntry::id() const {
    if (auto* b = std::get_if<SSHBookmark>(&value)) return "bookmark:" + b->id.uuidString();
    return "config:" + std::get<SSHConfigParser::SSHHost>(value).name;
}

std::string SSHHostEntry::name() const {
    if (auto* b = std::get_if<SSHBookmark>(&value)) return b->name;
    return std::get<SSHConfigParser::SSHHost>(value).name;
}

std::string SSHHostEntry::host() const {
    if (auto* b = std::get_if<SSHBookmark>(&value)) return b->host;
    return std::get<SSHConfigParser::SSHHost>(value).name;
}

std::optional<std::string> SSHHostEntry::user() const {
    if (auto* b = std::get_if<SSHBookmark>(&value)) return b->user;
    return std::get<SSHConfigParser::SSHHost>(value).user;
}

std::optional<std::int64_t> SSHHostEntry::port() const {
    if (auto* b = std::get_if<SSHBookmark>(&value)) return b->port;
    auto& h = std::get<SSHConfigParser::SSHHost>(value);
    return h.port ? SSHBookmark::parseInteger(*h.port) : std::nullopt;
}

// Reads whatever path is set at this moment; setSSHConfigPath alone does not reload anything.
void SSHBookmarkStore::refreshSSHConfig() {
    sshConfigHosts_ = SSHConfigParser::load(sshConfigPath_);
    notify();
}

SSHBookmark SSHBookmarkStore::promoteToBookmark(const SSHConfigParser::SSHHost& host) {
    // The new bookmark has a fresh random id, so put appends it, even when the same host was
    // promoted before.
    auto b = SSHBookmark::fromSSHConfig(host);
    put(b);
    return b;
}

bool SSHBookmarkStore::covers(const SSHConfigParser::SSHHost& host) const {
    auto alias = lower(host.name);
    // Compares the bookmark's host, not its display name.
    return std::ranges::any_of(bookmarks_, [&](const SSHBookmark& b) { return lower(b.host) == alias; });
}

std::vector<SSHBookmarkStore::HostEntry> SSHBookmarkStore::allHosts() const {
    std::vector<HostEntry> out;
    for (auto& b : bookmarks_)
        out.push_back({b});
    for (auto& h : sshConfigHosts_)
        if (!covers(h)) out.push_back({h});
    return out;
}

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
        // A failed copy leaves this false, so the next reload tries again; after a good one, later
        // reloads leave the first copy alone.
        copiedAside_ = !ec;
    }
    notify();
}

// The pointer leads into bookmarks_, so put, remove and reload can invalidate it.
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
    notify();
}

bool SSHBookmarkStore::remove(const UUID& id) {
    auto it = std::find_if(bookmarks_.begin(), bookmarks_.end(), [&](const SSHBookmark& b) { return b.id == id; });
    if (it == bookmarks_.end()) return false;
    // A deleted host leaves no password or passphrase behind.
    SSHCredentials::remove(*it);
    // Comes after the secrets are forgotten, since that needs the bookmark. The caller's id may
    // refer into the erased element, as with bookmarks()[0].id, so it must not be read from here
    // on.
    bookmarks_.erase(it);
    save();
    notify();
    return true;
}

void SSHBookmarkStore::save() {
    JSONValue array = JSONValue::array();
    for (auto& b : bookmarks_)
        array.push_back(b.toJSON());
    // Unreadable records go after the readable ones, so one that stood between them moves to the
    // end, in its old order among its own kind.
    for (auto& raw : unreadable_)
        array.push_back(raw);
    config_.set(array, kConfigKey);
}

} // namespace orvane
