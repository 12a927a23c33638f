#pragma once

#include "CommandOutcome.h"

#include <optional>
#include <string>

namespace orvane {

// The tab commands: one "tab.*" request each, its answer printed.
struct TabCommand {
    GlobalOptions globals;
    std::optional<std::string> type, kind, path, url, file, ssh, id, group;
    std::string target, name;
    std::optional<long long> index;
    bool force = false;

    JSONValue newParams() const;
    // "index" when the target reads as a whole decimal number, else "id".
    static JSONValue activateParams(const std::string& target);
    static std::string activeLines(const JSONValue& result);
    // One line per entry of a hibernation answer; sets failed when an entry has "error".
    static std::string hibernationLines(const std::string& method, const JSONValue& result, bool& failed);

    CommandResult list() const;
    CommandResult active() const;
    CommandResult create() const;
    CommandResult close() const;
    CommandResult activate() const;
    CommandResult rename() const;
    CommandResult recent() const;
    CommandResult pin(bool pinned) const;
    CommandResult hibernate(const std::string& method) const;
};

} // namespace orvane
