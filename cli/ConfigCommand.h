#pragma once

#include "CommandOutcome.h"

namespace orvane {

// The settings are read and written by the workspace; the tool never touches the file.
struct ConfigGet {
    GlobalOptions globals;
    std::string key;
    CommandResult run() const;
};

struct ConfigSet {
    GlobalOptions globals;
    std::string key;
    std::string value;
    // Booleans, integers and numbers as typed; a value in double quotes stays text.
    static JSONValue typed(const std::string& text);
    CommandResult run() const;
};

struct ConfigList {
    GlobalOptions globals;
    CommandResult run() const;
};

struct ConfigPath {
    GlobalOptions globals;
    CommandResult run() const;
};

struct ConfigEdit {
    GlobalOptions globals;
    CommandResult run() const;
};

} // namespace orvane
