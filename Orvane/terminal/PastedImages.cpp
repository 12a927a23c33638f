/*
 * Keeps pasted PNG data as files in one per-user folder and deletes them again tab by tab. Saving
 * and removing both pass through the same folder check, and where it yields none they touch no
 * file. The only link between a tab and its files is the name prefix, so writer and remover must
 * build it the same way.
 */
#include "terminal/PastedImages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>

namespace orvane {

namespace fs = std::filesystem;

namespace {
// The tab's id is part of every file name, so removing a tab's files needs no table.
std::string prefix(const UUID& tab) { return "screenshot-" + tab.uuidString() + "-"; }
} // namespace

std::optional<fs::path> PastedImages::folder() {
    const char* runtime = ::getenv("XDG_RUNTIME_DIR");
    fs::path base = runtime && *runtime ? fs::path(runtime) : fs::temp_directory_path();
    auto dir = base / ("orvane-pasted-" + std::to_string(::getuid()));
    ::mkdir(dir.c_str(), 0700);
    struct stat st{};
    // A folder someone else made, or a link, is never written into.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::nullopt;
    // Reached only for a real directory of this user; one with any other mode is set to 0700
    // before use.
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return std::nullopt;
    return dir;
}

std::optional<fs::path> PastedImages::save(const std::string& png, const UUID& tabID) {
    auto dir = folder();
    if (!dir) return std::nullopt;
    // Shared by all tabs, so two pastes within the same second still get different names.
    static std::atomic<int> counter{0};
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    auto path = *dir / (prefix(tabID) + stamp + "-" + std::to_string(++counter) + ".png");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << png;
    if (!out) return std::nullopt;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    return path;
}

void PastedImages::removeForTab(const UUID& tabID) {
    auto dir = folder();
    if (!dir) return;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an end iterator and the loop body
    // never runs.
    for (auto& e : fs::directory_iterator(*dir, ec))
        if (e.path().filename().string().starts_with(prefix(tabID))) fs::remove(e.path(), ec);
}

} // namespace orvane
