#include "AtomicFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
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
    return "The file could not be written.";
}

namespace {

bool writeAll(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void syncFolder(const std::filesystem::path& folder) {
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace

std::expected<void, AtomicWriteError> AtomicFileWriter::write(const std::filesystem::path& target,
                                                               std::string_view contents,
                                                               const AtomicWriteOptions& options) {
    auto folder = target.parent_path();
    std::string templ = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    // mkostemp creates 0600; widen to the wanted mode before any content exists.
    int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(AtomicWriteError::openFailed);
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

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(ss).str();
}

std::optional<std::filesystem::path> keepUnreadableCopy(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    auto folder = path.parent_path();
    auto stem = path.stem().string();
    auto content = readWholeFile(path);
    for (int i = 0; i < 1000; ++i) {
        auto name = i == 0 ? stem + ".unreadable.json" : stem + ".unreadable-" + std::to_string(i) + ".json";
        auto aside = folder / name;
        if (std::filesystem::exists(aside, ec)) {
            // The same broken content met again at each start is kept once.
            if (content && readWholeFile(aside) == content) return aside;
            continue;
        }
        if (std::filesystem::copy_file(path, aside, ec)) return aside;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orvane
