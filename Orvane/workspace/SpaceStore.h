#pragma once

// Spaces: named, coloured stages of the workspace. Every tab and project lives in one; a
// window shows one at a time. The list lives in "spaces.json" (with "spaces.json.bak"); a file
// that cannot be read is copied aside and never written over. Main thread only.
#include "JSONValue.h"
#include "OrvaneUUID.h"
#include "platform/MainQueue.h"
#include "projects/OrvaneProject.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct OrvaneSpace {
    UUID id;
    std::string name;
    TabGroupIcon icon;
    std::string colorHex = "label";
    std::optional<UUID> browserProfileID;
    double order = 0;
    OrvaneDate createdAt{};
    bool operator==(const OrvaneSpace&) const = default;
};

JSONValue encodeSpace(const OrvaneSpace& space);
std::optional<OrvaneSpace> decodeSpace(const JSONValue& j);

class OrvaneSpaceStore {
public:
    static OrvaneSpaceStore& shared();
    // A store over "spaces.json" in folder; loads at once and makes "Default" when there is none.
    explicit OrvaneSpaceStore(std::filesystem::path folder);
    ~OrvaneSpaceStore();
    OrvaneSpaceStore(const OrvaneSpaceStore&) = delete;
    OrvaneSpaceStore& operator=(const OrvaneSpaceStore&) = delete;

    static constexpr const char* didChange = "orvane.spaces.didChange";
    static constexpr const char* activeDidChange = "orvane.spaces.activeDidChange";
    static constexpr double saveDelay = 0.05;

    // Storage order; ordered() is the display order.
    const std::vector<OrvaneSpace>& spaces() const { return spaces_; }
    std::vector<OrvaneSpace> ordered() const;
    bool isReadOnlyAfterFailedLoad() const { return readOnly_; }
    const std::optional<std::string>& loadFailureMessage() const { return loadFailureMessage_; }
    const std::optional<std::string>& lastWriteError() const { return lastWriteError_; }

    std::filesystem::path fileURL() const { return folder_ / "spaces.json"; }
    std::filesystem::path backupURL() const { return folder_ / "spaces.json.bak"; }
    std::filesystem::path unreadableURL() const { return folder_ / "spaces.unreadable.json"; }

    std::optional<OrvaneSpace> space(const std::optional<UUID>& id) const;
    bool contains(const UUID& id) const { return space(id).has_value(); }
    // The first space in display order; made ("Default") when there is none.
    OrvaneSpace defaultSpace();
    // Where tabs of the project (or, without a known project, of the fallback space) live.
    UUID spaceID(const std::optional<UUID>& projectID, const std::optional<UUID>& fallback);

    OrvaneSpace create(const std::string& name, const TabGroupIcon& icon, const std::string& colorHex);
    // False when it is the only space or unknown.
    bool remove(const UUID& id);
    void rename(const UUID& id, const std::string& name);
    void setColor(const UUID& id, const std::string& hex);
    void setIcon(const UUID& id, const TabGroupIcon& icon);
    void setBrowserProfile(const UUID& id, const std::optional<UUID>& profileID);
    // Puts the space before target in display order; no target: to the end.
    void move(const UUID& id, const std::optional<UUID>& before);
    // Puts a removed space back as it was (a removal that its caller could not finish).
    void restore(const OrvaneSpace& space, std::size_t storageIndex);

    void save();
    // False (and lastWriteError set) when the file could not be written; a failed write is
    // tried again a moment later.
    bool writeNow();
    bool hasPendingSave() const { return hasPendingSave_; }

private:
    OrvaneSpace* mutableSpace(const UUID& id);
    void load();
    void enterReadOnly();
    void rebalanceIfNeeded();

    std::filesystem::path folder_;
    std::vector<OrvaneSpace> spaces_;
    bool readOnly_ = false;
    std::optional<std::string> loadFailureMessage_;
    std::optional<std::string> lastWriteError_;
    WorkItem pendingSave_;
    bool hasPendingSave_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane
