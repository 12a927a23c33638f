/*
 * Converts saved dates between whole UTC seconds and their two stored forms: a fixed 20-character
 * text and seconds counted from 2001. Text is checked for shape, then digits, then calendar and
 * clock ranges before a date is built.
 */
#include "workspace/SavedDate.h"

#include <cmath>
#include <fmt/format.h>

namespace orvane::SavedDates {

using namespace std::chrono;

namespace {
// 2001-01-01T00:00:00Z in Unix seconds.
constexpr long long kReferenceEpoch = 978307200;

// The caller guarantees that at + n lies inside s; parseISO8601 does so by checking the length
// first.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}
} // namespace

SavedDate now() {
    return floor<seconds>(system_clock::now());
}

std::string formatISO8601(SavedDate date) {
    auto day = floor<days>(date);
    year_month_day ymd{day};
    hh_mm_ss hms{date - day};
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", int(ymd.year()), unsigned(ymd.month()),
                       unsigned(ymd.day()), hms.hours().count(), hms.minutes().count(),
                       hms.seconds().count());
}

std::optional<SavedDate> parseISO8601(std::string_view s) {
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
        s[19] != 'Z')
        return std::nullopt;
    int y, mo, d, h, mi, se;
    if (!digits(s, 0, 4, y) || !digits(s, 5, 2, mo) || !digits(s, 8, 2, d) || !digits(s, 11, 2, h) ||
        !digits(s, 14, 2, mi) || !digits(s, 17, 2, se))
        return std::nullopt;
    year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    // Second 60 is let through for leap seconds, and the sum below carries it over: 23:59:60
    // becomes 00:00:00 of the next day.
    if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
    return sys_days{ymd} + hours{h} + minutes{mi} + seconds{se};
}

SavedDate fromReferenceSeconds(double secs) {
    // Floor rounds toward the past on both sides of 2001: 1.9 gives 1, and -0.5 gives -1, where a
    // plain cast would give 0.
    return SavedDate{seconds{kReferenceEpoch + static_cast<long long>(std::floor(secs))}};
}

double toReferenceSeconds(SavedDate date) {
    return static_cast<double>(date.time_since_epoch().count() - kReferenceEpoch);
}

} // namespace orvane::SavedDates
