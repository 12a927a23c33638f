/*
 * Appends time-stamped lines to a diagnostics file and cuts the file back to its newest part once
 * it grows past a limit.
 */
#include "terminal/TerminalDiagnostics.h"

#include "AtomicFileWriter.h"
#include "foundation/OrvaneStorageIdentity.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

namespace orvane {

// The lock covers both the append and the trim, so a line from another thread cannot fall between
// reading the file and replacing it.
void TerminalBreadcrumbLog::note(std::string_view line) {
    std::lock_guard l(lock_);
    GDateTime* now = g_date_time_new_now_utc();
    gchar* stamp = g_date_time_format_iso8601(now);
    std::string entry = std::string(stamp ? stamp : "") + " " + std::string(line) + "\n";
    g_free(stamp);
    g_date_time_unref(now);
    // Opened anew for each line, so after a trim the next line goes to the replaced file.
    int fd = ::open(url_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    [[maybe_unused]] auto n = ::write(fd, entry.data(), entry.size());
    off_t size = lseek(fd, 0, SEEK_END);
    ::close(fd);
    if (size > 0 && static_cast<std::size_t>(size) > maxBytes_) {
        if (auto text = readWholeFile(url_); text && text->size() > keepBytes_) {
            std::string kept = text->substr(text->size() - keepBytes_);
            // Start at a whole line.
            if (auto nl = kept.find('\n'); nl != std::string::npos) kept.erase(0, nl + 1);
            AtomicFileWriter::write(url_, kept, {.mode = 0600, .keepBackup = false, .durable = false});
        }
    }
}

TerminalBreadcrumbLog& TerminalDiagnostics::log() {
    // The file may grow to 1,000,000 bytes and is then cut to its last 250,000, so a trim is rare.
    static TerminalBreadcrumbLog instance(OrvaneStorageIdentity::storageRoot() / "terminal-diagnostics.log",
                                          1'000'000, 250'000);
    return instance;
}

} // namespace orvane
