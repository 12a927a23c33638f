/*
 * Sends levelled messages to the systemd journal, with the category as a separate field, and plain
 * lines to standard error. The two paths are independent: a console line carries no level and does
 * not reach the journal from here.
 */
#include "OrvaneLog.h"

#include <cstdio>
#include <mutex>
#include <syslog.h>
#include <systemd/sd-journal.h>

namespace orvane {
namespace {
int priorityOf(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
    }
    return LOG_INFO;
}
std::mutex consoleMutex;
} // namespace

void OrvaneLog::log(LogLevel level, std::string_view message) const {
    // Journald drops silently when no journal runs (containers, CI); nothing to handle.
    sd_journal_send("MESSAGE=%.*s", static_cast<int>(message.size()), message.data(), "PRIORITY=%d",
                    priorityOf(level), "ORVANE_SUBSYSTEM=dev.orvane", "ORVANE_CATEGORY=%s", category_.c_str(),
                    nullptr);
}

void OrvaneLog::console(std::string_view line) {
    // The text and its line feed are separate writes; the lock keeps lines from different threads
    // whole.
    std::lock_guard lock(consoleMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace orvane
