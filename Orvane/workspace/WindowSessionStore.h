#pragma once

#include "OrvaneUUID.h"
#include "platform/SerialQueue.h"
#include "workspace/SavedTabState.h"

#include <atomic>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace orvane {

struct SavedWindowFrame {
    double x = 0, y = 0, width = 0, height = 0;
    std::optional<std::string> screenName;
    bool operator==(const SavedWindowFrame&) const = default;
};

// One window's session: the content of "snapshot.json" and of every line of "wal.log".
struct WindowSessionSnapshot {
    int schemaVersion = 1;
    UUID windowID;
    std::optional<SavedWindowFrame> frame;
    std::vector<SavedTabState> tabs;
    std::optional<int> activeTabIndex;
    SavedDate createdAt{};
    SavedDate updatedAt{};
    // Tab records this version could not read. They are written back after the readable
    // tabs, so a tab that cannot be rebuilt keeps its record for a later launch.
    std::vector<nlohmann::json> unreadableTabs;

    bool operator==(const WindowSessionSnapshot&) const = default;

    std::string encode() const; // one line, no line feed inside
    // An unreadable tab record drops that tab only (kept in unreadableTabs, the active
    // index follows); a missing required key or a bad date fails the whole snapshot.
    static std::expected<WindowSessionSnapshot, std::string> decode(std::string_view text);
    static std::expected<WindowSessionSnapshot, std::string> decodeJSON(const nlohmann::json& value);
};

// Encodes one window's records again and again, keeping each tab's text from the last
// call: a change usually touches one tab, so only tabs whose record differs are encoded
// again. The text is byte for byte what WindowSessionSnapshot::encode() gives.
class SnapshotTextCache {
public:
    std::string encode(const WindowSessionSnapshot& snapshot) {
        return encode(snapshot, snapshot.unreadableTabs);
    }
    // With other unreadable tab records in place of the snapshot's own.
    std::string encode(const WindowSessionSnapshot& snapshot,
                       const std::vector<nlohmann::json>& unreadableTabs);
    std::size_t tabsEncodedLastTime() const { return encodedLastTime_; }

    struct Entry {
        SavedTabState record; // shares the caller's pane tree
        // Filled in place on a kept tree, so compared by value: as they were when encoded.
        std::vector<std::optional<std::string>> scrollbackFiles;
        std::string text;
    };

private:
    std::vector<Entry> tabs_;
    std::size_t encodedLastTime_ = 0;
};

class WindowSessionStore {
public:
    struct OwnerLock {
        std::int32_t pid = 0;
        std::string bootID;
        std::string instanceID;
        SavedDate acquiredAt{};
        bool operator==(const OwnerLock&) const = default;
        std::string encode() const;
        static std::optional<OwnerLock> decode(std::string_view text);
    };

    struct LockError {
        enum class Kind { ownedByLiveProcess, writeFailed };
        Kind kind = Kind::ownedByLiveProcess;
        std::int32_t pid = 0;
        std::string instanceID;
    };
    static std::string describe(const LockError& error);

    struct Environment {
        std::filesystem::path windowsRoot;
        std::string bootID;
        std::string instanceID;
        double checkpointDelay = 1.0;
        // fdatasync each appended change, so it also survives a power cut, not only a crash.
        bool durableAppend = true;
    };

    static WindowSessionStore& shared();
    explicit WindowSessionStore(Environment environment);
    ~WindowSessionStore();
    WindowSessionStore(const WindowSessionStore&) = delete;
    WindowSessionStore& operator=(const WindowSessionStore&) = delete;

    void record(const WindowSessionSnapshot& snapshot);
    void recordSync(const WindowSessionSnapshot& snapshot);
    void checkpointNow(const UUID& windowID);
    void flushAll();
    std::optional<WindowSessionSnapshot> load(const UUID& windowID);
    std::expected<void, LockError> claimLock(const UUID& windowID);
    void releaseLock(const UUID& windowID);

    std::set<UUID> recoveredFromCrash();
    std::set<UUID> knownWindowIDs();
    std::filesystem::path windowFolder(const UUID& windowID) const;
    const Environment& environment() const { return env_; }

private:
    void ensureWindowDir(const UUID& windowID);
    void appendWAL(const UUID& windowID, const std::string& line); // line without its line feed
    void closeWAL(const UUID& windowID);
    struct WALFile {
        int fd = -1;
        // The file ends with a line feed (no torn record at its end).
        bool endsClean = true;
        off_t size = 0;
    };
    std::map<UUID, WALFile> walFiles_;
    void scheduleCheckpoint(const UUID& windowID);
    void performCheckpoint(const UUID& windowID);
    struct WALRecord {
        std::string line;
        WindowSessionSnapshot snapshot;
    };
    std::optional<WALRecord> readLastValidWAL(const UUID& windowID);
    void keepAsideOnce(const std::filesystem::path& path);
    void recordOnQueue(const UUID& windowID, std::string line, bool schedule);
    std::string encodeForLog(const WindowSessionSnapshot& snapshot);

    Environment env_;
    // Held by every job of the queue, and by a change appended on its caller's thread.
    std::mutex stateMutex_;
    std::atomic<int> queuedRecords_{0};
    std::map<UUID, WorkItem> pendingCheckpoints_;
    std::set<UUID> knownWindowIDs_;
    std::set<UUID> recoveredFromCrash_;
    std::map<UUID, std::string> lastSnapshotBytes_;
    std::map<UUID, int> heldLocks_;
    std::set<std::string> keptAside_;
    // Records are encoded on the callers' threads, so what encoding needs has its own lock.
    std::mutex encodingMutex_;
    std::map<UUID, SnapshotTextCache> textCaches_;
    std::map<UUID, std::vector<nlohmann::json>> carriedTabs_;
    // Last member: destroyed first, so queued work never sees a half-destroyed store.
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace orvane
