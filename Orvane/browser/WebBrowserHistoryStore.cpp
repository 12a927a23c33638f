/*
 * Keeps the visited pages in memory and in a JSON file, and ranks them against typed text. The
 * file is read once, on construction; from then on entries_ is what suggestions() searches and
 * recordVisit() starts from. A visit is applied to a copy of the list, which save() writes out
 * whole and then moves into entries_.
 */
#include "browser/WebBrowserHistoryStore.h"

#include "AtomicFileWriter.h"
#include "JSONValue.h"
#include "foundation/OrvaneStorageIdentity.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace orvane {

namespace {

// Dates in the file are seconds since 1 January 2001, UTC.
constexpr double referenceEpoch = 978307200.0;

// The exact inverse of fromReference() apart from rounding: a Unix time of 978307260 is stored as
// 60, and times before 2001 become negative.
double toReference(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count() - referenceEpoch;
}

std::chrono::system_clock::time_point fromReference(double seconds) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds + referenceEpoch)));
}

std::string lower(std::string s) {
    // Taking unsigned char matters: a negative char passed to tolower is undefined behaviour.
    // Folding goes byte by byte, so multi-byte UTF-8 letters are not matched across case.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::vector<WebHistoryEntry> load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto json = parseJSON(buffer.str());
    if (!json || !json->is_array()) return {};
    std::vector<WebHistoryEntry> entries;
    // at() and get() throw on a missing key or wrong type, so one bad entry discards the entries
    // already read as well.
    try {
        for (const auto& e : *json)
            entries.push_back({e.at("id").get<UUID>(), e.at("title").get<std::string>(), e.at("url").get<std::string>(),
                               fromReference(e.at("lastVisitedAt").get<double>()),
                               e.at("visitCount").get<std::int64_t>()});
    } catch (const nlohmann::json::exception&) {
        // A damaged file is an empty history; the next visit writes a sound one.
        return {};
    }
    return entries;
}

} // namespace

WebBrowserHistoryStore& WebBrowserHistoryStore::shared() {
    static WebBrowserHistoryStore store(OrvaneStorageIdentity::storageRoot() / "history.json");
    return store;
}

// load() reads the fileURL_ member, not the moved-from parameter, so fileURL_ must stay declared
// before entries_ in the class.
WebBrowserHistoryStore::WebBrowserHistoryStore(std::filesystem::path fileURL)
    : fileURL_(std::move(fileURL)), entries_(load(fileURL_)) {}

void WebBrowserHistoryStore::recordVisit(const std::string& url, const std::string& title) {
    auto entries = entries_;
    auto now = std::chrono::system_clock::now();
    // Pages are matched by exact URL, so a trailing slash makes a separate entry. A repeat visit
    // keeps its id and place in the list, and an empty title does not erase a known one.
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.url == url; });
    if (it != entries.end()) {
        ++it->visitCount;
        it->lastVisitedAt = now;
        if (!title.empty()) it->title = title;
    } else {
        entries.insert(entries.begin(), {UUID::random(), title, url, now, 1});
    }
    // The list isn't kept in date order, since repeat visits don't move entries, so it is sorted
    // newest first before the cut drops the oldest.
    if (entries.size() > maxEntries) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.lastVisitedAt > b.lastVisitedAt; });
        entries.resize(maxEntries);
    }
    save(std::move(entries));
}

std::vector<WebHistoryEntry> WebBrowserHistoryStore::suggestions(const std::string& text, int limit,
                                                                 std::chrono::system_clock::time_point now) const {
    auto needle = lower(text);
    if (needle.empty() || limit <= 0) return {};
    std::vector<std::pair<double, const WebHistoryEntry*>> scored;
    for (const auto& e : entries_) {
        if (lower(e.url).find(needle) == std::string::npos && lower(e.title).find(needle) == std::string::npos) continue;
        double hours = std::chrono::duration<double>(now - e.lastVisitedAt).count() / 3600.0;
        // Frequency plus recency, both damped. Three visits, the last an hour ago, score log2(4) +
        // 1/log2(2) = 3; one visit seven hours ago scores 1 + 1/3. Treating less than an hour as
        // one caps the recency part at 1 and avoids dividing by zero when now equals the last
        // visit.
        double score = std::log2(double(e.visitCount) + 1) + 1 / std::log2(std::max(hours, 1.0) + 1);
        // The pointers refer into entries_, which stays unchanged during this const call; the
        // results are copied out below.
        scored.emplace_back(score, &e);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<WebHistoryEntry> result;
    for (const auto& [score, e] : scored) {
        if (int(result.size()) == limit) break;
        result.push_back(*e);
    }
    return result;
}

void WebBrowserHistoryStore::save(std::vector<WebHistoryEntry> entries) {
    auto json = JSONValue::array();
    for (const auto& e : entries)
        json.push_back({{"id", e.id},
                        {"title", e.title},
                        {"url", e.url},
                        {"lastVisitedAt", toReference(e.lastVisitedAt)},
                        {"visitCount", e.visitCount}});
    // A failed write keeps the list in memory and the old file in place.
    // Not synced to disk: a lost visit after a crash is cheaper than a sync on every page load.
    (void)AtomicFileWriter::write(fileURL_, json.dump(), {.mode = 0600, .durable = false});
    entries_ = std::move(entries);
}

} // namespace orvane
