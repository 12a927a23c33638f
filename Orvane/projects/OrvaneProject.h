#pragma once

// Projects and their tasks as stored in "projects.json". Records are plain values; their
// JSON form is strict (required keys, known enumeration texts, whole-second dates), and a
// record that does not read is reported on its own so the store can drop just that one.
#include "JSONValue.h"
#include "OrvaneUUID.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

using OrvaneDate = std::chrono::sys_seconds;

enum class TaskKind { terminal, canvas, browser };
enum class TaskStatus { active, closed };
enum class SetupEntryMode { symlink, copy };

std::string toRaw(TaskKind kind);
std::string toRaw(TaskStatus status);
std::string toRaw(SetupEntryMode mode);
std::optional<TaskKind> taskKindFromRaw(const std::string& raw);
std::optional<TaskStatus> taskStatusFromRaw(const std::string& raw);
std::optional<SetupEntryMode> setupEntryModeFromRaw(const std::string& raw);

// ISO 8601 in UTC with whole seconds and "Z"; reading also takes "+hh:mm" offsets and
// refuses fractions of a second.
std::string formatISODate(OrvaneDate date);
std::optional<OrvaneDate> parseISODate(const std::string& text);
OrvaneDate nowSeconds();

struct ProjectRemoteRef {
    std::optional<UUID> bookmarkID;
    std::string host;
    std::optional<std::string> user;
    std::optional<int> port;
    // user@host:port, with the local login name and 22 for what is absent.
    std::string connectionKey() const;
    bool operator==(const ProjectRemoteRef&) const = default;
};

struct SetupEntry {
    std::string path;
    SetupEntryMode mode = SetupEntryMode::symlink;
    bool isEnabled = true;
    bool operator==(const SetupEntry&) const = default;
};

struct ProjectSetupHook {
    std::vector<SetupEntry> entries;
    std::optional<std::string> postCreateCommand;
    std::vector<SetupEntry> enabledEntries() const;
    // Paths looked for when a project is made from a folder.
    static const std::vector<std::string>& candidatePaths();
    bool operator==(const ProjectSetupHook&) const = default;
};

struct TabGroupIcon {
    std::string kind = "symbol"; // "emoji" or "symbol"
    std::string value = "chevron.left.forwardslash.chevron.right";
    bool operator==(const TabGroupIcon&) const = default;
};

struct TaskWorktree {
    std::string path;
    std::string branch;
    bool createdByOrvane = false;
    bool operator==(const TaskWorktree&) const = default;
};

// Either the task's own worktree or (nothing) a folder of the project.
struct TaskWorkspace {
    std::optional<TaskWorktree> worktree;
    static TaskWorkspace projectPath() { return {}; }
    static TaskWorkspace ofWorktree(TaskWorktree w) { return {std::move(w)}; }
    bool operator==(const TaskWorkspace&) const = default;
};

struct OrvaneTask {
    UUID id;
    std::string title;
    TaskKind kind = TaskKind::terminal;
    TaskStatus status = TaskStatus::active;
    OrvaneDate createdAt{};
    std::optional<OrvaneDate> lastOpenedAt;
    std::optional<OrvaneDate> closedAt;
    double order = 0;
    std::optional<std::string> agentID;
    TaskWorkspace workspace;
    std::optional<int> pathIndex;
    std::optional<std::string> canvasFilePath;
    std::optional<std::string> url;
    std::optional<bool> worktreeMissing;
    std::optional<std::vector<std::uint8_t>> faviconData;
    std::optional<OrvaneDate> processExitedAt;
    std::optional<OrvaneDate> archivedAt;
    std::optional<std::string> agentSessionID;
    std::optional<bool> notifyWhenDone;

    bool isArchived(int afterDays, OrvaneDate now) const;
    // The branch the worktree has now, else the recorded one; none for a project folder.
    std::optional<std::string> displayBranch() const;
    bool operator==(const OrvaneTask&) const = default;
};

struct OrvaneProject {
    UUID id;
    std::string name;
    std::string primaryPath;
    std::vector<std::string> extraPaths;
    std::optional<ProjectRemoteRef> remote;
    std::string colorHex = "#5856D6";
    TabGroupIcon icon;
    bool isExpanded = true;
    bool isArchiveExpanded = false;
    double order = 0;
    std::optional<UUID> spaceID;
    OrvaneDate createdAt{};
    std::optional<std::string> worktreeRootOverride;
    std::optional<std::string> branchPrefixOverride;
    std::optional<int> archiveAfterDays;
    std::optional<ProjectSetupHook> setup;
    std::vector<OrvaneTask> tasks;
    // Task records that did not read, kept as they were so the next write keeps them.
    std::vector<JSONValue> unreadableTasks;

    static constexpr int defaultArchiveAfterDays = 30;

    const OrvaneTask* task(const UUID& id) const;
    OrvaneTask* task(const UUID& id);
    bool isRemote() const { return remote.has_value(); }
    int archiveDays() const { return archiveAfterDays.value_or(defaultArchiveAfterDays); }
    std::string defaultWorktreeRoot() const;
    std::string legacyWorktreeRoot() const;
    std::vector<std::string> managedWorktreeRoots() const;
    // The folder a task's terminal starts in: its worktree (none when that is gone from this
    // computer), else the project folder its path index names.
    std::optional<std::string> workingDirectory(const OrvaneTask& task) const;
    // Whether the worktree root, primary folder or an extra folder holds path, compared by whole
    // path components after "~" is expanded.
    bool holdsFolder(const std::string& path) const;
    std::vector<OrvaneTask> activeTasks() const;
    std::vector<OrvaneTask> recentlyClosedTasks(OrvaneDate now) const;
    std::vector<OrvaneTask> archivedTasks(OrvaneDate now) const;
    std::vector<OrvaneTask> sidebarRecords(const std::set<UUID>& openHere,
                                           const std::function<bool(const UUID&)>& isLive,
                                           OrvaneDate now) const;

    static std::vector<OrvaneTask> inDisplayOrder(std::vector<OrvaneTask> tasks);
    // Eight lower-case hex digits naming the resolved folder.
    static std::string pathKey(const std::string& path);
    bool operator==(const OrvaneProject&) const = default;
};

namespace OrvaneSlug {
std::string make(const std::string& text);
std::string unique(const std::string& slug, const std::set<std::string>& taken);
} // namespace OrvaneSlug

// JSON form. Decoding names the first thing wrong with a record.
JSONValue encodeTask(const OrvaneTask& task);
JSONValue encodeProject(const OrvaneProject& project);
std::expected<OrvaneTask, std::string> decodeTask(const JSONValue& json);
// A project whose own keys read; its bad tasks go to unreadableTasks.
std::expected<OrvaneProject, std::string> decodeProject(const JSONValue& json);

// The project file's whole document.
struct ProjectDocument {
    std::vector<OrvaneProject> projects;
    // Project records that did not read, kept as they were, and why.
    std::vector<JSONValue> unreadableProjects;
    std::vector<std::string> problems;
    bool hasDroppedRecords() const;
};
// None when the text is not a document at all (not JSON, no "projects" array).
std::optional<ProjectDocument> decodeProjectDocument(std::string_view text);
// Pretty-printed, keys sorted, "/" written as "\/".
std::string encodeProjectDocument(const std::vector<OrvaneProject>& projects,
                                  const std::vector<JSONValue>& unreadableProjects = {});
// The pieces of that encoding, so a store can keep the text of records that did not change.
std::string encodeRecordText(const JSONValue& record);
std::string assembleProjectDocument(const std::vector<const std::string*>& records);

} // namespace orvane
