/*
 * Looks for an executable named mulvo in an ordered list of folders and remembers for a minute
 * whether one was found. localBinary probes the disk on each call; isInstalledLocally is the cheap
 * form for frequent questions.
 */
#include "shell/MulvoSessions.h"

#include "shell/ShellSettings.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace orvane {

std::optional<std::filesystem::path> MulvoSessions::localBinary() {
    std::vector<std::filesystem::path> folders;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream ss(path);
        std::string item;
        while (std::getline(ss, item, ':'))
            if (!item.empty()) folders.emplace_back(item);
    }
    if (const char* home = std::getenv("HOME")) {
        folders.emplace_back(std::filesystem::path(home) / ".local/bin");
        folders.emplace_back(std::filesystem::path(home) / ".cargo/bin");
    }
    folders.emplace_back("/usr/local/bin");
    folders.emplace_back("/usr/bin");
    // The first hit wins, so PATH takes precedence over the fixed folders.
    for (const auto& folder : folders) {
        auto candidate = folder / "mulvo";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

bool MulvoSessions::isInstalledLocally() {
    using Clock = std::chrono::steady_clock;
    static std::optional<Clock::time_point> checkedAt;
    static bool cached = false;
    auto now = Clock::now();
    // A negative answer is kept as long as a positive one: after a failed check at 0 s, a program
    // installed at 10 s is noticed by the first call later than 60 s.
    if (!checkedAt || now - *checkedAt > std::chrono::seconds(60)) {
        cached = localBinary().has_value();
        checkedAt = now;
    }
    return cached;
}

} // namespace orvane
