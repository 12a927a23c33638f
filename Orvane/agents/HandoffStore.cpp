/*
 * Names handoff files and limits how many pile up. sweep lists the folder, lets toDelete choose by
 * age and count without touching the disk, and then deletes the chosen paths.
 */
#include "agents/HandoffStore.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fmt/format.h>

namespace orvane {

std::filesystem::path HandoffStore::folder(const std::filesystem::path& stateRoot) {
    return stateRoot / ".orvane" / "handoff";
}

// For pane 1A2B3C4D-..., sequence 3, at 14:07:09 on 5 March 2024 this gives
// 20240305-140709-1a2b3c4d-3.md. The zero padding makes names sort by local time.
std::string HandoffStore::filename(const UUID& paneID, long sequence, std::chrono::system_clock::time_point now) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::string id = paneID.uuidString().substr(0, 8);
    for (auto& c : id)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{}-{}.md", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, id, sequence);
}

std::vector<std::filesystem::path> HandoffStore::toDelete(std::vector<std::pair<std::filesystem::path, Time>> files,
                                                          Time now, double maxAge, std::size_t maxFiles) {
    // Newest first, so the count limit below spares the newest files. With ages 10, 50 and 200
    // seconds, a limit of 100 and one file allowed, 200 goes for age, then 50 as surplus.
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::filesystem::path> gone, kept;
    for (const auto& [path, time] : files) {
        double age = std::chrono::duration<double>(now - time).count();
        (age > maxAge ? gone : kept).push_back(path);
    }
    for (std::size_t i = maxFiles; i < kept.size(); ++i)
        gone.push_back(kept[i]);
    return gone;
}

void HandoffStore::sweep(const std::filesystem::path& stateRoot, Time now) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder(stateRoot), ec), end;
    if (ec) return;
    std::vector<std::pair<std::filesystem::path, Time>> files;
    for (; it != end; it.increment(ec)) {
        if (ec) return;
        std::error_code timeError;
        auto time = std::filesystem::last_write_time(it->path(), timeError);
        // A file whose time cannot be read is left out of the list and so is not deleted.
        if (!timeError) files.emplace_back(it->path(), time);
    }
    // The limits are 604800 seconds, which is seven days, and 200 files. Deletion starts after the
    // listing is complete, so the folder does not change under the iterator.
    for (const auto& path : toDelete(std::move(files), now, 604800, 200))
        std::filesystem::remove_all(path, ec);
}

} // namespace orvane
