#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

// Where this process keeps its state and under which identity it presents itself.
// Each value is computed once, on first use, from any thread, and never changes after.
namespace OrvaneStorageIdentity {

// The storage profile's name; none for the installed copy without "ORVANE_PROFILE".
const std::optional<std::string>& profileSuffix();
// True when this program is the installed copy (not a build tree or another folder).
bool isProductionBuild();
// ~/.orvane or ~/.orvane-<suffix>, created 0700 on first use.
const std::filesystem::path& storageRoot();
// "orvane-prod" or "orvane-<suffix>".
const std::string& instanceID();
// orvane.sock or orvane-<suffix>.sock inside the storage root; only the name.
const std::filesystem::path& ipcSocketPath();
// The kernel's boot identifier; else the boot time as "<seconds>.<microseconds>"; else "unknown".
// Compared for equality only.
const std::string& bootID();
// <storage root>/windows, created on first use.
const std::filesystem::path& windowsRoot();

// The pieces above, exposed so that their rules can be checked on their own.
std::optional<std::string> decideProfileSuffix(const char* environmentValue, bool isProduction);
bool isProductionExecutable(const std::filesystem::path& executable);
std::string formatBootTime(long long seconds, long long microseconds);

} // namespace OrvaneStorageIdentity
} // namespace orvane
