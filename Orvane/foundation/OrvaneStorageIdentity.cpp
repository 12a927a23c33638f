/*
 * Decides which storage profile this process uses and derives its folders, instance name and
 * socket path from it. The chain runs from the executable's path, to whether it is the installed
 * copy, to the profile suffix, to the paths built on that suffix. Each link is a function-local
 * static, so the first call settles it and later changes to the environment have no effect. The
 * boot identifier is cached the same way but depends on none of the others.
 */
#include "foundation/OrvaneStorageIdentity.h"

#include "OrvaneStoragePaths.h"
#include "OrvaneVersion.h"
#include "platform/OrvaneLog.h"

#include <cstdlib>
#include <ctime>
#include <fmt/format.h>
#include <fstream>
#include <string_view>
#include <unistd.h>

namespace orvane::OrvaneStorageIdentity {

namespace {

std::string_view trimBlanks(std::string_view v) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!v.empty() && isBlank(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && isBlank(v.back()))
        v.remove_suffix(1);
    return v;
}

// A failed read gives an empty path, which isProductionExecutable answers with false.
std::filesystem::path ownExecutable() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

// The kernel's own identifier of this boot: fixed from start-up to shutdown, unlike the boot
// time, which moves when the clock is set.
std::optional<std::string> kernelBootID() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    // Reading with >> stops at whitespace, so the line end does not become part of the identifier.
    if (!(in >> id) || id.empty()) return std::nullopt;
    return id;
}

// The boot time in whole seconds ("btime"), where the boot identifier cannot be read.
std::optional<long long> bootTimeSeconds() {
    std::ifstream in("/proc/stat");
    std::string word;
    // Goes word by word, since the value wanted is the word right after "btime".
    while (in >> word) {
        if (word == "btime") {
            long long seconds = 0;
            if (in >> seconds && seconds > 0) return seconds;
            return std::nullopt;
        }
    }
    // Without /proc: wall clock minus time since boot, to the second.
    timespec now{}, sinceBoot{};
    if (::clock_gettime(CLOCK_REALTIME, &now) == 0 && ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) == 0) {
        long long s = now.tv_sec - sinceBoot.tv_sec;
        if (now.tv_nsec - sinceBoot.tv_nsec >= 500'000'000) ++s;
        if (s > 0) return s;
    }
    return std::nullopt;
}

} // namespace

// A blank or refused name falls through to the default instead of failing: "  work\t" gives
// "work", while "../evil" gives none for the installed copy and "dev" elsewhere.
std::optional<std::string> decideProfileSuffix(const char* environmentValue, bool isProduction) {
    if (environmentValue) {
        auto v = trimBlanks(environmentValue);
        if (!v.empty()) {
            // The name becomes part of folder and file names: refuse anything that could leave home.
            if (OrvaneStoragePaths::isSafeProfileName(v)) return std::string(v);
            OrvaneLog::console(
                "[Orvane] Ignoring ORVANE_PROFILE: a profile name may not contain \"/\", \"..\" "
                "or NUL");
        }
    }
    if (isProduction) return std::nullopt;
    return std::string("dev");
}

// Compares the path texts after normalising, without touching the disk: "." segments are ignored,
// symbolic links are not resolved, and letter case counts.
bool isProductionExecutable(const std::filesystem::path& executable) {
    if (executable.empty()) return false;
    auto installed = (std::filesystem::path(kOrvaneInstallBinDir) / "orvane-app").lexically_normal();
    return executable.lexically_normal() == installed;
}

// Microseconds are not padded, so 5 and 42 give "5.42". This is a label to compare for equality,
// not a decimal fraction.
std::string formatBootTime(long long seconds, long long microseconds) {
    return fmt::format("{}.{}", seconds, microseconds);
}

bool isProductionBuild() {
    static const bool value = isProductionExecutable(ownExecutable());
    return value;
}

const std::optional<std::string>& profileSuffix() {
    static const std::optional<std::string> value = [] {
        return decideProfileSuffix(std::getenv("ORVANE_PROFILE"), isProductionBuild());
    }();
    return value;
}

const std::filesystem::path& storageRoot() {
    static const std::filesystem::path value = [] {
        auto root = OrvaneStoragePaths::storageRoot(profileSuffix());
        // Runs inside the initialiser, so the folder is requested once, before any caller receives
        // the path. The path is returned without looking at a result here.
        OrvaneStoragePaths::ensurePrivateFolder(root);
        return root;
    }();
    return value;
}

const std::string& instanceID() {
    static const std::string value = OrvaneStoragePaths::instanceID(profileSuffix());
    return value;
}

const std::filesystem::path& ipcSocketPath() {
    // The socket lies inside the storage root, so storageRoot runs first to have that folder made
    // before the path is handed out.
    static const std::filesystem::path value = [] {
        (void)storageRoot();
        return OrvaneStoragePaths::socketPath(profileSuffix());
    }();
    return value;
}

const std::string& bootID() {
    static const std::string value = [] {
        if (auto id = kernelBootID()) return *id;
        auto seconds = bootTimeSeconds();
        // The fallback has whole seconds only, so its text ends in ".0", as in "1700000000.0".
        return seconds ? formatBootTime(*seconds, 0) : std::string("unknown");
    }();
    return value;
}

const std::filesystem::path& windowsRoot() {
    static const std::filesystem::path value = [] {
        // Going through storageRoot makes the parent folder come first.
        auto folder = storageRoot() / "windows";
        OrvaneStoragePaths::ensurePrivateFolder(folder);
        return folder;
    }();
    return value;
}

} // namespace orvane::OrvaneStorageIdentity
