#pragma once

#include "JSONValue.h"
#include "sessions/MulvoAttachRequest.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

// What the multiplexer core says about one of its terminals.
namespace MulvoCore {

struct TerminalStatus {
    std::string state;
    std::optional<std::string> app;
    std::optional<std::string> kind;
    bool operator==(const TerminalStatus&) const = default;
};

struct TerminalForeground {
    std::optional<std::string> name;
    std::optional<std::string> cwd;
    std::optional<std::vector<std::string>> argv;
    bool operator==(const TerminalForeground&) const = default;
};

struct Terminal {
    std::string address;
    std::optional<std::string> name;
    std::string state;
    std::optional<std::string> cwd;
    std::map<std::string, std::string> labels;
    std::optional<TerminalStatus> status;
    std::optional<TerminalForeground> foreground;
    std::optional<std::string> title;
    std::optional<int> pid;
    std::optional<int> cols;
    std::optional<int> rows;
    std::optional<int> exitCode;
    bool operator==(const Terminal&) const = default;
};

// Reads the core's JSON form; unknown keys are ignored, a wrong type makes the field absent.
std::optional<Terminal> terminalFromJSON(const JSONValue& json);

// "machine/terminal" or a terminal id alone, as the core names its terminals.
bool isValidAddress(const std::string& address);
// The core's command-line tool on this computer, or none.
std::optional<std::filesystem::path> localBinary();
inline constexpr std::int64_t maxPutBytes = 50'000'000;
// Uploads a file to the machine of that terminal, on the core's own upload queue; completes
// there with the path where the file landed, or with why not.
void put(const std::filesystem::path& file, const std::string& address,
         std::function<void(std::expected<std::string, std::string>)> completion);

} // namespace MulvoCore

class GhosttySession;

// The users of the core's event monitor; the sessions subsystem runs the monitor itself.
class MulvoCoreMonitor {
public:
    static MulvoCoreMonitor& shared();
    std::set<const GhosttySession*> watched;
    int users = 0;
    // What the monitor last read of the core: its machines and its application document's tabs.
    std::vector<MulvoCore::Machine> machines;
    MulvoCore::AppTabs appTabs;
    void release() {
        if (users > 0) --users;
    }
};

} // namespace orvane
