/*
 * Copies files attached to an SSH tab into a private local folder and uploads them to
 * .orvane/attachments below the remote project. An upload goes through the remote agent when it is
 * connected and the file is small enough, and otherwise through the SSH control socket. A batch
 * takes one snapshot of the connection and passes each file through checks, copy and upload; a
 * file joins the list only after its upload worked. On the main thread this runs on a worker,
 * which hands its results back through the main queue. Closing the tab sets a shared flag that
 * stops the worker before its next file.
 */
#include "workspace/SSHAttachmentStaging.h"

#include "AtomicFileWriter.h"
#include "Base64.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneLog.h"
#include "ssh/RemoteAgentConnection.h"
#include "ssh/RemoteShell.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/Subprocess.h"
#include "workspace/GitHubRemote.h"

#include <algorithm>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace fs = std::filesystem;

namespace {

void say(const std::string& line) {
    OrvaneLog::console(line);
}

// Uses lstat so that a symbolic link is judged as a link and refused. The folder must belong to
// this user and be closed to everyone else: mode 0700 passes, while 0755 leaves 055 after the mask
// and fails.
bool isPrivateFolderOfOurs(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// An existing folder is accepted only if it passes the same check as a new one. Just the last
// level is created, so the parent must exist.
bool makePrivateFolder(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return isPrivateFolderOfOurs(p);
}

// Avoids a double slash: "/" and "a" give "/a", "/srv" and "a" give "/srv/a".
std::string joinRemote(const std::string& root, const std::string& rest) {
    if (root.ends_with("/")) return root + rest;
    return root + "/" + rest;
}

} // namespace

// ---- Names

bool SSHAttachmentManager::isSafeName(const std::string& name) {
    // 255 bytes is the usual limit for one file name.
    if (!GitHubRemote::isSafeComponent(name) || name.size() > 255) return false;
    // Bytes from 0x80 up pass, so UTF-8 names are allowed.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// Changes a name only as far as needed and gives no value if the result is still not safe. For
// example "../a.txt" becomes ".._a.txt" and then, without its leading dots, "_a.txt".
std::optional<std::string> SSHAttachmentManager::sanitizedName(const std::string& original) {
    std::string out;
    for (unsigned char c : original) {
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            out += '_';
        else
            out += static_cast<char>(c);
    }
    while (!out.empty() && out.front() == '.')
        out.erase(out.begin());
    // The cap leaves room for the nine characters that prepare puts in front: 209 bytes stay below
    // the limit of 255.
    if (out.size() > 200) out.resize(200);
    if (!isSafeName(out)) return std::nullopt;
    return out;
}

// ---- Staging

std::optional<fs::path> SSHAttachmentStaging::stagingRoot(const fs::path& temporaryFolder) {
    // The user id in the name keeps the folders of several users apart in a shared temporary
    // folder. No value comes back if the path is taken by something that is not a private folder
    // of this user.
    auto root = temporaryFolder / ("orvane-ssh-attachments-" + std::to_string(::getuid()));
    if (!makePrivateFolder(root)) return std::nullopt;
    return root;
}

std::optional<fs::path> SSHAttachmentStaging::stagingRoot() {
    std::error_code ec;
    auto tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    return stagingRoot(tmp);
}

void SSHAttachmentStaging::sweepStale(const fs::path& root, bool wait) {
    // The root is captured by value because the detached thread may outlive this call.
    auto work = [root] {
        std::error_code ec;
        auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(24);
        // A folder that cannot be read ends the loop without an error for the caller. Age is
        // judged by the entry itself, so a staging folder counts as stale 24 hours after entries
        // in it were last added or removed.
        for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            std::error_code e;
            auto when = it->last_write_time(e);
            if (e) continue; // no known date: stays
            if (when < cutoff) fs::remove_all(it->path(), e);
        }
    };
    if (wait)
        work();
    else
        std::thread(work).detach();
}

SSHAttachmentManager::SSHAttachmentManager(SSHConnectionInfo info,
                                           std::shared_ptr<std::weak_ptr<TabFinder>> finderBox,
                                           std::shared_ptr<std::weak_ptr<RemoteAgentConnection>> agentBox,
                                           std::optional<fs::path> stagingFolder)
    : info_(std::move(info)), finderBox_(std::move(finderBox)), agentBox_(std::move(agentBox)),
      staging_(std::move(stagingFolder)) {}

// Gives each manager its own randomly named folder, so cleanup of one tab cannot remove the files
// of another. Without a usable root the manager is still made, but prepare then refuses every
// file.
std::shared_ptr<SSHAttachmentManager>
SSHAttachmentStaging::makeManager(const SSHConnectionInfo& info,
                                  std::shared_ptr<std::weak_ptr<TabFinder>> finderBox,
                                  std::shared_ptr<std::weak_ptr<RemoteAgentConnection>> agentBox) {
    std::optional<fs::path> folder;
    if (auto root = stagingRoot()) {
        sweepStale(*root);
        folder = *root / UUID::random().uuidString();
    }
    return std::make_shared<SSHAttachmentManager>(info, std::move(finderBox), std::move(agentBox), folder);
}

// The file's content is expected on standard input, and cat runs only if the folder could be made.
// Both paths are quoted for the remote shell, and the double dash keeps a path from being read as
// an option.
std::string SSHAttachmentStaging::uploadCommand(const std::string& remoteRoot, const std::string& name) {
    auto folder = joinRemote(remoteRoot, ".orvane/attachments");
    return "mkdir -p -- " + RemoteShell::quotePath(folder) + " && cat > " +
           RemoteShell::quotePath(joinRemote(folder, name));
}

// ---- Remote root and paths

std::optional<std::string> SSHAttachmentManager::remoteRoot() const {
    // The configured directory wins. The finder's root is the second choice and is used only once
    // the finder has finished loading; blank values count as missing.
    auto trim = [](std::string s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
            s.pop_back();
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
            s.erase(s.begin());
        return s;
    };
    if (info_.remoteDirectory) {
        auto d = trim(*info_.remoteDirectory);
        if (!d.empty()) return d;
    }
    if (finderBox_)
        if (auto f = finderBox_->lock(); f && !f->isLoading() && f->rootURL) {
            auto d = trim(f->rootURL->string());
            if (!d.empty()) return d;
        }
    return std::nullopt;
}

// Prefers the workspace path reported by the agent, even if that agent is no longer connected, and
// falls back to remoteRoot.
std::optional<std::string> SSHAttachmentManager::remotePath(const AttachedFile& file) const {
    std::string root;
    if (auto agent = agentBox_ ? agentBox_->lock() : nullptr; agent && !agent->workspacePath.empty())
        root = agent->workspacePath;
    else if (auto r = remoteRoot())
        root = *r;
    else
        return std::nullopt;
    return joinRemote(root, ".orvane/attachments/" + file.sanitizedName);
}

std::optional<std::string> SSHAttachmentManager::remotePath(const std::string& attachedFile) const {
    // The argument is the path of the local copy, not of the file the user picked.
    for (auto& f : attachedFiles)
        if (f.tempURL == fs::path(attachedFile)) return remotePath(f);
    return std::nullopt;
}

// Collects on the calling thread what an upload needs, so the worker never reads the manager's
// fields. The snapshot holds the agent strongly, which keeps it alive until the batch is done.
SSHAttachmentManager::Route SSHAttachmentManager::route() const {
    Route r{info_, staging_, agentBox_ ? agentBox_->lock() : nullptr, {}, remoteRoot()};
    if (r.agent) r.workspaceID = r.agent->workspaceID;
    return r;
}

// The route is chosen once per file: when the agent was chosen and fails, the control socket is
// not tried afterwards.
bool SSHAttachmentManager::upload(const AttachedFile& file, const Route& route) {
    auto& agent = route.agent;
    if (agent && agent->isConnected() && file.fileSize <= maxAgentUploadBytes) {
        say("[Attachment] Uploading via agent: " + file.sanitizedName);
        bool ok = false;
        // A local copy that cannot be read leaves ok false without a request being sent.
        if (auto bytes = readWholeFile(file.tempURL)) {
            auto r = agent->requestSync("write_file",
                                        JSONValue{{"workspace_id", route.workspaceID},
                                                  {"path", ".orvane/attachments/" + file.sanitizedName},
                                                  {"content_base64", Base64::encode(*bytes)}},
                                        15, 30);
            ok = r.has_value();
        }
        say(std::string("[Attachment] Agent upload ") + (ok ? "succeeded" : "failed") + ": " +
            file.sanitizedName);
        return ok;
    }
    say("[Attachment] Agent not available, trying SSH fallback for: " + file.sanitizedName);
    if (!route.remoteRoot) {
        say("[Attachment] SSH fallback failed: no remote root available");
        return false;
    }
    bool ok = false;
    std::error_code ec;
    // Without a control socket the upload fails and no ssh is started.
    if (fs::exists(route.info.controlSocketPath, ec)) {
        auto cmd = SSHCommandBuilder::overControlSocket(
            route.info, SSHAttachmentStaging::uploadCommand(*route.remoteRoot, file.sanitizedName));
        // The local file becomes the standard input of ssh, which the remote cat reads. The run
        // may take up to 120 seconds.
        auto r = Subprocess::run(cmd.argv, std::chrono::seconds(120), file.tempURL.string());
        ok = r.started && r.exitStatus == 0;
    }
    say(std::string("[Attachment] SSH upload ") + (ok ? "succeeded" : "failed") + ": " + file.sanitizedName);
    return ok;
}

// Returns the finished attachment or the reason it was skipped. It uses only its arguments, so it
// can run on a worker after the manager is gone.
std::variant<AttachedFile, std::string> SSHAttachmentManager::prepare(const std::string& p,
                                                                      const Route& route) {
    // The staging folder is made here, on first use, and checked again for each file.
    if (!route.staging || !makePrivateFolder(*route.staging)) return "no private staging folder";
    std::error_code ec;
    auto size = fs::file_size(p, ec);
    if (ec || !fs::is_regular_file(p, ec)) return "not a readable file";
    if (static_cast<std::int64_t>(size) > maxFileSizeBytes) return "file too large";
    auto original = fs::path(p).filename().string();
    auto safe = sanitizedName(original);
    if (!safe) return "unsafe name";
    // Eight characters of a random UUID and an underscore keep two files with the same name apart,
    // as in "1A2B3C4D_small.txt". adoptRemoteFile relies on this form to find the original name.
    AttachedFile file{UUID::random(),
                      original,
                      UUID::random().uuidString().substr(0, 8) + "_" + *safe,
                      {},
                      static_cast<std::int64_t>(size),
                      std::chrono::system_clock::now()};
    file.tempURL = *route.staging / file.sanitizedName;
    // The upload reads this copy, so the user may change or delete the original afterwards.
    fs::copy_file(p, file.tempURL, fs::copy_options::overwrite_existing, ec);
    if (ec) return "could not be copied";
    if (!upload(file, route)) {
        // A failed upload leaves no local copy behind, so the staging folder matches the list.
        fs::remove(file.tempURL, ec);
        return "could not be uploaded";
    }
    return file;
}

void SSHAttachmentManager::addFiles(const std::vector<std::string>& paths) {
    // The main thread must not wait for uploads, so the call goes to the version with a worker. On
    // other threads the files are done when this returns.
    if (MainQueue::isCurrent()) {
        addFiles(paths, nullptr);
        return;
    }
    lastSkipped.clear();
    bool added = false;
    auto r = route();
    for (auto& p : paths) {
        // Checked again for each path, because only files that were uploaded take up a place; a
        // skipped file leaves its place to the next one.
        if (static_cast<int>(attachedFiles.size()) >= maxFiles) {
            lastSkipped.emplace_back(p, "too many attachments");
            continue;
        }
        auto outcome = prepare(p, r);
        if (auto* why = std::get_if<std::string>(&outcome)) {
            lastSkipped.emplace_back(p, *why);
            continue;
        }
        attachedFiles.push_back(std::get<AttachedFile>(std::move(outcome)));
        added = true;
    }
    if (added && onFilesAdded) onFilesAdded();
}

// Decides here which paths fit, uploads those on a detached thread and reports on the main queue.
// Results keep the order of the paths, whatever route each file took.
void SSHAttachmentManager::addFiles(const std::vector<std::string>& paths,
                                    std::function<void(const AddReport&)> completion) {
    using Outcome = std::variant<AttachedFile, std::string>;
    // Past the limit nothing is staged; the rest is checked where the files are read.
    std::vector<std::pair<std::string, std::optional<Outcome>>> work;
    // Files still uploading count as taken, so two quick drops cannot both use the same places.
    // With a limit of 10, 7 attached and 2 in flight, room is 1: of three paths the first is
    // queued and two are skipped.
    int room = maxFiles - static_cast<int>(attachedFiles.size()) - inFlight_;
    for (auto& p : paths) {
        if (room > 0) {
            work.emplace_back(p, std::nullopt);
            --room;
        } else {
            work.emplace_back(p, Outcome(std::string("too many attachments")));
        }
    }
    // Entries without an outcome are the ones the worker has to do. The same number is taken off
    // inFlight_ at the end, whether or not those uploads succeed.
    int queued = static_cast<int>(
        std::count_if(work.begin(), work.end(), [](auto& w) { return !w.second.has_value(); }));
    inFlight_ += queued;
    std::weak_ptr<SSHAttachmentManager> weak = weak_from_this();
    // Runs on the main queue, so the attachment list changes there and not on the worker.
    auto finish = [weak, queued, completion = std::move(completion)](auto done) {
        AddReport report;
        std::vector<AttachedFile> landed;
        for (auto& [path, outcome] : done) {
            if (auto* why = std::get_if<std::string>(&*outcome)) {
                report.skipped.emplace_back(path, *why);
            } else {
                auto& file = std::get<AttachedFile>(*outcome);
                report.added.push_back(file.originalName);
                report.files.push_back(file.tempURL.string());
                landed.push_back(std::move(file));
            }
        }
        // If the manager is gone or cleaned up, nothing is attached, but the completion still
        // receives its report.
        if (auto self = weak.lock(); self && !self->cleanedUp_->load()) {
            self->inFlight_ -= queued;
            self->lastSkipped = report.skipped;
            for (auto& file : landed)
                self->attachedFiles.push_back(std::move(file));
            // The entries were moved from, yet the vector keeps its size, so empty() still tells
            // whether anything was added.
            if (!landed.empty() && self->onFilesAdded) self->onFilesAdded();
        }
        if (completion) completion(report);
    };
    std::thread([work = std::move(work), r = route(), finish = std::move(finish),
                 cleanedUp = cleanedUp_]() mutable {
        // The flag is read before each file. Once the tab is closed, the remaining paths get "tab
        // closed", while an upload already running goes on to its end. The flag is shared, so it
        // can be read even after the manager is gone.
        for (auto& [path, outcome] : work)
            if (!outcome) outcome = cleanedUp->load() ? Outcome(std::string("tab closed")) : prepare(path, r);
        MainQueue::async([work = std::move(work), finish = std::move(finish)]() mutable { finish(work); });
    }).detach();
}

// Takes the file off the list, then deletes the local copy and the remote one. The remote step
// runs on the calling thread, and its result is not looked at. An unknown id does nothing.
void SSHAttachmentManager::remove(const UUID& fileID) {
    auto it =
        std::find_if(attachedFiles.begin(), attachedFiles.end(), [&](auto& f) { return f.id == fileID; });
    if (it == attachedFiles.end()) return;
    // A copy is needed, as erasing the entry makes the iterator invalid.
    auto file = *it;
    attachedFiles.erase(it);
    // Remembered so that a later listing, which may still contain the file, does not bring it back
    // through adoptRemoteFile.
    removedNames_.push_back(file.sanitizedName);
    std::error_code ec;
    fs::remove(file.tempURL, ec);
    auto agent = agentBox_ ? agentBox_->lock() : nullptr;
    if (agent && agent->isConnected()) {
        agent->requestSync("delete_file",
                           JSONValue{{"workspace_id", agent->workspaceID},
                                     {"path", ".orvane/attachments/" + file.sanitizedName}},
                           10, 10);
    } else if (auto root = remoteRoot(); root && fs::exists(info_.controlSocketPath, ec)) {
        auto path = joinRemote(*root, ".orvane/attachments/" + file.sanitizedName);
        Subprocess::run(
            SSHCommandBuilder::overControlSocket(info_, "rm -f -- " + RemoteShell::quotePath(path)).argv,
            std::chrono::seconds(30));
    }
}

// The flag is set first, so a running worker starts no further file and its results are no longer
// attached.
void SSHAttachmentManager::cleanup() {
    cleanedUp_->store(true);
    attachedFiles.clear();
    std::error_code ec;
    if (staging_) fs::remove_all(*staging_, ec);
    // These are copied for the thread below, which may run longer than the manager exists.
    auto agent = agentBox_ ? agentBox_->lock() : nullptr;
    auto info = info_;
    auto root = remoteRoot();
    // Best effort on the host, in the background.
    std::thread([agent, info, root] {
        if (agent && agent->isConnected()) {
            // Deletes the whole attachment folder on the host, including files that came from a
            // listing.
            agent->requestSync("delete_file",
                               JSONValue{{"workspace_id", agent->workspaceID},
                                         {"path", ".orvane/attachments"},
                                         {"recursive", true}},
                               10, 10);
        } else if (root) {
            std::error_code e;
            if (!fs::exists(info.controlSocketPath, e)) return;
            auto path = joinRemote(*root, ".orvane/attachments");
            Subprocess::run(
                SSHCommandBuilder::overControlSocket(info, "rm -rf -- " + RemoteShell::quotePath(path)).argv,
                std::chrono::seconds(30));
        }
    }).detach();
}

// Adds a file already on the host without copying it here. Unsafe names, names already listed,
// names removed earlier and files over the count limit are ignored, so the same listing can be
// applied again without harm.
void SSHAttachmentManager::adoptRemoteFile(const std::string& name, std::int64_t size,
                                           std::chrono::system_clock::time_point created) {
    if (!isSafeName(name)) return;
    if (static_cast<int>(attachedFiles.size()) >= maxFiles) return;
    for (auto& f : attachedFiles)
        if (f.sanitizedName == name) return;
    if (std::find(removedNames_.begin(), removedNames_.end(), name) != removedNames_.end()) return;
    AttachedFile file;
    file.id = UUID::random();
    file.sanitizedName = name;
    // Undoes the prefix from prepare: "1A2B3C4D_note.txt" has its underscore at index 8 and gives
    // "note.txt". The length check makes sure at least one character is left.
    file.originalName = name.size() >= 10 && name[8] == '_' ? name.substr(9) : name;
    // Only a path is recorded, no local file is made. It still serves as the key for remotePath.
    file.tempURL = staging_ ? *staging_ / name : fs::path(name);
    file.fileSize = size;
    file.creationDate = created;
    attachedFiles.push_back(std::move(file));
}

void SSHAttachmentStaging::adoptListing(TabAttachments& manager, const JSONValue& list) {
    if (!list.is_array() || list.empty()) return;
    int seen = 0;
    for (auto& e : list) {
        // At most 100 entries are looked at, and those skipped below count too.
        if (seen++ >= 100) break;
        if (!e.is_object()) continue;
        auto name = e.find("name");
        auto kind = e.find("kind");
        // An entry with a missing or wrongly typed name or kind is passed over, without giving up
        // on the rest.
        if (name == e.end() || !name->is_string() || kind == e.end() || !kind->is_string() || *kind != "file")
            continue;
        if (auto link = e.find("symlink"); link != e.end() && link->is_boolean() && link->get<bool>())
            continue;
        // A missing size counts as 0, so such an entry passes the size limit.
        std::int64_t size = 0;
        if (auto s = e.find("size"); s != e.end() && s->is_number_integer()) size = s->get<std::int64_t>();
        if (size > SSHAttachmentManager::maxFileSizeBytes) continue;
        std::chrono::system_clock::time_point created{};
        // The value is taken as nanoseconds since the epoch, so 1500000000 is one and a half
        // seconds after it. Without it the date stays at the epoch.
        if (auto m = e.find("mtime_ns"); m != e.end() && m->is_number_integer())
            created = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::nanoseconds(m->get<std::int64_t>())));
        manager.adoptRemoteFile(name->get<std::string>(), size, created);
    }
}

} // namespace orvane
