/*
 * Keeps each window's session on disk as a log of JSON snapshots, one per line, that checkpoints
 * fold into snapshot.json, with the former one kept as snapshot.json.bak. Recording encodes on the
 * caller's thread, reusing the text of unchanged tabs, and appends to wal.log; a checkpoint writes
 * the newest readable line to the snapshot and then empties the log. Loading tries the log, the
 * snapshot and the backup in that order. stateMutex_ guards the file state and encodingMutex_ the
 * kept texts and carried tabs; code that needs both takes stateMutex_ first. A kernel lock on
 * owner.lock keeps a second process off a window.
 */
#include "workspace/WindowSessionStore.h"

#include "AtomicFileWriter.h"
#include "JSONValue.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "platform/OrvaneLog.h"
#include "workspace/JSONWriter.h"

#include <bit>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace orvane {

namespace fs = std::filesystem;

namespace {

const OrvaneLog kLog("WindowSessionStore");

// A missing key gives none. The range is checked before the cast, so a large number ends the
// decoding instead of wrapping into some other index.
std::optional<int> readIndex(const RecordReader& r, const char* key) {
    auto v = r.integer(key);
    if (!v) return std::nullopt;
    if (*v < INT32_MIN || *v > INT32_MAX) r.fail(key, "out of range");
    return static_cast<int>(*v);
}

// The dereference relies on fail throwing; decodeJSON catches it and turns it into an error.
SavedDate requiredDate(const RecordReader& r, const char* key) {
    auto d = r.date(key, SavedDateForm::iso8601);
    if (!d) r.fail(key, "missing");
    return *d;
}

// Writes all parts, going on after short writes. The caller's array is used up on the way: with
// parts of 1, 10 and 1 bytes and 4 written, the first is dropped and the second moves on by 3,
// leaving 7.
bool writeAll(int fd, iovec* parts, int count) {
    while (count > 0) {
        ssize_t w = ::writev(fd, parts, count);
        if (w < 0) {
            // A signal came before any byte was written, so the same parts are tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // No progress and no error: trying again could loop forever.
        if (w == 0) return false;
        auto n = static_cast<std::size_t>(w);
        while (count > 0 && n >= parts->iov_len) {
            n -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + n;
            parts->iov_len -= n;
        }
    }
    return true;
}

} // namespace

namespace {

// Everything before the tab list, up to its key.
void writeHead(JSONWriter& w, const WindowSessionSnapshot& s) {
    w.beginObject();
    w.field("schemaVersion", s.schemaVersion);
    w.field("windowID", s.windowID);
    // A window without a frame has no such key at all, and decodeJSON reads that back as none.
    if (s.frame) {
        w.key("frame");
        w.beginObject();
        w.field("x", s.frame->x);
        w.field("y", s.frame->y);
        w.field("width", s.frame->width);
        w.field("height", s.frame->height);
        w.field("screenName", s.frame->screenName);
        w.endObject();
    }
    // The key is left without a value: the caller must write the list next and then call
    // writeTail, which closes the object.
    w.key("tabs");
}

// Everything after the tab list.
void writeTail(JSONWriter& w, const WindowSessionSnapshot& s) {
    w.field("activeTabIndex", s.activeTabIndex);
    w.dateField("createdAt", s.createdAt, SavedDateForm::iso8601);
    w.dateField("updatedAt", s.updatedAt, SavedDateForm::iso8601);
    w.endObject();
}

// Comparing bits keeps 0.0 apart from -0.0, which == calls equal, and lets a NaN match itself.
bool sameBits(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

// Equal values may still be written apart (1 and 1.0, 0.0 and -0.0): compare as written.
bool sameText(const nlohmann::json& a, const nlohmann::json& b) {
    // The library's == holds 1 and 1.0 equal, so the types are compared first. The same number
    // held once as signed and once as unsigned counts as different, which costs no more than a new
    // encoding.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case nlohmann::json::value_t::object: {
        if (a.size() != b.size()) return false;
        // Objects of this type are sorted by key, so two with the same keys can be walked side by
        // side.
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (i.key() != j.key() || !sameText(*i, *j)) return false;
        return true;
    }
    case nlohmann::json::value_t::array: {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameText(a[i], b[i])) return false;
        return true;
    }
    case nlohmann::json::value_t::number_float:
        return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    default:
        return a == b;
    }
}

// Equal pointers end the walk at once, which covers two nulls and any subtree both records share.
template <typename Ptr> bool sameRatios(const Ptr& a, const Ptr& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return sameBits(a->ratio, b->ratio) && sameRatios(a->first, b->first) && sameRatios(a->second, b->second);
}

// Adds one entry per node, splits included, parent before children. sameScrollback walks in the
// same order, so the lists line up without any ids.
void collectScrollback(const SavedSplitNodePtr& node, std::vector<std::optional<std::string>>& out) {
    if (!node) return;
    out.push_back(node->scrollbackFile);
    collectScrollback(node->first, out);
    collectScrollback(node->second, out);
}

// The position is shared by the whole recursion. Running out of kept entries is a difference here;
// entries left over are for the caller to notice, by comparing the position with the size.
bool sameScrollback(const SavedSplitNodePtr& node, const std::vector<std::optional<std::string>>& kept,
                    std::size_t& at) {
    if (!node) return true;
    if (at >= kept.size() || kept[at++] != node->scrollbackFile) return false;
    return sameScrollback(node->first, kept, at) && sameScrollback(node->second, kept, at);
}

// Written the same: equal records (operator== covers every written field) whose numbers
// also print the same. A kept pane tree is the same tree: nodes change by being replaced,
// except the scrollback file a frozen tab fills in, compared with what was encoded.
bool sameText(const SnapshotTextCache::Entry& kept, const SavedTabState& b) {
    auto& a = kept.record;
    std::size_t at = 0;
    // The record comparison has to stay first: it makes sure that b has a gutter whenever a has
    // one, before both are read. The last test catches a tree with fewer nodes than were encoded.
    return a == b && sameBits(a.splitRatio, b.splitRatio) && sameRatios(a.splitTree, b.splitTree) &&
           sameRatios(a.webSplitTree, b.webSplitTree) &&
           (!a.gutter || sameText(a.gutter->value, b.gutter->value)) &&
           sameScrollback(b.splitTree, kept.scrollbackFiles, at) && at == kept.scrollbackFiles.size();
}

// Browser pane trees come from old files only; the cache keeps its own copy of them.
template <typename Ptr> Ptr deepCopy(const Ptr& node) {
    if (!node) return nullptr;
    auto out = std::make_shared<typename Ptr::element_type>(*node);
    out->first = deepCopy(node->first);
    out->second = deepCopy(node->second);
    return out;
}

} // namespace

// Encodes everything afresh. Unreadable tabs are written after the readable ones, so a tab that
// could not be read moves to the end of the list.
std::string WindowSessionSnapshot::encode() const {
    std::string out;
    // A rough guess to avoid regrowing: three tabs reserve 4096 + 3072 = 7168 bytes.
    out.reserve(4096 + tabs.size() * 1024);
    JSONWriter w(out);
    writeHead(w, *this);
    w.beginArray();
    for (auto& t : tabs)
        t.write(w, SavedDateForm::iso8601);
    for (auto& raw : unreadableTabs)
        w.rawJSON(raw);
    w.endArray();
    writeTail(w, *this);
    return out;
}

// Gives the same layout as WindowSessionSnapshot::encode, but copies the kept text of tabs that
// have not changed. Afterwards tabs_ holds one entry per tab of this snapshot, in its order, ready
// for the next call.
std::string SnapshotTextCache::encode(const WindowSessionSnapshot& snapshot,
                                      const std::vector<nlohmann::json>& unreadableTabs) {
    constexpr auto none = static_cast<std::size_t>(-1);
    auto count = snapshot.tabs.size();
    // Which kept text each tab can use: same place, or one over after a tab was opened,
    // closed or moved. Tabs without one are encoded first, so a throw changes nothing.
    std::vector<std::size_t> from(count, none);
    std::vector<bool> taken(tabs_.size(), false);
    std::vector<Entry> fresh;
    // Stays true while each reused text keeps its place; then just the changed entries are
    // replaced and the list is not rebuilt.
    bool inPlace = count == tabs_.size();
    for (std::size_t i = 0; i < count; ++i) {
        auto& tab = snapshot.tabs[i];
        // With A, B, C kept and B closed, the new tabs A, C find their texts at 0 and 2. For the
        // first tab i - 1 wraps to the largest value, which the size check rejects. A tab moved
        // farther than one place is encoded again.
        for (std::size_t j : {i, i + 1, i - 1})
            if (j < tabs_.size() && !taken[j] && sameText(tabs_[j], tab)) {
                from[i] = j;
                taken[j] = true;
                break;
            }
        if (from[i] != none) {
            inPlace = inPlace && from[i] == i;
            continue;
        }
        // Copying the record still shares the nodes of its split tree with the snapshot.
        Entry e{tab, {}, {}};
        e.record.webSplitTree = deepCopy(tab.webSplitTree);
        // A file name filled into a shared node later would show in the kept record as well, and
        // both would look equal. The names are therefore noted apart, as they were when the text
        // was made.
        collectScrollback(tab.splitTree, e.scrollbackFiles);
        JSONWriter w(e.text);
        tab.write(w, SavedDateForm::iso8601);
        fresh.push_back(std::move(e));
    }
    encodedLastTime_ = fresh.size();
    // The new entries are in tab order, so one iterator walking forward hands each to its place.
    // From here on the kept list changes.
    auto next = fresh.begin();
    if (inPlace) {
        for (std::size_t i = 0; i < count; ++i)
            if (from[i] == none) tabs_[i] = std::move(*next++);
    } else {
        // Each kept entry is moved out at most once, as taken allowed one tab per entry. Entries
        // that no tab took are dropped with the old list.
        std::vector<Entry> kept;
        kept.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            kept.push_back(from[i] == none ? std::move(*next++) : std::move(tabs_[from[i]]));
        tabs_ = std::move(kept);
    }
    // One more byte per tab for its comma.
    std::size_t textSize = 0;
    for (auto& e : tabs_)
        textSize += e.text.size() + 1;

    std::string out;
    out.reserve(textSize + 1024);
    JSONWriter w(out);
    writeHead(w, snapshot);
    w.beginArray();
    // The writer only tracks commas: the list is joined here and the writer closes it.
    bool first = true;
    auto put = [&](std::string_view text) {
        if (!first) out += ',';
        first = false;
        out += text;
    };
    for (auto& e : tabs_)
        put(e.text);
    for (auto& raw : unreadableTabs) {
        std::string text;
        // Encoded into a text of its own so that put can decide about the comma.
        JSONWriter(text).rawJSON(raw);
        put(text);
    }
    w.endArray();
    writeTail(w, snapshot);
    return out;
}

std::expected<WindowSessionSnapshot, std::string> WindowSessionSnapshot::decode(std::string_view text) {
    auto json = parseJSON(text);
    if (!json) return std::unexpected(std::string("not JSON"));
    return decodeJSON(*json);
}

// A tab that cannot be read is set aside and the rest goes on, while a missing version, window id,
// tab list or date fails the whole snapshot. The reader's exceptions end here and come back as the
// error text.
std::expected<WindowSessionSnapshot, std::string>
WindowSessionSnapshot::decodeJSON(const nlohmann::json& value) {
    try {
        RecordReader r(value, "WindowSessionSnapshot");
        WindowSessionSnapshot s;
        auto version = r.integer("schemaVersion");
        if (!version) r.fail("schemaVersion", "missing");
        s.schemaVersion = static_cast<int>(*version);
        auto id = r.uuid("windowID");
        if (!id) r.fail("windowID", "missing");
        s.windowID = *id;
        if (auto* f = r.raw("frame")) {
            RecordReader fr(*f, "SavedWindowFrame");
            SavedWindowFrame frame;
            auto need = [&](const char* key) {
                auto v = fr.number(key);
                if (!v) fr.fail(key, "missing");
                return *v;
            };
            frame.x = need("x");
            frame.y = need("y");
            frame.width = need("width");
            frame.height = need("height");
            frame.screenName = fr.string("screenName");
            s.frame = frame;
        }
        auto& tabs = r.required("tabs");
        if (!tabs.is_array()) r.fail("tabs", "not a list");
        auto active = readIndex(r, "activeTabIndex");
        std::optional<int> remapped;
        int index = 0;
        for (auto& t : tabs) {
            auto tab = SavedTabState::decode(t, SavedDateForm::iso8601);
            if (tab) {
                // Dropping tabs shifts the later ones. With tabs 0, 1, 2, active 2 and tab 1
                // unreadable, the active tab is now at 1. If the active tab itself is dropped, no
                // index is set.
                if (active && *active == index) remapped = static_cast<int>(s.tabs.size());
                s.tabs.push_back(std::move(*tab));
            } else {
                kLog.error("dropping a saved tab that cannot be read: {}", tab.error());
                // The raw value is kept so that encoding can write the tab back instead of losing
                // it.
                s.unreadableTabs.push_back(t);
            }
            ++index;
        }
        // With nothing dropped the stored index is passed on as it is, even when it lies past the
        // last tab.
        s.activeTabIndex = s.unreadableTabs.empty() ? active : remapped;
        s.createdAt = requiredDate(r, "createdAt");
        s.updatedAt = requiredDate(r, "updatedAt");
        return s;
    } catch (const RecordReadFailure& e) {
        return std::unexpected(std::string(e.what()));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::string WindowSessionStore::OwnerLock::encode() const {
    OrderedJSON j = OrderedJSON::object();
    j["pid"] = pid;
    j["bootID"] = bootID;
    j["instanceID"] = instanceID;
    j["acquiredAt"] = SavedDates::formatISO8601(acquiredAt);
    return compactText(j);
}

// A missing field or a pid outside 32 bits gives none, not a half-filled record. claimLock uses
// the result to name the holder, releaseLock to see whether the file is its own.
std::optional<WindowSessionStore::OwnerLock> WindowSessionStore::OwnerLock::decode(std::string_view text) {
    auto json = parseJSON(text);
    if (!json) return std::nullopt;
    try {
        RecordReader r(*json, "OwnerLock");
        OwnerLock lock;
        auto pid = r.integer("pid");
        auto boot = r.string("bootID");
        auto instance = r.string("instanceID");
        auto at = r.date("acquiredAt", SavedDateForm::iso8601);
        if (!pid || !boot || !instance || !at || *pid < INT32_MIN || *pid > INT32_MAX) return std::nullopt;
        lock.pid = static_cast<std::int32_t>(*pid);
        lock.bootID = *boot;
        lock.instanceID = *instance;
        lock.acquiredAt = *at;
        return lock;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string WindowSessionStore::describe(const LockError& error) {
    if (error.kind == LockError::Kind::writeFailed) return "The window's lock file could not be written.";
    return fmt::format("The window is open in another running process (pid {}, instance {}).", error.pid,
                       error.instanceID);
}

// The store is not deleted, so its destructor does not run at exit. Checkpoints still waiting then
// are made by calling flushAll.
WindowSessionStore& WindowSessionStore::shared() {
    static WindowSessionStore* store = new WindowSessionStore(
        Environment{OrvaneStorageIdentity::windowsRoot(), OrvaneStorageIdentity::bootID(),
                    OrvaneStorageIdentity::instanceID()});
    return *store;
}

WindowSessionStore::WindowSessionStore(Environment environment)
    : env_(std::move(environment)), queue_(std::make_unique<SerialQueue>("dev.orvane.WindowSessionStore")) {}

// Waiting on the queue lets the records queued before go first. Pending checkpoints are cancelled,
// not made: their records stay in the log, where the next load finds them. Closing the lock
// descriptors gives up the kernel locks.
WindowSessionStore::~WindowSessionStore() {
    queue_->sync([this] {
        std::lock_guard state(stateMutex_);
        for (auto& [id, item] : pendingCheckpoints_)
            item.cancel();
        for (auto& [id, fd] : heldLocks_)
            ::close(fd);
        heldLocks_.clear();
        for (auto& [id, wal] : walFiles_)
            ::close(wal.fd);
        walFiles_.clear();
    });
    // The queue goes while the members its jobs use still exist.
    queue_.reset();
}

fs::path WindowSessionStore::windowFolder(const UUID& windowID) const {
    return env_.windowsRoot / windowID.uuidString();
}

// A failure is not reported here; it shows when a file in the folder is opened or written.
void WindowSessionStore::ensureWindowDir(const UUID& windowID) {
    std::error_code ec;
    fs::create_directories(windowFolder(windowID), ec);
}

void WindowSessionStore::keepAsideOnce(const fs::path& path) {
    // Once per content: the same broken file is not copied at every checkpoint.
    auto key =
        path.string() + "#" + std::to_string(std::hash<std::string>{}(readWholeFile(path).value_or("")));
    if (keptAside_.contains(key)) return;
    // The content is marked as kept after a successful copy, so a failed one is tried again next
    // time.
    if (auto copy = keepUnreadableCopy(path)) {
        keptAside_.insert(key);
        kLog.error("kept an unreadable session file aside as {}", copy->string());
    }
}

// The caller must hold stateMutex_. Despite the name, recordSync also runs this on its own thread
// when the queue has no records waiting.
void WindowSessionStore::recordOnQueue(const UUID& windowID, std::string line, bool schedule) {
    knownWindowIDs_.insert(windowID);
    // An open log means the folder was made before, which saves the call on most appends.
    if (!walFiles_.contains(windowID)) ensureWindowDir(windowID);
    if (line.empty()) return; // could not be encoded, already reported
    appendWAL(windowID, line);
    if (schedule) scheduleCheckpoint(windowID);
}

// Encoded on the caller's thread, so the store's queue only writes.
std::string WindowSessionStore::encodeForLog(const WindowSessionSnapshot& snapshot) {
    // An empty text stands for failure, which recordOnQueue tests before it appends.
    try {
        // Held for the whole encoding: callers on several threads share the caches, and encoding
        // changes them.
        std::lock_guard lock(encodingMutex_);
        auto& cache = textCaches_[snapshot.windowID];
        // A tab kept from an unreadable record goes back in.
        if (auto it = carriedTabs_.find(snapshot.windowID);
            it != carriedTabs_.end() && snapshot.unreadableTabs.empty())
            return cache.encode(snapshot, it->second);
        return cache.encode(snapshot);
    } catch (const std::exception& e) {
        kLog.error("a session snapshot could not be encoded: {}", e.what());
        return {};
    }
}

void WindowSessionStore::record(const WindowSessionSnapshot& snapshot) {
    auto line = encodeForLog(snapshot);
    // Raised before the job is queued and lowered after its append, so recordSync does not see
    // zero while a queued record is still unwritten.
    queuedRecords_.fetch_add(1);
    queue_->async([this, id = snapshot.windowID, l = std::move(line)]() mutable {
        std::lock_guard state(stateMutex_);
        recordOnQueue(id, std::move(l), true);
        queuedRecords_.fetch_sub(1);
    });
}

// The record is in the log, or its failure reported, when this returns. No checkpoint is
// scheduled: the line waits there for the next one.
void WindowSessionStore::recordSync(const WindowSessionSnapshot& snapshot) {
    auto line = encodeForLog(snapshot);
    // Nothing of ours waits on the queue: append here, without waking its thread twice.
    // A record still queued goes first, so the log keeps the callers' order.
    if (!queue_->isCurrent() && queuedRecords_.load() == 0) {
        std::lock_guard state(stateMutex_);
        // Asked again under the lock, since another thread may have queued a record after the
        // first look.
        if (queuedRecords_.load() == 0) {
            recordOnQueue(snapshot.windowID, std::move(line), false);
            return;
        }
    }
    // The line is still whole here, as it is moved in the branch that returns.
    queue_->sync([&] {
        std::lock_guard state(stateMutex_);
        recordOnQueue(snapshot.windowID, std::move(line), false);
    });
}

void WindowSessionStore::closeWAL(const UUID& windowID) {
    if (auto it = walFiles_.find(windowID); it != walFiles_.end()) {
        ::close(it->second.fd);
        walFiles_.erase(it);
    }
}

// Appends one record as a line through a descriptor that stays open. A failed open, write or sync
// leads to the rewrite of the whole file at the end. The caller must hold stateMutex_.
void WindowSessionStore::appendWAL(const UUID& windowID, const std::string& line) {
    auto it = walFiles_.find(windowID);
    if (it == walFiles_.end()) {
        // The log stays open per window until the next checkpoint replaces it.
        auto path = windowFolder(windowID) / "wal.log";
        // Reading is needed to look at the last byte; O_APPEND puts each write at the end,
        // wherever that is by then.
        int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            struct stat st {};
            // An empty log counts as ending cleanly. Otherwise its last byte must be a line feed,
            // and a byte that cannot be read counts as torn.
            bool clean = true;
            if (::fstat(fd, &st) != 0) {
                ::close(fd);
                fd = -1;
            } else if (st.st_size > 0) {
                char last = 0;
                clean = ::pread(fd, &last, 1, st.st_size - 1) == 1 && last == '\n';
            }
            if (fd >= 0) it = walFiles_.emplace(windowID, WALFile{fd, clean, st.st_size}).first;
        }
    }
    if (it != walFiles_.end()) {
        auto& wal = it->second;
        // Someone else wrote to or removed the log since our last append: look again.
        struct stat st {};
        // A link count of zero means the path no longer leads to this file, so anything appended
        // would be lost. The second pass opens whatever the path holds now, or creates it.
        if (::fstat(wal.fd, &st) != 0 || st.st_nlink == 0) {
            closeWAL(windowID);
            return appendWAL(windowID, line);
        }
        // The size kept from our own appends no longer fits, so what is known about the last byte
        // may be wrong too.
        if (st.st_size != wal.size) {
            char last = 0;
            wal.endsClean =
                st.st_size == 0 || (::pread(wal.fd, &last, 1, st.st_size - 1) == 1 && last == '\n');
            wal.size = st.st_size;
        }
        // A record torn by a crash has no line feed; start on a fresh line so the torn
        // bytes never glue onto this record. One write: the record is never split apart.
        static char lineFeed = '\n';
        // After a torn ending a record of 10 bytes is written as line feed, record, line feed: 12
        // bytes, and 11 after a clean one.
        iovec parts[3];
        int count = 0;
        if (!wal.endsClean) parts[count++] = {&lineFeed, 1};
        // iovec has no const form; writev just reads the bytes.
        parts[count++] = {const_cast<char*>(line.data()), line.size()};
        parts[count++] = {&lineFeed, 1};
        off_t added = static_cast<off_t>(line.size() + (wal.endsClean ? 1 : 2));
        bool ok = writeAll(wal.fd, parts, count);
        // Without durableAppend the record is left to the system's cache, which outlives this
        // process but not a power loss.
        if (ok && env_.durableAppend) ok = ::fdatasync(wal.fd) == 0;
        wal.endsClean = ok;
        wal.size += added;
        if (ok) return;
        // The file may now end in a part of the record, and the rewrite below replaces it, so this
        // descriptor is of no more use.
        closeWAL(windowID);
    }
    // Could not append in place: rewrite the whole log with the record added.
    auto path = windowFolder(windowID) / "wal.log";
    std::string whole = readWholeFile(path).value_or(std::string());
    // Ends a torn part so that the record starts its own line. If the record was written and just
    // the sync failed, it appears twice, which does no harm as the last readable line counts.
    if (!whole.empty() && whole.back() != '\n') whole.push_back('\n');
    whole += line;
    whole += '\n';
    auto written = AtomicFileWriter::write(path, whole, {.mode = 0600, .durable = env_.durableAppend});
    if (!written) kLog.error("the session log could not be written: {}", orvane::describe(written.error()));
}

// Each record starts the wait again: with a delay of 2 s and records at 0 s and 1 s, one
// checkpoint runs at 3 s.
void WindowSessionStore::scheduleCheckpoint(const UUID& windowID) {
    if (auto it = pendingCheckpoints_.find(windowID); it != pendingCheckpoints_.end()) it->second.cancel();
    pendingCheckpoints_[windowID] = queue_->after(env_.checkpointDelay, [this, windowID] {
        // This runs later on the queue, after the scheduling caller has let go of the lock.
        std::lock_guard state(stateMutex_);
        performCheckpoint(windowID);
    });
}

// Searches backwards for the newest line that decodes. In "A\nB\nC" with C torn, C fails, the end
// moves to the second line feed and B is returned. A closing line feed gives an empty piece, which
// is skipped.
std::optional<WindowSessionStore::WALRecord> WindowSessionStore::readLastValidWAL(const UUID& windowID) {
    auto bytes = readWholeFile(windowFolder(windowID) / "wal.log");
    if (!bytes || bytes->empty()) return std::nullopt;
    std::string_view all(*bytes);
    std::size_t end = all.size();
    while (end > 0) {
        std::size_t start = all.rfind('\n', end - 1);
        std::size_t from = start == std::string_view::npos ? 0 : start + 1;
        auto piece = all.substr(from, end - from);
        if (!piece.empty()) {
            if (auto s = WindowSessionSnapshot::decode(piece))
                return WALRecord{std::string(piece), std::move(*s)};
        }
        if (start == std::string_view::npos) break;
        end = start;
    }
    return std::nullopt;
}

// Folds the log into the snapshot; the caller must hold stateMutex_. The order is backup,
// snapshot, log, so the newest state is on disk in at least one file at each step.
void WindowSessionStore::performCheckpoint(const UUID& windowID) {
    auto newest = readLastValidWAL(windowID);
    // No readable record means nothing newer than the snapshot, so the files stay as they are.
    if (!newest) return;
    auto folder = windowFolder(windowID);
    auto snapshotPath = folder / "snapshot.json";
    if (auto current = readWholeFile(snapshotPath)) {
        auto known = lastSnapshotBytes_.find(windowID);
        // Bytes this store wrote or loaded itself need no second decoding; anything else has to
        // prove readable.
        bool readable = (known != lastSnapshotBytes_.end() && known->second == *current) ||
                        WindowSessionSnapshot::decode(*current).has_value();
        // An unreadable snapshot must not become the backup, as it would replace the last good
        // one. It is copied aside instead.
        if (readable) {
            auto bak = AtomicFileWriter::write(folder / "snapshot.json.bak", *current, {.mode = 0600});
            if (!bak)
                kLog.error("the session backup could not be written: {}", orvane::describe(bak.error()));
        } else {
            keepAsideOnce(snapshotPath);
        }
    }
    auto written = AtomicFileWriter::write(snapshotPath, newest->line, {.mode = 0600});
    if (!written) {
        // The log is the only copy of the newest state: keep it for the next attempt or launch.
        kLog.error("the session snapshot could not be written, keeping the log: {}",
                   orvane::describe(written.error()));
        return;
    }
    // Kept for the comparison at the next checkpoint.
    lastSnapshotBytes_[windowID] = std::move(newest->line);
    // Emptying replaces the file: the open descriptor would point at the old one.
    closeWAL(windowID);
    // If this fails, the last readable line still equals the new snapshot, so a load gives the
    // same state.
    auto emptied = AtomicFileWriter::write(folder / "wal.log", "", {.mode = 0600, .durable = false});
    if (!emptied) kLog.error("the session log could not be emptied: {}", orvane::describe(emptied.error()));
}

// Records queued before this call are written first, as the queue runs its jobs in order. The
// waiting checkpoint is dropped because this one does its work.
void WindowSessionStore::checkpointNow(const UUID& windowID) {
    queue_->sync([&] {
        std::lock_guard state(stateMutex_);
        if (auto it = pendingCheckpoints_.find(windowID); it != pendingCheckpoints_.end()) {
            it->second.cancel();
            pendingCheckpoints_.erase(it);
        }
        performCheckpoint(windowID);
    });
}

// Covers each window recorded or loaded through this store; those with an empty log cost one read.
void WindowSessionStore::flushAll() {
    queue_->sync([&] {
        std::lock_guard state(stateMutex_);
        for (auto& id : knownWindowIDs_) {
            if (auto it = pendingCheckpoints_.find(id); it != pendingCheckpoints_.end()) {
                it->second.cancel();
                pendingCheckpoints_.erase(it);
            }
            performCheckpoint(id);
        }
    });
}

// Returns the newest state that can be read, or none when no file gives one. Unreadable files are
// copied aside before a later checkpoint can replace them.
std::optional<WindowSessionSnapshot> WindowSessionStore::load(const UUID& windowID) {
    return queue_->syncResult([&]() -> std::optional<WindowSessionSnapshot> {
        std::lock_guard state(stateMutex_);
        knownWindowIDs_.insert(windowID);
        auto folder = windowFolder(windowID);
        // Later snapshots come without the unreadable tabs, so these are remembered here for
        // encodeForLog to put back. The source file is copied aside too.
        auto carry = [&](const WindowSessionSnapshot& s, const fs::path& source) {
            if (s.unreadableTabs.empty()) return;
            keepAsideOnce(source);
            std::lock_guard lock(encodingMutex_);
            carriedTabs_[windowID] = s.unreadableTabs;
        };
        // A checkpoint empties the log, so a record found here is at least as new as the snapshot.
        // It also means the last run ended without a final checkpoint, which marks the window as
        // recovered.
        if (auto wal = readLastValidWAL(windowID)) {
            recoveredFromCrash_.insert(windowID);
            carry(wal->snapshot, folder / "wal.log");
            return std::move(wal->snapshot);
        }
        // The backup is tried when the snapshot is missing or cannot be decoded.
        for (auto name : {"snapshot.json", "snapshot.json.bak"}) {
            auto path = folder / name;
            auto bytes = readWholeFile(path);
            if (!bytes) continue;
            auto s = WindowSessionSnapshot::decode(*bytes);
            if (!s) {
                keepAsideOnce(path);
                continue;
            }
            carry(*s, path);
            // Just the main file is remembered, since performCheckpoint compares these bytes with
            // snapshot.json.
            if (std::string_view(name) == "snapshot.json") lastSnapshotBytes_[windowID] = *bytes;
            return std::move(*s);
        }
        return std::nullopt;
    });
}

// Takes the window for this process without waiting. Success needs both the kernel lock and the
// owner's details written to the file.
std::expected<void, WindowSessionStore::LockError> WindowSessionStore::claimLock(const UUID& windowID) {
    return queue_->syncResult([&]() -> std::expected<void, LockError> {
        std::lock_guard state(stateMutex_);
        ensureWindowDir(windowID);
        auto path = windowFolder(windowID) / "owner.lock";
        int fd;
        // A repeated claim uses the descriptor it has: flock belongs to the open file, so opening
        // it again would clash with our own lock.
        if (auto it = heldLocks_.find(windowID); it != heldLocks_.end()) {
            fd = it->second;
        } else {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) return std::unexpected(LockError{LockError::Kind::writeFailed, 0, {}});
            // The kernel's lock decides: it dies with its owner, whatever the file says.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                // Read for the error message alone; a file that cannot be decoded gives pid 0 and
                // an empty instance.
                auto owner = OwnerLock::decode(readWholeFile(path).value_or(""));
                ::close(fd);
                return std::unexpected(LockError{LockError::Kind::ownedByLiveProcess, owner ? owner->pid : 0,
                                                 owner ? owner->instanceID : std::string()});
            }
            heldLocks_[windowID] = fd;
        }
        OwnerLock lock{static_cast<std::int32_t>(::getpid()), env_.bootID, env_.instanceID,
                       SavedDates::now()};
        auto text = lock.encode();
        // Written in place: replacing the file would leave the kernel lock on a dead inode.
        bool ok = ::ftruncate(fd, 0) == 0 &&
                  ::pwrite(fd, text.data(), text.size(), 0) == ssize_t(text.size()) && ::fdatasync(fd) == 0;
        if (!ok) return std::unexpected(LockError{LockError::Kind::writeFailed, 0, {}});
        return {};
    });
}

void WindowSessionStore::releaseLock(const UUID& windowID) {
    queue_->sync([&] {
        std::lock_guard state(stateMutex_);
        auto path = windowFolder(windowID) / "owner.lock";
        auto owner = OwnerLock::decode(readWholeFile(path).value_or(""));
        // The file is deleted just when it names this process and instance, so another owner's
        // file stays.
        if (owner && owner->pid == ::getpid() && owner->instanceID == env_.instanceID) {
            std::error_code ec;
            // Deleted while the kernel lock is still held. Closing first would let another process
            // claim the file, which would then be removed from under it.
            fs::remove(path, ec);
        }
        if (auto it = heldLocks_.find(windowID); it != heldLocks_.end()) {
            ::close(it->second);
            heldLocks_.erase(it);
        }
        // The window is closing: its tabs' texts are not needed any more.
        std::lock_guard lock(encodingMutex_);
        // Should the window be recorded again, its tabs are encoded afresh.
        textCaches_.erase(windowID);
    });
}

// Returns a copy, taken after the jobs already queued, so a load still under way is counted.
std::set<UUID> WindowSessionStore::recoveredFromCrash() {
    return queue_->syncResult([&] {
        std::lock_guard state(stateMutex_);
        return recoveredFromCrash_;
    });
}

// The lock is needed even on the queue, because recordSync may add an id from its caller's thread.
std::set<UUID> WindowSessionStore::knownWindowIDs() {
    return queue_->syncResult([&] {
        std::lock_guard state(stateMutex_);
        return knownWindowIDs_;
    });
}

} // namespace orvane
