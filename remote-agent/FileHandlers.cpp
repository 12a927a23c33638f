/*
 * Answers requests to list, read, write, delete, examine and link files. Each handler reads all
 * its parameters before checking them once, turns the path into a real location, works on it with
 * system calls and returns a sorted object or an error. Writing takes the most steps: it opens the
 * target's folder, takes a lock for that file, fills a temporary file beside it and renames that
 * into place. Writing and deleting also update the entries the workspace holds, so those follow
 * the disk.
 */
#include "FileHandlers.h"

#include "Base64.h"
#include "ParamReader.h"
#include "RemoteAgentServer.h"
#include "WorkspacePaths.h"
#include "WorktreeScanner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::agent {
namespace {

// The seconds are widened to 64 bits before the multiplication. A time of 2 s and 5 ns becomes
// 2000000005; writeFile compares these numbers for equality, so no digit may be lost.
std::int64_t mtimeNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

std::string errnoText(const std::string& op, const std::string& path, int err) {
    return op + " " + path + ": " + std::strerror(err);
}

// "/a/b" gives "b" and "/" stays as it is. A trailing slash would give an empty name, so stat()
// cleans its path first.
std::string lastComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos || path == "/") return path;
    return path.substr(slash + 1);
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".".
std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes the temporary file on every way out unless it was renamed into place.
struct TempFile {
    // Borrowed, not closed here. The folder must stay open until this object is gone, which
    // writeFile ensures by declaring its FolderFD first.
    int folderFD = -1;
    // An empty name means there is nothing to remove; clearing it is how writeFile keeps the
    // renamed file.
    std::string name;
    int fd = -1;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!name.empty()) ::unlinkat(folderFD, name.c_str(), 0);
    }
};

struct FolderFD {
    int fd = -1;
    ~FolderFD() {
        if (fd >= 0) ::close(fd);
    }
};

// One lock per target path: the change check and the rename of one write_file are one step
// against every other write of the same file.
std::shared_ptr<std::mutex> writeLockFor(const std::string& path) {
    static std::mutex tableLock;
    static std::map<std::string, std::weak_ptr<std::mutex>> table;
    // This lock covers just the lookup. The caller locks the returned mutex afterwards, so a slow
    // write does not hold up writes to other paths.
    std::lock_guard guard(tableLock);
    // The table holds weak pointers, so a mutex lives only as long as some writer keeps it. Past
    // 256 entries the dead ones are swept out, while those in use stay and still serve later
    // callers.
    if (table.size() > 256) std::erase_if(table, [](const auto& e) { return e.second.expired(); });
    auto& slot = table[path];
    auto lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<std::mutex>();
        slot = lock;
    }
    return lock;
}

// Opens a folder inside root by walking down from root one name at a time, following no
// link: real has its links resolved already, so a link met on the way was swapped in since.
int openFolderWithin(const std::string& root, const std::string& real) {
    auto rel = WorkspacePaths::relativeTo(root, real);
    if (!rel) return -1;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (*rel == ".") return fd;
    std::string_view rest = *rel;
    // For "src/ui" this opens "src" relative to the root and then "ui" relative to "src", closing
    // each parent once its child is open. A failed step leaves fd at -1, which ends the walk.
    while (fd >= 0 && !rest.empty()) {
        auto slash = rest.find('/');
        std::string part(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // A link in place of a folder makes this fail with ELOOP or ENOTDIR, which writeFile
        // reports as a path that escapes the workspace.
        int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close() may overwrite errno, and the caller reads it to choose its message.
        int err = errno;
        ::close(fd);
        errno = err;
        fd = next;
    }
    return fd;
}

// Creates a new private file in the open folder under a random name.
int createTempIn(int folderFD, std::string& name) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // O_EXCL makes a name already in use fail with EEXIST, the one error worth another random
    // name; others go back to the caller at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Each byte gives one character by its remainder: 46 % 36 is 10, which picks "a".
        unsigned char random[10];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        name = ".orvane-write-";
        for (unsigned char c : random)
            name += kDigits[c % 36];
        name += ".tmp";
        int fd = ::openat(folderFD, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

HandlerResult FileHandlers::listDir(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    std::string path = p.string("path");
    bool showHidden = p.boolean("show_hidden");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    if (id.empty()) return invalidParams("workspace_id is required");
    auto resolved = ctx.server.workspaces().resolveWorkspacePath(id, path);
    if (!resolved) return operationFailed(resolved.error());

    DIR* dir = ::opendir(resolved->path.c_str());
    if (!dir) return operationFailed("failed to read directory: " + errnoText("open", resolved->path, errno));
    std::vector<std::string> names;
    while (dirent* d = ::readdir(dir)) {
        std::string_view n(d->d_name);
        if (n == "." || n == "..") continue;
        if (!showHidden && n.front() == '.') continue;
        // These are left out even when show_hidden is set.
        if (n == ".Trashes" || WorktreeScanner::isJunkName(n)) continue;
        names.emplace_back(n);
    }
    std::sort(names.begin(), names.end());
    // This descriptor belongs to dir, so closedir has to wait until the entries have been
    // examined.
    int fd = ::dirfd(dir);
    WireValue entries = WireValue::array();
    for (const auto& name : names) {
        struct stat st {};
        // An entry that vanished since it was listed is skipped. Links are not followed, so a link
        // to a folder shows here as kind "file" with symlink true.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        WireValue e = WireValue::object();
        e["name"] = name;
        e["kind"] = S_ISDIR(st.st_mode) ? "folder" : "file";
        e["size"] = static_cast<std::int64_t>(st.st_size);
        e["mtime_ns"] = mtimeNs(st);
        e["hidden"] = name.front() == '.';
        e["symlink"] = S_ISLNK(st.st_mode);
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    // An empty folder is sent as null, not as an empty array.
    return remote::sortedObject(
        {{"entries", entries.empty() ? WireValue(nullptr) : entries}, {"path", path}});
}

HandlerResult FileHandlers::readFile(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    std::string path = p.string("path");
    std::int64_t offset = p.integer("offset");
    std::int64_t length = p.integer("length");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    if (id.empty()) return invalidParams("workspace_id is required");
    auto resolved = ctx.server.workspaces().resolveWorkspacePath(id, path);
    if (!resolved) return operationFailed(resolved.error());

    struct stat st {};
    if (::stat(resolved->path.c_str(), &st) != 0)
        return operationFailed("stat failed: " + errnoText("stat", resolved->path, errno));
    // Non-blocking, so a FIFO cannot hold the connection in open(); only regular files are read.
    int fd = ::open(resolved->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return operationFailed("open failed: " + errnoText("open", resolved->path, errno));
    // Asked of the open descriptor, because the path may lead to another file by now. The size and
    // time in the answer come from this call too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return operationFailed("not a regular file: " + resolved->path);
    }
    if (offset > 0) (void)::lseek(fd, offset, SEEK_SET);
    // No length, or one of 0 or less, reads up to 2 MiB; a request for 20 MiB is cut to 10 MiB.
    std::int64_t want = length > 0 ? std::min(length, kMaxReadBytes) : kDefaultReadBytes;
    std::string data;
    data.resize(static_cast<std::size_t>(want));
    std::size_t got = 0;
    // One read may return less than was asked for, so this goes on until the buffer is full or
    // nothing more comes.
    while (got < data.size()) {
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(got);

    // A zero byte in the first 4096 marks the data as binary. The rest must also be valid UTF-8 as
    // a whole, so a range that cuts a multi-byte character in two is sent as base64.
    bool binary = std::string_view(data).substr(0, 4096).find('\0') != std::string_view::npos;
    bool text = !binary && remote::isValidUTF8(data);
    // The size is that of the whole file, not of the part returned, so a client can tell whether
    // there is more to read.
    return remote::sortedObject({{"content", text ? data : Base64::encode(data)},
                                 {"encoding", text ? "utf8" : "base64"},
                                 {"mtime_ns", mtimeNs(st)},
                                 {"path", path},
                                 {"size", static_cast<std::int64_t>(st.st_size)}});
}

HandlerResult FileHandlers::writeFile(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    std::string path = p.string("path");
    std::string contentBase64 = p.string("content_base64");
    std::int64_t expectedMtime = p.integer("expected_mtime_ns");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    if (id.empty()) return invalidParams("workspace_id is required");
    if (path.empty()) return invalidParams("path is required");
    auto resolved = ctx.server.workspaces().resolveWorkspacePath(id, path);
    if (!resolved) return operationFailed(resolved.error());
    // Decoded before any folder is made, so bad content leaves the disk untouched.
    auto content = Base64::decodeToString(contentBase64);
    if (!content) return invalidParams("content_base64 is invalid: illegal base64 data");

    const std::string& target = resolved->path;
    auto& ws = *resolved->workspace;
    std::string folder = parentOf(target);
    const std::string name = lastComponent(target);
    if (auto err = WorkspacePaths::makeFolders(folder, 0755, nullptr); !err.empty())
        return operationFailed("mkdir failed: " + err);
    // Everything from here goes through the opened folder: a folder swapped for a link after
    // the path was resolved cannot take the write outside the root.
    auto realFolder = WorkspacePaths::resolveLinks(folder);
    // Links are resolved again here, since makeFolders may have only just created the folder.
    if (!realFolder || !WorkspacePaths::isAtOrBelow(ws.rootPath(), *realFolder))
        return operationFailed("path escapes workspace");
    FolderFD dir;
    dir.fd = openFolderWithin(ws.rootPath(), *realFolder);
    if (dir.fd < 0) return operationFailed(errno == ELOOP || errno == ENOTDIR ? "path escapes workspace"
                                                                              : "open failed: " + errnoText("open", folder, errno));

    // The key uses the resolved folder, so two requests that reach a folder through different
    // links share one lock. writeLock is declared before the guard because the mutex must outlive
    // it.
    auto writeLock = writeLockFor(*realFolder + "/" + name);
    std::lock_guard writing(*writeLock);
    mode_t mode = 0644;
    struct stat st {};
    if (::fstatat(dir.fd, name.c_str(), &st, 0) == 0) {
        // An expected time of 0 or less turns the check off, and a file that does not exist yet is
        // created whatever time was expected. Without the lock, another write could slip in
        // between this test and the rename.
        if (expectedMtime > 0 && expectedMtime != mtimeNs(st))
            return std::unexpected(
                remote::RPCError::make(remote::RPCErrorCode::fileChanged, "file changed on remote"));
        // The new file takes over the permission bits of the one it replaces; 0644 is for a file
        // that did not exist.
        mode = st.st_mode & 0777;
    } else if (errno != ENOENT) {
        return operationFailed("stat failed: " + errnoText("stat", target, errno));
    }

    TempFile temp;
    temp.folderFD = dir.fd;
    temp.fd = createTempIn(dir.fd, temp.name);
    if (temp.fd < 0) {
        // The name may be set although no file was created under it, so it is cleared to keep
        // TempFile from removing a file that is not ours.
        temp.name.clear();
        return operationFailed("temp file creation failed");
    }
    std::string_view rest(*content);
    while (!rest.empty()) {
        ssize_t n = ::write(temp.fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return operationFailed("write failed");
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // The temporary file was made with 0600; fchmod sets the final mode exactly, without the
    // umask.
    if (::fchmod(temp.fd, mode) != 0) return operationFailed("chmod failed");
    // On disk before it takes the old file's place, so a crash leaves one or the other whole.
    if (::fsync(temp.fd) != 0) return operationFailed("write failed");
    int closeResult = ::close(temp.fd);
    // Reset before the result is tested, so the destructor does not close the same number twice.
    temp.fd = -1;
    if (closeResult != 0) return operationFailed("write failed");
    // Both names are in the same folder, so the rename replaces the target in one step and readers
    // see either the old or the new content.
    if (::renameat(dir.fd, temp.name.c_str(), dir.fd, name.c_str()) != 0) return operationFailed("rename failed");
    // The temporary name no longer exists, so the destructor has nothing to remove. The folder is
    // synced next so that the rename itself reaches the disk.
    temp.name.clear();
    ::fsync(dir.fd);

    // The time returned here is what a client can send as expected_mtime_ns with its next write.
    if (::fstatat(dir.fd, name.c_str(), &st, 0) != 0)
        return operationFailed("post-write stat failed: " + errnoText("stat", target, errno));
    if (auto rel = WorkspacePaths::relativeTo(ws.rootPath(), target); rel && *rel != ".") {
        remote::SnapshotEntry e;
        e.path = *rel;
        e.name = lastComponent(target);
        e.kind = S_ISDIR(st.st_mode) ? "folder" : "file";
        e.size = static_cast<std::int64_t>(st.st_size);
        e.mtimeNs = mtimeNs(st);
        e.hidden = e.name.starts_with(".");
        e.symlink = S_ISLNK(st.st_mode);
        ws.recordEntry(e);
    }
    return remote::sortedObject(
        {{"mtime_ns", mtimeNs(st)}, {"path", path}, {"size", static_cast<std::int64_t>(st.st_size)}});
}

HandlerResult FileHandlers::deleteFile(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    std::string path = p.string("path");
    bool recursive = p.boolean("recursive");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    if (id.empty()) return invalidParams("workspace_id is required");
    auto resolved = ctx.server.workspaces().resolveWorkspacePath(id, path);
    if (!resolved) return operationFailed(resolved.error());
    auto& ws = *resolved->workspace;
    // Both forms are compared, so a link that leads to the root is refused as well as the root
    // itself.
    if (resolved->path == ws.rootPath() || resolved->namedPath == ws.rootPath())
        return operationFailed("cannot delete workspace root");
    // The entry at the named location goes: a link is removed as a link.
    const std::string& named = resolved->namedPath;
    struct stat st {};
    if (::lstat(named.c_str(), &st) != 0)
        return operationFailed("file not found: " + errnoText("lstat", named, errno));
    // lstat does not follow links, so a link to a folder counts as no folder: it needs no
    // recursive flag and goes through unlink, leaving its target alone.
    bool isFolder = S_ISDIR(st.st_mode);
    if (isFolder) {
        if (!recursive) return operationFailed("path is a directory; set recursive=true to delete");
        std::error_code ec;
        std::filesystem::remove_all(named, ec);
        if (ec) return operationFailed("delete failed: " + ec.message());
    } else if (::unlink(named.c_str()) != 0) {
        return operationFailed("delete failed: " + errnoText("remove", named, errno));
    }
    // The flag tells the workspace whether a folder or a single entry went.
    if (auto rel = WorkspacePaths::relativeTo(ws.rootPath(), named)) ws.removeEntries(*rel, isFolder);
    return remote::sortedObject({{"deleted", true}, {"path", path}});
}

HandlerResult FileHandlers::stat(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    std::string path = p.string("path");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    std::string examined, named;
    // Without a workspace_id the path is only expanded for the home folder, and both names are the
    // same.
    if (!id.empty()) {
        auto resolved = ctx.server.workspaces().resolveWorkspacePath(id, path);
        if (!resolved) return operationFailed("path resolution failed");
        examined = resolved->path;
        named = resolved->namedPath;
    } else {
        examined = named = WorkspacePaths::expandHome(path);
    }
    struct stat st {};
    // Kind, size and time describe what a link leads to, while symlink describes the named entry.
    // A link to a folder therefore gives "folder" with symlink true, unlike in listDir, and a
    // dangling link fails here.
    if (::stat(examined.c_str(), &st) != 0) return operationFailed("stat failed");
    struct stat own {};
    bool isLink = ::lstat(named.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    return remote::sortedObject({{"kind", S_ISDIR(st.st_mode) ? "folder" : "file"},
                                 {"mtime_ns", mtimeNs(st)},
                                 {"name", lastComponent(WorkspacePaths::clean(examined))},
                                 {"path", path},
                                 {"size", static_cast<std::int64_t>(st.st_size)},
                                 {"symlink", isLink}});
}

HandlerResult FileHandlers::fsSymlink(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    std::string source = p.string("source");
    std::string destination = p.string("destination");
    std::string allowedRoot = p.string("allowed_root");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    auto resolved = ctx.server.workspaces().resolveWorkspacePath(id, source);
    if (!resolved) return invalidParams(resolved.error());
    struct stat st {};
    if (::lstat(resolved->path.c_str(), &st) != 0) return operationFailed("source does not exist: " + source);
    if (!WorkspacePaths::withinRoot(allowedRoot, destination))
        return invalidParams("destination must live under " + allowedRoot);
    std::string dest = WorkspacePaths::clean(WorkspacePaths::expandHome(destination));
    // An existing entry, even a dangling link, is left alone and answered as a success, so a
    // repeated request changes nothing.
    if (::lstat(dest.c_str(), &st) == 0) return remote::sortedObject({{"skipped", "destination exists"}});
    if (auto err = WorkspacePaths::makeFolders(parentOf(dest), 0755, nullptr); !err.empty())
        return operationFailed(err);
    if (::symlink(resolved->path.c_str(), dest.c_str()) != 0)
        return operationFailed(errnoText("symlink", dest, errno));
    return remote::sortedObject({{"linked", dest}, {"target", resolved->path}});
}

} // namespace orvane::agent
