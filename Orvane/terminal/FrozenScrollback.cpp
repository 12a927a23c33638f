/*
 * Stores the scrollback of frozen panes as one file per session inside a folder per tab, and
 * builds the shell lines that print it back. A replay line prints the file, deletes it, draws a
 * dimmed rule with the time of freezing and then goes on to the next command, so a transcript is
 * shown once. Files that are never replayed go through removeAll or sweep.
 */
#include "terminal/FrozenScrollback.h"

#include "AtomicFileWriter.h"
#include "foundation/OrvaneStorageIdentity.h"

#include <glib.h>
#include <sys/stat.h>

namespace orvane {
namespace {

std::filesystem::path& testRoot() {
    static std::filesystem::path root;
    return root;
}

// Fixed names keep the rule the same in every locale; g_date_time_get_month counts from 1, hence
// the - 1 where this is indexed.
const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

void FrozenScrollback::setRootForTesting(std::filesystem::path root) {
    testRoot() = std::move(root);
}

std::filesystem::path FrozenScrollback::folder() {
    return (testRoot().empty() ? OrvaneStorageIdentity::storageRoot() : testRoot()) / "frozen";
}

std::optional<std::string> FrozenScrollback::write(const std::string& text, const UUID& tabID,
                                                   const UUID& sessionID) {
    // Returns before any folder is made, so an empty transcript leaves nothing on disk.
    if (text.empty()) return std::nullopt;
    std::error_code ec;
    auto tabFolder = folder() / tabID.uuidString();
    std::filesystem::create_directories(tabFolder, ec);
    if (ec) return std::nullopt;
    // Private to this user, whatever the umask made of them.
    if (chmod(folder().c_str(), 0700) != 0 || chmod(tabFolder.c_str(), 0700) != 0) return std::nullopt;
    std::string name = sessionID.uuidString() + ".ansi";
    auto written = AtomicFileWriter::write(tabFolder / name, text, {.mode = 0600, .durable = true});
    if (!written) return std::nullopt;
    if (chmod((tabFolder / name).c_str(), 0600) != 0) return std::nullopt;
    return name;
}

void FrozenScrollback::removeAll(const UUID& tabID) {
    std::error_code ec;
    std::filesystem::remove_all(folder() / tabID.uuidString(), ec);
}

void FrozenScrollback::sweep(const std::set<UUID>& keeping, Clock::time_point modifiedBefore) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder(), ec);
    if (ec) return;
    for (const auto& entry : it) {
        // Only names that parse as a UUID can be tab folders; anything else in here is left alone.
        auto id = UUID::parse(entry.path().filename().string());
        if (!id || keeping.count(*id)) continue;
        struct stat st {};
        // lstat judges the entry itself, so a symbolic link is aged by its own time and not by its
        // target's.
        if (lstat(entry.path().c_str(), &st) != 0) continue;
        if (Clock::from_time_t(st.st_mtime) < modifiedBefore) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

// For 5 March at 14:07 local time this gives "—— frozen 5 Mar 14:07 ——": the day is not padded,
// hour and minute are.
std::string FrozenScrollback::rule(Clock::time_point frozenAt) {
    GDateTime* local = g_date_time_new_from_unix_local(Clock::to_time_t(frozenAt));
    std::string text = "\u2014\u2014 frozen " + std::to_string(g_date_time_get_day_of_month(local)) + " " +
                       kMonths[g_date_time_get_month(local) - 1] + " ";
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", g_date_time_get_hour(local), g_date_time_get_minute(local));
    g_date_time_unref(local);
    return text + time + " \u2014\u2014";
}

std::string FrozenScrollback::quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, a double-quoted '
        // is added and the quote reopened.
        if (c == '\'')
            out += "'\"'\"'";
        else
            out += c;
    }
    return out + "'";
}

std::string FrozenScrollback::wrapLaunchCommand(const std::string& command, const std::filesystem::path& file,
                                                Clock::time_point frozenAt) {
    // Quoted twice: each value for the inner shell, then the whole script for the outer one. The
    // semicolons let the command start even when the file is missing, and "command" bypasses shell
    // functions named cat or rm. The first escape resets any style the transcript left on, the
    // second dims the rule.
    std::string inner = "command cat -- " + quote(file.string()) + " 2>/dev/null; command rm -f -- " +
                        quote(file.string()) + "; printf '\\033[0m\\033[2m%s\\033[0m\\r\\n' " +
                        quote(rule(frozenAt)) + "; exec /bin/sh -c " + quote(command);
    return "/usr/bin/env /bin/sh -c " + quote(inner);
}

std::string FrozenScrollback::localReplayCommand(const std::filesystem::path& file,
                                                 Clock::time_point frozenAt,
                                                 const std::optional<std::string>& then) {
    std::string line = "command cat -- " + quote(file.string()) + " 2>/dev/null; command rm -f -- " +
                       quote(file.string()) + "; printf '\\033[0m\\033[2m%s\\033[0m\\r\\n' " +
                       quote(rule(frozenAt));
    // Appended unquoted, so it must already be shell syntax; it runs in the same shell as the
    // replay, not in a new /bin/sh.
    if (then && !then->empty()) line += "; " + *then;
    return line;
}

} // namespace orvane
