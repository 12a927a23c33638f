/*
 * Appends time-stamped lines to a log file and cuts the file back once it has grown past its
 * limit. The mutex covers the whole size check, cut and append, so threads sharing one log object
 * take turns. The analytics and crash reporter instances are also created here, on first use.
 */
#include "observability/BreadcrumbLog.h"

#include "AtomicFileWriter.h"
#include "observability/OrvaneAnalytics.h"
#include "shell/ShellSettings.h"

#include <glib.h>

#include <fstream>

namespace orvane {

BreadcrumbLog::BreadcrumbLog(std::filesystem::path file, std::uintmax_t maxBytes, std::uintmax_t keepBytes)
    : file_(std::move(file)), maxBytes_(maxBytes), keepBytes_(keepBytes) {}

void BreadcrumbLog::note(const std::string& message) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    // A missing file sets ec, which skips the cut; the append below then creates it.
    auto size = std::filesystem::file_size(file_, ec);
    if (!ec && size > maxBytes_) {
        if (auto text = readWholeFile(file_)) {
            // With keepBytes_ at 40, a 130-byte file is cut at byte 90. That may fall inside a
            // line, so everything up to the next line feed goes too.
            auto tail = text->substr(text->size() > keepBytes_ ? text->size() - keepBytes_ : 0);
            auto nl = tail.find('\n');
            tail = nl == std::string::npos ? std::string() : tail.substr(nl + 1);
            (void)AtomicFileWriter::write(file_, tail, {.mode = 0600, .keepBackup = false, .durable = false});
        }
    }
    GDateTime* now = g_date_time_new_now_utc();
    gchar* stamp = g_date_time_format_iso8601(now);
    std::ofstream out(file_, std::ios::app);
    out << stamp << ' ' << message << '\n';
    g_free(stamp);
    g_date_time_unref(now);
}

OrvaneAnalytics& OrvaneAnalytics::shared() {
    static OrvaneAnalytics instance;
    return instance;
}

void OrvaneAnalytics::track(const std::string&, const JSONValue&) {}

OrvaneCrashReporter& OrvaneCrashReporter::shared() {
    static OrvaneCrashReporter instance;
    return instance;
}

void OrvaneAnalyticsBootSentinel::markBootSuccess() {
    std::error_code ec;
    std::filesystem::remove(ShellSettings::storageRoot() / "boot-sentinel", ec);
}

} // namespace orvane
