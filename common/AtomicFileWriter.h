#pragma once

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
};

// Every store writes through here: a temporary file in the same folder, fsync, rename.
// Readers see either the old or the new content, never a mix.
class AtomicFileWriter {
public:
    static std::expected<void, AtomicWriteError> write(const std::filesystem::path& target,
                                                       std::string_view contents,
                                                       const AtomicWriteOptions& options = {});
};

// Reads a whole file; none when it cannot be opened or read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Copies an unreadable store file aside as "<stem>.unreadable.json" (numbered when taken)
// so that nothing a user saved is overwritten; returns the copy's path. A copy of the same
// content already there is reused, so each distinct content is kept once.
std::optional<std::filesystem::path> keepUnreadableCopy(const std::filesystem::path& path);

} // namespace orvane
