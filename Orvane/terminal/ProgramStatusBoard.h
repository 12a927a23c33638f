#pragma once

#include "agents/AgentActivityState.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The status reports that programs in one pane printed, one record per reporting program.
struct ProgramStatusBoard {
    struct Record {
        std::string state;
        std::optional<std::string> app;
        std::optional<std::string> kind;
        std::optional<std::string> title;
        std::optional<std::string> message;
        bool operator==(const Record&) const = default;
    };
    std::map<std::string, Record> records; // by program id
    std::vector<std::string> order;        // ids, oldest report first

    // True when the board changed; false for a malformed report or a repeat.
    bool apply(const std::string& body);
    std::optional<AgentActivityState> activity() const;
    std::optional<std::string> displayName() const;
    bool empty() const { return records.empty(); }
};

} // namespace orvane
