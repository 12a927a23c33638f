/*
 * Holds the list of projects and their tasks in memory and mirrors it to a JSON file with a backup
 * beside it. Loading tries the file, then the backup, and turns writing off for the session when a
 * non-empty file and its backup both fail to read. Changes reach a project through mutableProject,
 * which drops its cached JSON text, and then save, which announces the change and schedules
 * writeNow after a delay. The text cache runs parallel to the project list by index, so code that
 * reorders or erases projects has to reset it. Which tab and window show a task is kept in live
 * bindings, which exist only in memory and let tab notifications find their task.
 */
#include "projects/OrvaneProjectStore.h"

#include "AtomicFileWriter.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "platform/OrvaneLog.h"

#include <algorithm>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace orvane {

namespace {

const OrvaneLog kLog("ProjectStore");

// Text with nothing but whitespace gives an empty string, which callers treat as no name.
// Otherwise the inner spaces stay: in "  a b \n" the first kept index is 2 and the last is 4, so 4
// - 2 + 1 = 3 characters, "a b", are returned.
std::string trimmed(const std::string& s) {
    const char* ws = " \t\n\r\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Builds the info object of a notification, with each identifier stored as text under its key.
JSONValue ids(std::initializer_list<std::pair<const char*, UUID>> pairs) {
    JSONValue info = JSONValue::object();
    for (auto& [k, v] : pairs) info[k] = v.uuidString();
    return info;
}

void post(const std::string& name, const UUID& object, JSONValue info = JSONValue::object()) {
    OrvaneNotificationCenter::shared().post(name, object, std::move(info));
}

} // namespace

// Device, inode, size and modification time joined into one string that is only compared for
// equality, never parsed. A rename over the file changes the inode, and an edit in place changes
// the size or the time. A failed stat gives an empty string.
std::string OrvaneProjectStore::fileIdentity(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

OrvaneProjectStore& OrvaneProjectStore::shared() {
    static OrvaneProjectStore store(OrvaneStorageIdentity::storageRoot(), true);
    return store;
}

// Loading comes before observing, so a tab notification finds the projects already in place. With
// observeTabs false the store works on the folder alone and ignores tab events.
OrvaneProjectStore::OrvaneProjectStore(fs::path folder, bool observeTabs) : folder_(std::move(folder)) {
    load();
    if (!observeTabs) return;
    // The callbacks capture this, so they also hold a weak reference to alive_ and do nothing once
    // the store's own reference is gone.
    std::weak_ptr<bool> weak = alive_;
    exitObserver_ = OrvaneObservation("orvane.tab.processesExited", [this, weak](const OrvaneNotification& n) {
        if (weak.expired()) return;
        // The pointer form of any_cast gives null instead of throwing, so a notification whose
        // object is not a UUID is skipped.
        if (auto* tab = std::any_cast<UUID>(&n.object)) markTabProcessesExited(*tab, nowSeconds());
    });
    startObserver_ = OrvaneObservation("orvane.tab.processStarted", [this, weak](const OrvaneNotification& n) {
        if (weak.expired()) return;
        if (auto* tab = std::any_cast<UUID>(&n.object)) clearTabProcessesExited(*tab);
    });
}

// A save still waiting for its delay is cancelled here, not carried out. An owner that needs the
// latest changes on disk calls synchronize first.
OrvaneProjectStore::~OrvaneProjectStore() {
    *alive_ = false;
    pendingSave_.cancel();
}

void OrvaneProjectStore::load() {
    auto readDocument = [](const fs::path& path) -> std::optional<ProjectDocument> {
        auto text = readWholeFile(path, 512u * 1024 * 1024);
        if (!text) return std::nullopt;
        return decodeProjectDocument(*text);
    };
    // Takes over the records that read and keeps the others in raw form, so that writeNow puts
    // them back into the file. If there were problems, the file is copied aside before a later
    // write can replace it.
    auto adopt = [this](ProjectDocument doc) {
        projects_ = std::move(doc.projects);
        unreadableProjects_ = std::move(doc.unreadableProjects);
        if (!doc.problems.empty()) {
            copyAside();
            droppedMessage_ = std::to_string(doc.problems.size()) +
                              (doc.problems.size() == 1 ? " record" : " records") +
                              " in the list of projects could not be read and " +
                              (doc.problems.size() == 1 ? "is" : "are") +
                              " left out. They stay in " + fileURL().string() + ", and a copy is at " +
                              unreadableURL().string() + ".";
            for (const auto& p : doc.problems) kLog.error("projects.json: left out {}", p);
        }
    };
    if (auto doc = readDocument(fileURL())) {
        // Set before healArchiveStamps, which may write at once. That write can then make this
        // file the backup without parsing it a second time.
        knownGood_ = fileIdentity(fileURL());
        adopt(std::move(*doc));
        healArchiveStamps();
        return;
    }
    // knownGood_ stays unset on this path, so the write below tests the main file for itself. A
    // main file that does not read is not made the backup, and the good backup just loaded
    // survives until the new file is in place.
    if (auto doc = readDocument(backupURL())) {
        adopt(std::move(*doc));
        healArchiveStamps();
        writeNow();
        return;
    }
    std::error_code ec;
    auto size = fs::file_size(fileURL(), ec);
    // A missing or empty file is a fresh start: the project list stays empty and writing stays on.
    // Only a file with content that could not be read, with no usable backup either, makes the
    // session read-only, because writing the empty list would destroy that content.
    if (!ec && size > 0) {
        readOnly_ = true;
        copyAside();
        loadFailureMessage_ =
            "Orvane could not read its list of projects, so it will not write over it. Your projects and their "
            "tasks are still in " +
            fileURL().string() + ", and a copy is at " + unreadableURL().string() +
            ". Changes made now are not being saved.";
        OrvaneLog::console("[OrvaneProjectStore] projects.json is unreadable: writes are disabled for this session");
    }
}

void OrvaneProjectStore::copyAside() {
    std::error_code ec;
    // An earlier copy is left alone, so the first unreadable state is the one preserved however
    // often loading fails afterwards.
    if (fs::exists(unreadableURL(), ec)) return;
    fs::copy_file(fileURL(), unreadableURL(), fs::copy_options::none, ec);
    if (ec) {
        lastWriteError_ = "Could not copy " + fileURL().string() + " aside: " + ec.message();
        kLog.error("{}", *lastWriteError_);
    }
}

// Keeps the rule that an active task carries no archive time, which markTaskOpened and archiveTask
// also keep when they change a task.
void OrvaneProjectStore::healArchiveStamps() {
    bool changed = false;
    for (auto& p : projects_)
        for (auto& t : p.tasks)
            if (t.status == TaskStatus::active && t.archivedAt) {
                t.archivedAt.reset();
                changed = true;
            }
    // The loop above edits projects_ directly and not through mutableProject, so no single cache
    // entry was reset. Clearing the whole cache makes the next write encode each project afresh.
    encodedProjects_.clear();
    if (changed) writeNow();
}

// Observers are told about the change in memory before it is on disk. Each call cancels the
// previous timer and starts the delay again, so a burst of changes ends in one write, saveDelay
// after the last of them.
void OrvaneProjectStore::save() {
    OrvaneNotificationCenter::shared().post("orvane.projects.didChange");
    pendingSave_.cancel();
    std::weak_ptr<bool> weak = alive_;
    hasPendingSave_ = true;
    pendingSave_ = MainQueue::after(saveDelay, [this, weak] {
        if (!weak.expired()) writeNow();
    });
}

// Builds the text, turns the present file into the backup, then replaces the file. The result
// tells only whether the main file was written. A backup that failed shows in lastWriteError_
// while the method still returns true.
bool OrvaneProjectStore::writeNow() {
    pendingSave_.cancel();
    hasPendingSave_ = false;
    // The pending state is cleared even in a read-only session, so nothing keeps waiting for a
    // write that will not happen.
    if (readOnly_) return false;
    // Only the projects changed since the last write are encoded again.
    encodedProjects_.resize(projects_.size());
    // Comparing sizes is enough because the unreadable records are set during loading and not
    // edited afterwards.
    if (encodedUnreadable_.size() != unreadableProjects_.size()) {
        encodedUnreadable_.clear();
        for (const auto& raw : unreadableProjects_) encodedUnreadable_.push_back(encodeRecordText(raw));
    }
    // These point into the two caches, which were brought to their final size above. Growing
    // either one before the document is assembled would leave the pointers dangling.
    std::vector<const std::string*> records;
    for (std::size_t i = 0; i < projects_.size(); ++i) {
        if (!encodedProjects_[i]) encodedProjects_[i] = encodeRecordText(encodeProject(projects_[i]));
        records.push_back(&*encodedProjects_[i]);
    }
    // Unreadable records follow the readable ones, so their original position among the projects
    // is not kept.
    for (const auto& t : encodedUnreadable_) records.push_back(&t);
    std::string text = assembleProjectDocument(records);
    std::error_code ec;
    std::optional<std::string> problem;
    if (fs::exists(fileURL(), ec)) {
        // Only a file that reads becomes the backup. One this store read or wrote itself and
        // that nobody has touched since is known to read, without parsing it again.
        bool good = knownGood_ && fileIdentity(fileURL()) == *knownGood_;
        // Something else touched the file since this store last read or wrote it, or the last
        // write failed. It is parsed in full, so that a damaged file cannot push out a good
        // backup.
        if (!good) {
            auto old = readWholeFile(fileURL(), 512u * 1024 * 1024);
            good = old && decodeProjectDocument(*old);
        }
        if (good) {
            // A hard link cannot be made onto an existing name, so the old backup has to go first.
            // A backup that is not there is no error.
            fs::remove(backupURL(), ec);
            if (ec) problem = "Could not delete " + backupURL().string() + ": " + ec.message();
            // A second name for the old file: the write below replaces the first by rename.
            fs::create_hard_link(fileURL(), backupURL(), ec);
            if (ec) {
                // Some file systems have no hard links, and there a plain copy does the same job.
                fs::copy_file(fileURL(), backupURL(), fs::copy_options::overwrite_existing, ec);
                if (ec) problem = "Could not copy " + fileURL().string() + " to its backup: " + ec.message();
            }
        }
    }
    // Mode 0600 lets only the owning user read and write the file.
    auto written = AtomicFileWriter::write(fileURL(), text, {.mode = 0600});
    if (!written) problem = "Could not write " + fileURL().string() + ": " + describe(written.error());
    lastWriteError_ = problem;
    if (problem) kLog.error("{}", *problem);
    // Taken after the write, because replacing the file changes its identity. After a failure it
    // is cleared, so the next write parses whatever is on disk before backing it up.
    knownGood_ = written ? std::optional(fileIdentity(fileURL())) : std::nullopt;
    return written.has_value();
}

// Writes at once instead of waiting for the delay, and does so even when no save is pending.
bool OrvaneProjectStore::synchronize() { return writeNow(); }

// The pointer leads into the project vector, so adding or removing a project can invalidate it. No
// identifier and an unknown identifier both give null.
const OrvaneProject* OrvaneProjectStore::project(const std::optional<UUID>& id) const {
    if (!id) return nullptr;
    for (const auto& p : projects_)
        if (p.id == *id) return &p;
    return nullptr;
}

// The cache may be shorter than the project list, after it was cleared or when a project was added
// since the last write, hence the bounds check. The pointer must not be kept across a change to
// the list.
OrvaneProject* OrvaneProjectStore::mutableProject(const UUID& id) {
    for (std::size_t i = 0; i < projects_.size(); ++i)
        if (projects_[i].id == id) {
            // Whoever asks may change it: its text is made again on the next write.
            if (i < encodedProjects_.size()) encodedProjects_[i].reset();
            return &projects_[i];
        }
    return nullptr;
}

const OrvaneProject* OrvaneProjectStore::projectContainingTask(const UUID& taskID) const {
    for (const auto& p : projects_)
        if (p.task(taskID)) return &p;
    return nullptr;
}

OrvaneProject OrvaneProjectStore::createProject(const std::string& name, const std::string& primaryPath,
                                                const std::optional<ProjectRemoteRef>& remote,
                                                const std::optional<UUID>& spaceID) {
    OrvaneProject p;
    p.id = UUID::random();
    p.name = name;
    p.primaryPath = primaryPath;
    p.remote = remote;
    p.spaceID = spaceID;
    // A new project sorts after the existing ones: with orders 1 and 2.5 it gets 3.5. The first
    // project gets 1.
    double top = 0;
    for (const auto& other : projects_) top = std::max(top, other.order);
    p.order = projects_.empty() ? 1 : top + 1;
    p.createdAt = nowSeconds();
    // No cache entry is added here. The next write lengthens the cache with an empty slot at the
    // same index and encodes the project then.
    projects_.push_back(p);
    save();
    post("orvane.project.created", p.id, {{"name", p.name}});
    return p;
}

// Expects a parameter called projectID and offers the project to the body as p. An unknown project
// makes the calling method return with no save and no notification. Otherwise save runs after the
// body even if the body changed nothing. A comma in the body has to sit inside parentheses, or the
// preprocessor takes it for a second argument.
#define ORVANE_PROJECT_OP(body)                                                                                \
    auto* p = mutableProject(projectID);                                                                       \
    if (!p) return;                                                                                            \
    body;                                                                                                      \
    save();

// A blank name is ignored and the old one stays.
void OrvaneProjectStore::rename(const UUID& projectID, const std::string& name) {
    auto t = trimmed(name);
    if (t.empty()) return;
    ORVANE_PROJECT_OP(p->name = t)
}
void OrvaneProjectStore::setColor(const UUID& projectID, const std::string& hex) { ORVANE_PROJECT_OP(p->colorHex = hex) }
void OrvaneProjectStore::setExpanded(const UUID& projectID, bool e) { ORVANE_PROJECT_OP(p->isExpanded = e) }
void OrvaneProjectStore::setArchiveExpanded(const UUID& projectID, bool e) {
    ORVANE_PROJECT_OP(p->isArchiveExpanded = e)
}
// Folders are compared as exact text, so two spellings of one folder count as different. The
// primary folder and duplicates are not added.
void OrvaneProjectStore::addPath(const UUID& projectID, const std::string& path) {
    ORVANE_PROJECT_OP(if (path != p->primaryPath &&
                          std::find(p->extraPaths.begin(), p->extraPaths.end(), path) == p->extraPaths.end())
                          p->extraPaths.push_back(path))
}
void OrvaneProjectStore::removePath(const UUID& projectID, const std::string& path) {
    ORVANE_PROJECT_OP(std::erase(p->extraPaths, path))
}
void OrvaneProjectStore::setSetup(const UUID& projectID, const std::optional<ProjectSetupHook>& setup) {
    ORVANE_PROJECT_OP(p->setup = setup)
}
void OrvaneProjectStore::setWorktreeRootOverride(const UUID& projectID, const std::optional<std::string>& path) {
    ORVANE_PROJECT_OP(p->worktreeRootOverride = path)
}
void OrvaneProjectStore::setBranchPrefixOverride(const UUID& projectID, const std::optional<std::string>& prefix) {
    ORVANE_PROJECT_OP(p->branchPrefixOverride = prefix)
}
void OrvaneProjectStore::setArchiveAfterDays(const UUID& projectID, const std::optional<int>& days) {
    ORVANE_PROJECT_OP(p->archiveAfterDays = days)
}
void OrvaneProjectStore::setSpace(const UUID& projectID, const std::optional<UUID>& spaceID) {
    ORVANE_PROJECT_OP(p->spaceID = spaceID)
}
#undef ORVANE_PROJECT_OP

void OrvaneProjectStore::remove(const UUID& projectID) {
    auto* p = mutableProject(projectID);
    if (!p) return;
    // Bindings are erased while p still points at the project, since the next statement
    // invalidates it.
    for (const auto& t : p->tasks) liveBindings_.erase(t.id);
    std::erase_if(projects_, [&](const OrvaneProject& x) { return x.id == projectID; });
    // Erasing shifts the later projects down by one. With A, B and C, removing A would leave B's
    // text in slot 1, where C now sits, and the next write would store B twice and lose C.
    encodedProjects_.clear();
    save();
    post("orvane.project.removed", projectID);
}

// The common path for editing one task. The reference given to change is good only during the
// call, and change must not add or remove tasks of the project. A false result means the project
// or task was not found, and then nothing is saved.
bool OrvaneProjectStore::updateTask(const UUID& taskID, const UUID& projectID,
                                    const std::function<void(OrvaneTask&)>& change) {
    auto* p = mutableProject(projectID);
    if (!p) return false;
    auto* t = p->task(taskID);
    if (!t) return false;
    change(*t);
    save();
    return true;
}

std::optional<OrvaneTask> OrvaneProjectStore::addTask(const UUID& projectID, const std::string& title, TaskKind kind,
                                                      const TaskWorkspace& workspace,
                                                      const std::optional<std::string>& agentID,
                                                      const std::optional<int>& pathIndex,
                                                      const std::optional<std::string>& canvasFilePath,
                                                      const std::optional<std::string>& url,
                                                      const std::optional<std::string>& agentSessionID) {
    auto* p = mutableProject(projectID);
    if (!p) return std::nullopt;
    OrvaneTask t;
    t.id = UUID::random();
    t.title = trimmed(title);
    if (t.title.empty()) t.title = "Untitled task";
    t.kind = kind;
    t.createdAt = nowSeconds();
    // Numbered after the highest order within this project only, in the same way as createProject
    // does for projects.
    double top = 0;
    for (const auto& other : p->tasks) top = std::max(top, other.order);
    t.order = p->tasks.empty() ? 1 : top + 1;
    t.workspace = workspace;
    t.agentID = agentID;
    t.pathIndex = pathIndex;
    t.canvasFilePath = canvasFilePath;
    t.url = url;
    t.agentSessionID = agentSessionID;
    p->tasks.push_back(t);
    save();
    JSONValue info = ids({{"projectID", projectID}});
    info["kind"] = toRaw(kind);
    post("orvane.task.created", t.id, info);
    return t;
}

void OrvaneProjectStore::renameTask(const UUID& taskID, const UUID& projectID, const std::string& title) {
    auto t = trimmed(title);
    if (t.empty()) return;
    updateTask(taskID, projectID, [&](OrvaneTask& task) { task.title = t; });
}

void OrvaneProjectStore::markTaskOpened(const UUID& taskID, const UUID& projectID, const UUID& tabID,
                                        const UUID& windowID, bool restoring) {
    // A task that is not stored gets no binding and no announcement.
    if (!project(projectID) || !project(projectID)->task(taskID)) return;
    // The binding is in place before updateTask saves, so an observer of that change can already
    // look the task up by its tab. A second opening replaces the earlier tab and window.
    liveBindings_[taskID] = TaskBinding{tabID, windowID};
    updateTask(taskID, projectID, [&](OrvaneTask& t) {
        t.status = TaskStatus::active;
        t.closedAt.reset();
        t.archivedAt.reset();
        t.processExitedAt.reset();
        // Restoring a window brings the task back without counting as a use, so the last opened
        // time stays as it was.
        if (!restoring) t.lastOpenedAt = nowSeconds();
    });
    post("orvane.task.opened", taskID,
         ids({{"projectID", projectID}, {"tabID", tabID}, {"windowID", windowID}}));
}

void OrvaneProjectStore::markTaskClosed(const UUID& taskID, const UUID& projectID, OrvaneDate at) {
    // Dropped before the check, so a binding goes away even when its task is no longer stored.
    liveBindings_.erase(taskID);
    if (!project(projectID) || !project(projectID)->task(taskID)) return;
    updateTask(taskID, projectID, [&](OrvaneTask& t) {
        t.status = TaskStatus::closed;
        t.closedAt = at;
    });
    post("orvane.task.closed", taskID, ids({{"projectID", projectID}}));
}

void OrvaneProjectStore::archiveTask(const UUID& taskID, const UUID& projectID, OrvaneDate at) {
    updateTask(taskID, projectID, [&](OrvaneTask& t) {
        // An active task is closed on the way, since active and archived must not hold together:
        // healArchiveStamps would clear the archive time at the next load. A closing time already
        // present is kept.
        if (t.status == TaskStatus::active) {
            t.status = TaskStatus::closed;
            if (!t.closedAt) t.closedAt = at;
        }
        t.archivedAt = at;
    });
}

void OrvaneProjectStore::unarchiveTask(const UUID& taskID, const UUID& projectID, OrvaneDate at) {
    updateTask(taskID, projectID, [&](OrvaneTask& t) {
        t.archivedAt.reset();
        // The task stays closed but its closing time moves to the given moment, so a count of days
        // since closing starts over.
        t.closedAt = at;
    });
}

bool OrvaneProjectStore::deleteTask(const UUID& taskID, const UUID& projectID) {
    auto* p = mutableProject(projectID);
    if (!p || !p->task(taskID)) return false;
    liveBindings_.erase(taskID);
    std::erase_if(p->tasks, [&](const OrvaneTask& t) { return t.id == taskID; });
    save();
    post("orvane.task.deleted", taskID, ids({{"projectID", projectID}}));
    return true;
}

void OrvaneProjectStore::markWorktreeMissing(const UUID& taskID, const UUID& projectID, bool missing) {
    updateTask(taskID, projectID, [&](OrvaneTask& t) {
        // Only true is ever stored. False becomes no value, so the task compares equal to one that
        // was never marked.
        t.worktreeMissing = missing ? std::optional(true) : std::nullopt;
    });
}

void OrvaneProjectStore::setNotifyWhenDone(const UUID& taskID, const UUID& projectID, bool enabled) {
    updateTask(taskID, projectID, [&](OrvaneTask& t) {
        t.notifyWhenDone = enabled ? std::optional(true) : std::nullopt;
    });
}

// Agent and session are set or cleared as a pair, so a session identifier does not outlive the
// agent it belongs to.
void OrvaneProjectStore::setAgentRun(const UUID& taskID, const UUID& projectID, const std::optional<AgentRun>& run) {
    updateTask(taskID, projectID, [&](OrvaneTask& t) {
        t.agentID = run ? std::optional(run->agentID) : std::nullopt;
        t.agentSessionID = run ? std::optional(run->sessionID) : std::nullopt;
    });
}

void OrvaneProjectStore::setTaskFavicon(const UUID& taskID, const UUID& projectID,
                                        const std::optional<std::vector<std::uint8_t>>& data) {
    updateTask(taskID, projectID, [&](OrvaneTask& t) { t.faviconData = data; });
}

// Tasks of the window keep their status and times. Bindings are not part of the file, so there is
// nothing to save.
void OrvaneProjectStore::clearLiveBindings(const UUID& windowID) {
    std::erase_if(liveBindings_, [&](const auto& e) { return e.second.windowID == windowID; });
}

// Returns the task first and the project second. Both are UUIDs, so the compiler will not notice a
// swap. A binding whose task is no longer stored counts as none.
std::optional<std::pair<UUID, UUID>> OrvaneProjectStore::boundTask(const UUID& tabID) const {
    for (const auto& [taskID, binding] : liveBindings_)
        if (binding.tabID == tabID) {
            if (auto* p = projectContainingTask(taskID)) return std::pair{taskID, p->id};
            return std::nullopt;
        }
    return std::nullopt;
}

void OrvaneProjectStore::markTabProcessesExited(const UUID& tabID, OrvaneDate at) {
    auto bound = boundTask(tabID);
    if (!bound) return;
    updateTask(bound->first, bound->second, [&](OrvaneTask& t) {
        // The first exit time is kept when the notification comes again for the same tab.
        if (!t.processExitedAt) t.processExitedAt = at;
    });
}

void OrvaneProjectStore::clearTabProcessesExited(const UUID& tabID) {
    auto bound = boundTask(tabID);
    if (!bound) return;
    auto* p = project(bound->second);
    auto* t = p ? p->task(bound->first) : nullptr;
    // Checked before updateTask, which would save and announce a change even with no exit time to
    // clear.
    if (!t || !t->processExitedAt) return;
    updateTask(bound->first, bound->second, [](OrvaneTask& task) { task.processExitedAt.reset(); });
}

} // namespace orvane
