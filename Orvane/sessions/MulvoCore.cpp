/*
 * Turns the core's JSON into terminal records, checks terminal addresses, finds the `mvk` tool and
 * uploads files through it. An upload passes the address check, the tool search and the size check
 * in that order on the calling thread, and only then is the command handed to a queue. Refusals go
 * through the same queue, so the caller's completion is never run directly by the checks. The JSON
 * helpers at the top serve both the terminal reader and the parsing of the tool's upload output.
 */
#include "sessions/MulvoCore.h"

#include "platform/SerialQueue.h"
#include "ssh/Subprocess.h"

#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace orvane {
namespace {

// A missing key and a value of another type give the same answer, none, so a caller cannot tell
// the two apart.
std::optional<std::string> text(const JSONValue& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
// The number must be stored as an integer: 80 is read, while 80.0 and "80" give none.
std::optional<int> integer(const JSONValue& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
}

} // namespace

// The address is the one field a terminal cannot do without: if it is missing or not a string, the
// whole record is refused. A missing state becomes an empty string instead, because that field is
// not optional.
std::optional<MulvoCore::Terminal> MulvoCore::terminalFromJSON(const JSONValue& json) {
    if (!json.is_object()) return std::nullopt;
    Terminal t;
    auto address = text(json, "address");
    if (!address) return std::nullopt;
    t.address = *address;
    t.name = text(json, "name");
    t.state = text(json, "state").value_or("");
    t.cwd = text(json, "cwd");
    if (auto it = json.find("labels"); it != json.end() && it->is_object())
        for (auto& [k, v] : it->items())
            if (v.is_string()) t.labels[k] = v.get<std::string>();
    if (auto it = json.find("status"); it != json.end() && it->is_object())
        t.status = TerminalStatus{text(*it, "state").value_or(""), text(*it, "app"), text(*it, "kind")};
    if (auto it = json.find("foreground"); it != json.end() && it->is_object()) {
        TerminalForeground f{text(*it, "name"), text(*it, "cwd"), std::nullopt};
        // Entries that are not strings are dropped and later ones move up: ["vim", 3, "a.txt"]
        // becomes "vim", "a.txt". An empty array gives an empty list, which differs from the none
        // of a missing argv.
        if (auto a = it->find("argv"); a != it->end() && a->is_array()) {
            std::vector<std::string> argv;
            for (auto& v : *a)
                if (v.is_string()) argv.push_back(v.get<std::string>());
            f.argv = argv;
        }
        t.foreground = f;
    }
    t.title = text(json, "title");
    t.pid = integer(json, "pid");
    t.cols = integer(json, "cols");
    t.rows = integer(json, "rows");
    t.exitCode = integer(json, "exitCode");
    return t;
}

MulvoCoreMonitor& MulvoCoreMonitor::shared() {
    static MulvoCoreMonitor instance;
    return instance;
}

// The limit of 64 counts the whole text, slash included. The split is at the first slash, so a
// second one lands in the terminal part and is refused there: "a/b/c" fails. Upper case is allowed
// only for the machine: "Mac-1/t3" passes, "mac-1/T3" does not.
bool MulvoCore::isValidAddress(const std::string& address) {
    if (address.empty() || address.size() > 64) return false;
    auto slash = address.find('/');
    std::string machine = slash == std::string::npos ? std::string() : address.substr(0, slash);
    std::string terminal = slash == std::string::npos ? address : address.substr(slash + 1);
    if (slash != std::string::npos) {
        if (machine.empty() || machine.size() > 64) return false;
        for (unsigned char c : machine)
            if (!isalnum(c) && c != '.' && c != '_' && c != '-') return false;
    }
    if (terminal.empty()) return false;
    for (unsigned char c : terminal)
        if (!(islower(c) || isdigit(c) || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

std::optional<std::filesystem::path> MulvoCore::localBinary() {
    std::vector<std::filesystem::path> folders;
    if (const char* path = getenv("PATH")) {
        std::stringstream in(path);
        // An empty PATH entry would conventionally mean the current directory; skipping it keeps
        // the result independent of where the program was started.
        for (std::string dir; std::getline(in, dir, ':');)
            if (!dir.empty()) folders.emplace_back(dir);
    }
    if (const char* home = getenv("HOME"); home && *home)
        folders.push_back(std::filesystem::path(home) / ".local/bin");
    folders.emplace_back("/usr/local/bin");
    // The first executable match wins, so a copy on PATH is preferred to the two fixed folders.
    for (auto& folder : folders) {
        auto candidate = folder / "mvk";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

void MulvoCore::put(const std::filesystem::path& file, const std::string& address,
                    std::function<void(std::expected<std::string, std::string>)> completion) {
    static SerialQueue queue("orvane.mulvo-core.put");
    // Captures by reference, which holds only because it is called before put returns; the queued
    // closure gets its own copies of the completion and the reason.
    auto fail = [&](std::string why) {
        queue.async([completion, why = std::move(why)] { completion(std::unexpected(why)); });
    };
    if (!isValidAddress(address)) return fail("not a core terminal address: " + address);
    auto tool = localBinary();
    if (!tool) return fail("the core's command-line tool is not installed");
    std::error_code ec;
    // With an error code a missing file is reported instead of thrown. A file of exactly
    // 50,000,000 bytes still passes the check below.
    auto size = std::filesystem::file_size(file, ec);
    if (ec) return fail("cannot read the size of " + file.string());
    if (size > static_cast<std::uintmax_t>(maxPutBytes)) return fail(file.string() + " is larger than 50 MB");
    queue.async([tool = *tool, file, address, completion] {
        // The "--" ends the options, since a valid address may itself begin with "-".
        auto r = Subprocess::run({tool.string(), "put", "--json", "--", address, file.string()},
                                 std::chrono::seconds(120));
        // Each line is parsed on its own, so other output around the JSON does no harm. The first
        // object whose path is absolute or starts with "~/" decides the upload, and completion
        // then runs once.
        std::stringstream lines(r.standardOutput);
        for (std::string line; std::getline(lines, line);) {
            auto json = parseJSON(line);
            if (!json || !json->is_object()) continue;
            auto path = text(*json, "path");
            if (path && (path->starts_with("/") || path->starts_with("~/"))) return completion(*path);
        }
        // With no usable path, the tool's own words become the error: standard output, then
        // standard error, trimmed at both ends. The text is empty if the tool printed nothing.
        std::string out = r.standardOutput + r.standardError;
        auto first = out.find_first_not_of(" \t\r\n");
        auto last = out.find_last_not_of(" \t\r\n");
        completion(std::unexpected(first == std::string::npos ? std::string()
                                                              : out.substr(first, last - first + 1)));
    });
}

} // namespace orvane
