#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

enum class AtomicWriteError { openFailed, writeFailed, syncFailed, renameFailed };
std::string describe(AtomicWriteError error);

struct AtomicWriteOptions {
    // Permission bits of the new file, applied when it is created (never after).
    unsigned mode = 0644;
    // Keep the previous content as "<name>.bak" before replacing it.
    bool keepBackup = false;
    // fsync the file and its folder; off only where a caller syncs itself.
    bool durable = true;
    // A target that is a symbolic link (a dotfiles setup) is written through: the link stays
    // and its final target is replaced, atomically, in that target's own folder. Off for
    // files that must be ours alone, where the link itself is replaced.
    bool followLinks = true;
};

// Every store writes through here: a temporary file in the same folder, fsync, rename.
// Readers see either the old or the new content, never a mix.
class AtomicFileWriter {
public:
    static std::expected<void, AtomicWriteError> write(const std::filesystem::path& target,
                                                       std::string_view contents,
                                                       const AtomicWriteOptions& options = {});
};

// Reads a whole regular file; none when it cannot be opened or read, is anything but a
// regular file (a FIFO, a device, a folder) or holds more than maxBytes. Never blocks on
// opening.
std::optional<std::string> readWholeFile(const std::filesystem::path& path,
                                         std::size_t maxBytes = static_cast<std::size_t>(-1));

// Where writing through path lands: the end of its chain of symbolic links, or path itself
// when it is no link. A chain too long or broken midway ends at the last link read.
std::filesystem::path finalLinkTarget(const std::filesystem::path& path);

// Copies an unreadable store file aside as "<stem>.unreadable.json" (numbered when taken)
// so that nothing a user saved is overwritten; returns the copy's path. A copy of the same
// content already there is reused, so each distinct content is kept once.
std::optional<std::filesystem::path> keepUnreadableCopy(const std::filesystem::path& path);

} // namespace orvane
