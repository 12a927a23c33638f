#include "workspace/WindowSessionStore.h"

#include "AtomicFileWriter.h"
#include "JSONValue.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "platform/OrvaneLog.h"
#include "workspace/JSONWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace fs = std::filesystem;

namespace {

const OrvaneLog kLog("WindowSessionStore");

std::optional<int> readIndex(const RecordReader& r, const char* key) {
    auto v = r.integer(key);
    if (!v) return std::nullopt;
    if (*v < INT32_MIN || *v > INT32_MAX) r.fail(key, "out of range");
    return static_cast<int>(*v);
}

SavedDate requiredDate(const RecordReader& r, const char* key) {
    auto d = r.date(key, SavedDateForm::iso8601);
    if (!d) r.fail(key, "missing");
    return *d;
}

bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

std::string WindowSessionSnapshot::encode() const {
    std::string out;
    out.reserve(4096 + tabs.size() * 1024);
    JSONWriter w(out);
    w.beginObject();
    w.field("schemaVersion", schemaVersion);
    w.field("windowID", windowID);
    if (frame) {
        w.key("frame");
        w.beginObject();
        w.field("x", frame->x);
        w.field("y", frame->y);
        w.field("width", frame->width);
        w.field("height", frame->height);
        w.field("screenName", frame->screenName);
        w.endObject();
    }
    w.key("tabs");
    w.beginArray();
    for (auto& t : tabs)
        t.write(w, SavedDateForm::iso8601);
    for (auto& raw : unreadableTabs)
        w.rawJSON(raw);
    w.endArray();
    w.field("activeTabIndex", activeTabIndex);
    w.dateField("createdAt", createdAt, SavedDateForm::iso8601);
    w.dateField("updatedAt", updatedAt, SavedDateForm::iso8601);
    w.endObject();
    return out;
}

std::expected<WindowSessionSnapshot, std::string> WindowSessionSnapshot::decode(std::string_view text) {
    auto json = parseJSON(text);
    if (!json) return std::unexpected(std::string("not JSON"));
    return decodeJSON(*json);
}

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
                if (active && *active == index) remapped = static_cast<int>(s.tabs.size());
                s.tabs.push_back(std::move(*tab));
            } else {
                kLog.error("dropping a saved tab that cannot be read: {}", tab.error());
                s.unreadableTabs.push_back(t);
            }
            ++index;
        }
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

WindowSessionStore& WindowSessionStore::shared() {
    static WindowSessionStore* store = new WindowSessionStore(
        Environment{OrvaneStorageIdentity::windowsRoot(), OrvaneStorageIdentity::bootID(),
                    OrvaneStorageIdentity::instanceID()});
    return *store;
}

WindowSessionStore::WindowSessionStore(Environment environment)
    : env_(std::move(environment)), queue_(std::make_unique<SerialQueue>("dev.orvane.WindowSessionStore")) {}

WindowSessionStore::~WindowSessionStore() {
    queue_->sync([this] {
        for (auto& [id, item] : pendingCheckpoints_)
            item.cancel();
        for (auto& [id, fd] : heldLocks_)
            ::close(fd);
        heldLocks_.clear();
        for (auto& [id, wal] : walFiles_)
            ::close(wal.fd);
        walFiles_.clear();
    });
    queue_.reset();
}

fs::path WindowSessionStore::windowFolder(const UUID& windowID) const {
    return env_.windowsRoot / windowID.uuidString();
}

void WindowSessionStore::ensureWindowDir(const UUID& windowID) {
    std::error_code ec;
    fs::create_directories(windowFolder(windowID), ec);
}

void WindowSessionStore::keepAsideOnce(const fs::path& path) {
    // Once per content: the same broken file is not copied at every checkpoint.
    auto key =
        path.string() + "#" + std::to_string(std::hash<std::string>{}(readWholeFile(path).value_or("")));
    if (keptAside_.contains(key)) return;
    if (auto copy = keepUnreadableCopy(path)) {
        keptAside_.insert(key);
        kLog.error("kept an unreadable session file aside as {}", copy->string());
    }
}

void WindowSessionStore::recordOnQueue(WindowSessionSnapshot snapshot, std::string line, bool schedule) {
    knownWindowIDs_.insert(snapshot.windowID);
    if (!walFiles_.contains(snapshot.windowID)) ensureWindowDir(snapshot.windowID);
    if (auto it = carriedTabs_.find(snapshot.windowID);
        it != carriedTabs_.end() && snapshot.unreadableTabs.empty()) {
        // Rare: a tab kept from an unreadable record goes back in, so encode again here.
        snapshot.unreadableTabs = it->second;
        line.clear();
    }
    if (line.empty()) {
        try {
            line = snapshot.encode();
        } catch (const std::exception& e) {
            kLog.error("a session snapshot could not be encoded: {}", e.what());
            return;
        }
    }
    line.push_back('\n');
    appendWAL(snapshot.windowID, line);
    if (schedule) scheduleCheckpoint(snapshot.windowID);
}

namespace {
// Encoded on the caller's thread, so the store's queue only writes.
std::string encodeForLog(const WindowSessionSnapshot& snapshot) {
    try {
        std::string line;
        if (snapshot.unreadableTabs.empty()) line = snapshot.encode();
        return line;
    } catch (const std::exception&) {
        return {};
    }
}
} // namespace

void WindowSessionStore::record(WindowSessionSnapshot snapshot) {
    auto line = encodeForLog(snapshot);
    queue_->async([this, s = std::move(snapshot), l = std::move(line)]() mutable {
        recordOnQueue(std::move(s), std::move(l), true);
    });
}

void WindowSessionStore::recordSync(WindowSessionSnapshot snapshot) {
    auto line = encodeForLog(snapshot);
    queue_->sync([&] { recordOnQueue(std::move(snapshot), std::move(line), false); });
}

void WindowSessionStore::closeWAL(const UUID& windowID) {
    if (auto it = walFiles_.find(windowID); it != walFiles_.end()) {
        ::close(it->second.fd);
        walFiles_.erase(it);
    }
}

void WindowSessionStore::appendWAL(const UUID& windowID, std::string& line) {
    auto path = windowFolder(windowID) / "wal.log";
    auto it = walFiles_.find(windowID);
    if (it == walFiles_.end()) {
        // The log stays open per window until the next checkpoint replaces it.
        int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            struct stat st {};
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
        if (::fstat(wal.fd, &st) != 0 || st.st_nlink == 0) {
            closeWAL(windowID);
            return appendWAL(windowID, line);
        }
        if (st.st_size != wal.size) {
            char last = 0;
            wal.endsClean =
                st.st_size == 0 || (::pread(wal.fd, &last, 1, st.st_size - 1) == 1 && last == '\n');
            wal.size = st.st_size;
        }
        // A record torn by a crash has no line feed; start on a fresh line so the torn
        // bytes never glue onto this record.
        const char* data = line.data();
        std::size_t size = line.size();
        bool ok = true;
        off_t added = static_cast<off_t>(size);
        if (!wal.endsClean) {
            ok = writeAll(wal.fd, "\n", 1);
            added += 1;
        }
        ok = ok && writeAll(wal.fd, data, size);
        if (ok && env_.durableAppend) ok = ::fdatasync(wal.fd) == 0;
        wal.endsClean = ok;
        wal.size += added;
        if (ok) return;
        closeWAL(windowID);
    }
    // Could not append in place: rewrite the whole log with the record added.
    std::string whole = readWholeFile(path).value_or(std::string());
    if (!whole.empty() && whole.back() != '\n') whole.push_back('\n');
    whole += line;
    auto written = AtomicFileWriter::write(path, whole, {.mode = 0600, .durable = env_.durableAppend});
    if (!written) kLog.error("the session log could not be written: {}", orvane::describe(written.error()));
}

void WindowSessionStore::scheduleCheckpoint(const UUID& windowID) {
    if (auto it = pendingCheckpoints_.find(windowID); it != pendingCheckpoints_.end()) it->second.cancel();
    pendingCheckpoints_[windowID] =
        queue_->after(env_.checkpointDelay, [this, windowID] { performCheckpoint(windowID); });
}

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

void WindowSessionStore::performCheckpoint(const UUID& windowID) {
    auto newest = readLastValidWAL(windowID);
    if (!newest) return;
    auto folder = windowFolder(windowID);
    auto snapshotPath = folder / "snapshot.json";
    if (auto current = readWholeFile(snapshotPath)) {
        auto known = lastSnapshotBytes_.find(windowID);
        bool readable = (known != lastSnapshotBytes_.end() && known->second == *current) ||
                        WindowSessionSnapshot::decode(*current).has_value();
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
    lastSnapshotBytes_[windowID] = std::move(newest->line);
    // Emptying replaces the file: the open descriptor would point at the old one.
    closeWAL(windowID);
    auto emptied = AtomicFileWriter::write(folder / "wal.log", "", {.mode = 0600, .durable = false});
    if (!emptied) kLog.error("the session log could not be emptied: {}", orvane::describe(emptied.error()));
}

void WindowSessionStore::checkpointNow(const UUID& windowID) {
    queue_->sync([&] {
        if (auto it = pendingCheckpoints_.find(windowID); it != pendingCheckpoints_.end()) {
            it->second.cancel();
            pendingCheckpoints_.erase(it);
        }
        performCheckpoint(windowID);
    });
}

void WindowSessionStore::flushAll() {
    queue_->sync([&] {
        for (auto& id : knownWindowIDs_) {
            if (auto it = pendingCheckpoints_.find(id); it != pendingCheckpoints_.end()) {
                it->second.cancel();
                pendingCheckpoints_.erase(it);
            }
            performCheckpoint(id);
        }
    });
}

std::optional<WindowSessionSnapshot> WindowSessionStore::load(const UUID& windowID) {
    return queue_->syncResult([&]() -> std::optional<WindowSessionSnapshot> {
        knownWindowIDs_.insert(windowID);
        auto folder = windowFolder(windowID);
        auto carry = [&](const WindowSessionSnapshot& s, const fs::path& source) {
            if (s.unreadableTabs.empty()) return;
            keepAsideOnce(source);
            carriedTabs_[windowID] = s.unreadableTabs;
        };
        if (auto wal = readLastValidWAL(windowID)) {
            recoveredFromCrash_.insert(windowID);
            carry(wal->snapshot, folder / "wal.log");
            return std::move(wal->snapshot);
        }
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
            if (std::string_view(name) == "snapshot.json") lastSnapshotBytes_[windowID] = *bytes;
            return std::move(*s);
        }
        return std::nullopt;
    });
}

std::expected<void, WindowSessionStore::LockError> WindowSessionStore::claimLock(const UUID& windowID) {
    return queue_->syncResult([&]() -> std::expected<void, LockError> {
        ensureWindowDir(windowID);
        auto path = windowFolder(windowID) / "owner.lock";
        int fd;
        if (auto it = heldLocks_.find(windowID); it != heldLocks_.end()) {
            fd = it->second;
        } else {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) return std::unexpected(LockError{LockError::Kind::writeFailed, 0, {}});
            // The kernel's lock decides: it dies with its owner, whatever the file says.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
        auto path = windowFolder(windowID) / "owner.lock";
        auto owner = OwnerLock::decode(readWholeFile(path).value_or(""));
        if (owner && owner->pid == ::getpid() && owner->instanceID == env_.instanceID) {
            std::error_code ec;
            fs::remove(path, ec);
        }
        if (auto it = heldLocks_.find(windowID); it != heldLocks_.end()) {
            ::close(it->second);
            heldLocks_.erase(it);
        }
    });
}

std::set<UUID> WindowSessionStore::recoveredFromCrash() {
    return queue_->syncResult([&] { return recoveredFromCrash_; });
}

std::set<UUID> WindowSessionStore::knownWindowIDs() {
    return queue_->syncResult([&] { return knownWindowIDs_; });
}

} // namespace orvane
