#pragma once

// The one owner of the user's projects and tasks. Main thread only. Every change saves:
// "orvane.projects.didChange" at once, the file 0.05 s after the last change of a burst.
#include "agents/AgentActivityState.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneNotificationCenter.h"
#include "projects/OrvaneProject.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct TaskBinding {
    UUID tabID;
    UUID windowID;
    bool operator==(const TaskBinding&) const = default;
};

class OrvaneProjectStore {
public:
    static OrvaneProjectStore& shared();
    // A store over "projects.json" in folder; loads at once.
    explicit OrvaneProjectStore(std::filesystem::path folder, bool observeTabs = false);
    ~OrvaneProjectStore();
    OrvaneProjectStore(const OrvaneProjectStore&) = delete;
    OrvaneProjectStore& operator=(const OrvaneProjectStore&) = delete;

    const std::vector<OrvaneProject>& projects() const { return projects_; }
    const std::map<UUID, TaskBinding>& liveBindings() const { return liveBindings_; }
    void removeLiveBinding(const UUID& taskID) { liveBindings_.erase(taskID); }
    bool isReadOnlyAfterFailedLoad() const { return readOnly_; }
    const std::optional<std::string>& loadFailureMessage() const { return loadFailureMessage_; }
    // Set when some records could not be read: they were left out, kept for the next write,
    // and the file was copied aside.
    const std::optional<std::string>& droppedRecordsMessage() const { return droppedMessage_; }
    // Why the last write, backup copy or delete failed; none after a clean write.
    const std::optional<std::string>& lastWriteError() const { return lastWriteError_; }

    std::filesystem::path fileURL() const { return folder_ / "projects.json"; }
    std::filesystem::path backupURL() const { return folder_ / "projects.json.bak"; }
    std::filesystem::path unreadableURL() const { return folder_ / "projects.unreadable.json"; }

    const OrvaneProject* project(const std::optional<UUID>& id) const;
    const OrvaneProject* projectContainingTask(const UUID& taskID) const;
    bool isTaskLive(const UUID& taskID) const { return liveBindings_.contains(taskID); }

    OrvaneProject createProject(const std::string& name, const std::string& primaryPath,
                                const std::optional<ProjectRemoteRef>& remote = std::nullopt,
                                const std::optional<UUID>& spaceID = std::nullopt);
    void rename(const UUID& projectID, const std::string& name);
    void setColor(const UUID& projectID, const std::string& hex);
    void setExpanded(const UUID& projectID, bool expanded);
    void setArchiveExpanded(const UUID& projectID, bool expanded);
    void addPath(const UUID& projectID, const std::string& path);
    void removePath(const UUID& projectID, const std::string& path);
    void setSetup(const UUID& projectID, const std::optional<ProjectSetupHook>& setup);
    void setWorktreeRootOverride(const UUID& projectID, const std::optional<std::string>& path);
    void setBranchPrefixOverride(const UUID& projectID, const std::optional<std::string>& prefix);
    void setArchiveAfterDays(const UUID& projectID, const std::optional<int>& days);
    void setSpace(const UUID& projectID, const std::optional<UUID>& spaceID);
    void remove(const UUID& projectID);

    // False when the project or task is missing (then nothing changed or saved).
    bool updateTask(const UUID& taskID, const UUID& projectID, const std::function<void(OrvaneTask&)>& change);
    std::optional<OrvaneTask> addTask(const UUID& projectID, const std::string& title, TaskKind kind,
                                      const TaskWorkspace& workspace,
                                      const std::optional<std::string>& agentID = std::nullopt,
                                      const std::optional<int>& pathIndex = std::nullopt,
                                      const std::optional<std::string>& canvasFilePath = std::nullopt,
                                      const std::optional<std::string>& url = std::nullopt,
                                      const std::optional<std::string>& agentSessionID = std::nullopt);
    void renameTask(const UUID& taskID, const UUID& projectID, const std::string& title);
    void markTaskOpened(const UUID& taskID, const UUID& projectID, const UUID& tabID, const UUID& windowID,
                        bool restoring);
    void markTaskClosed(const UUID& taskID, const UUID& projectID, OrvaneDate at);
    void archiveTask(const UUID& taskID, const UUID& projectID, OrvaneDate at);
    void unarchiveTask(const UUID& taskID, const UUID& projectID, OrvaneDate at);
    // An unknown task changes nothing and posts nothing; true when a record was removed.
    bool deleteTask(const UUID& taskID, const UUID& projectID);
    void markWorktreeMissing(const UUID& taskID, const UUID& projectID, bool missing);
    void setNotifyWhenDone(const UUID& taskID, const UUID& projectID, bool enabled);
    void setAgentRun(const UUID& taskID, const UUID& projectID, const std::optional<AgentRun>& run);
    void setTaskFavicon(const UUID& taskID, const UUID& projectID,
                        const std::optional<std::vector<std::uint8_t>>& data);

    void clearLiveBindings(const UUID& windowID);
    void markTabProcessesExited(const UUID& tabID, OrvaneDate at);
    void clearTabProcessesExited(const UUID& tabID);

    void save();
    // False (and lastWriteError set) when the file could not be written.
    bool writeNow();
    bool synchronize();

    static constexpr double saveDelay = 0.05;

private:
    OrvaneProject* mutableProject(const UUID& id);
    void load();
    void healArchiveStamps();
    void copyAside();
    std::optional<std::pair<UUID, UUID>> boundTask(const UUID& tabID) const;
    // Device, inode, size and change time: tells whether the file is still the one we saw.
    static std::string fileIdentity(const std::filesystem::path& path);

    std::filesystem::path folder_;
    std::vector<OrvaneProject> projects_;
    std::vector<JSONValue> unreadableProjects_;
    // The written text of each project, by position; empty where it changed since.
    std::vector<std::optional<std::string>> encodedProjects_;
    std::vector<std::string> encodedUnreadable_;
    std::map<UUID, TaskBinding> liveBindings_;
    bool readOnly_ = false;
    std::optional<std::string> loadFailureMessage_;
    std::optional<std::string> droppedMessage_;
    std::optional<std::string> lastWriteError_;
    // The identity of "projects.json" when this store last read or wrote it whole.
    std::optional<std::string> knownGood_;
    WorkItem pendingSave_;
    bool hasPendingSave_ = false;
    OrvaneObservation exitObserver_;
    OrvaneObservation startObserver_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane
