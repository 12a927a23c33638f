#pragma once

#include "CommandOutcome.h"
#include "JSONValue.h"

#include <optional>
#include <string>

namespace orvane {

// The Claude wrapper's settings merge: Orvane's layer under the user's own "--settings" value.
// Prints the merged settings as compact JSON; prints nothing and fails when either cannot be read.
struct MergeClaudeSettingsCommand {
    std::string ours;
    std::string theirs;

    // JSON text when it starts with "{", else a file (a leading "~/" is the home folder).
    static std::optional<JSONValue> load(const std::string& argument);
    // Every key of ours overlaid by the user's, except "hooks": per event ours first, then the user's.
    static JSONValue merged(const JSONValue& ours, const JSONValue& theirs);
    CommandResult run() const;
};

} // namespace orvane
