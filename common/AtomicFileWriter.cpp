/*
 * Replaces files whole and reads them back within a size bound. A write finds the final link
 * target, fills and flushes a temporary file beside it, copies the old content to a backup if
 * asked, and only then renames over the target, which stays untouched until that last step. A
 * write that fails removes its temporary file and reports the step that failed. Setting a broken
 * file aside relies on the same bounded reader to compare contents.
 */
#include "AtomicFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

std::string describe(AtomicWriteError error) {
    switch (error) {
    case AtomicWriteError::openFailed: return "The temporary file could not be created.";
    case AtomicWriteError::writeFailed: return "The file could not be written.";
    case AtomicWriteError::syncFailed: return "The file could not be flushed to disk.";
    case AtomicWriteError::renameFailed: return "The file could not be moved into place.";
    }
    // Reached only for a value outside the enumerators, since each case above returns.
    return "The file could not be written.";
}

namespace {

// A single write may take only part of the data, so the loop advances by what was accepted until
// nothing is left; empty data succeeds without a call.
bool writeAll(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // A signal arrived before any byte was written, so the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The rename changes the folder's entries, not the file, so the folder needs its own fsync for the
// new name to survive a crash. An empty folder means a bare file name, hence ".".
void syncFolder(const std::filesystem::path& folder) {
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace

std::filesystem::path finalLinkTarget(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    // The kernel's own bound on links followed in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        // A missing path is no link either, so a dangling link ends at the name it points to and
        // the write creates that file.
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, ec))) return current;
        auto next = std::filesystem::read_symlink(current, ec);
        if (ec) return current;
        // Relative link text counts from the folder holding the link, not from the working
        // directory.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

std::expected<void, AtomicWriteError> AtomicFileWriter::write(const std::filesystem::path& link,
                                                               std::string_view contents,
                                                               const AtomicWriteOptions& options) {
    const auto target = options.followLinks ? finalLinkTarget(link) : link;
    auto folder = target.parent_path();
    // For "store.json" this gives ".store.json.tmp-XXXXXX". It sits in the target's folder because
    // rename cannot cross filesystems. mkostemp fills in the X's in place, so templ then holds the
    // real name.
    std::string templ = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    // mkostemp creates 0600; widen to the wanted mode before any content exists.
    int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(AtomicWriteError::openFailed);
    // fchmod is not subject to the umask, so the file gets exactly the wanted bits.
    if ((options.mode & 0777) != 0600) ::fchmod(fd, options.mode & 0777);
    if (!writeAll(fd, contents)) {
        ::close(fd);
        ::unlink(templ.c_str());
        return std::unexpected(AtomicWriteError::writeFailed);
    }
    if (options.durable && ::fsync(fd) != 0) {
        ::close(fd);
        ::unlink(templ.c_str());
        return std::unexpected(AtomicWriteError::syncFailed);
    }
    ::close(fd);
    if (options.keepBackup) {
        std::error_code ec;
        // Must run before the rename, while target still names the old content. A first write has
        // nothing to back up.
        if (std::filesystem::exists(target, ec)) {
            auto bak = target;
            bak += ".bak";
            std::filesystem::copy_file(target, bak, std::filesystem::copy_options::overwrite_existing, ec);
        }
    }
    if (::rename(templ.c_str(), target.c_str()) != 0) {
        ::unlink(templ.c_str());
        return std::unexpected(AtomicWriteError::renameFailed);
    }
    if (options.durable) syncFolder(folder);
    return {};
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // Non-blocking, so a FIFO in a file's place cannot hold the open; only regular files are read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    // Checking the open descriptor rather than the path means the file judged is the file read.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // The file may grow while we read it.
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::optional<std::filesystem::path> keepUnreadableCopy(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    auto folder = path.parent_path();
    auto stem = path.stem().string();
    auto content = readWholeFile(path);
    // The names tried for "projects.json" are "projects.unreadable.json", then
    // "projects.unreadable-1.json" and so on up to 999.
    for (int i = 0; i < 1000; ++i) {
        auto name = i == 0 ? stem + ".unreadable.json" : stem + ".unreadable-" + std::to_string(i) + ".json";
        auto aside = folder / name;
        if (std::filesystem::exists(aside, ec)) {
            // The same broken content met again at each start is kept once.
            if (content && readWholeFile(aside) == content) return aside;
            continue;
        }
        // Without an overwrite option copy_file refuses an existing destination, so a file that
        // appeared since the check is kept.
        if (std::filesystem::copy_file(path, aside, ec)) return aside;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orvane
