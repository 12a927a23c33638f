#pragma once

#include "CommandOutcome.h"

namespace orvane {

struct EventSubscribe {
    GlobalOptions globals;
    std::string pattern;
    bool allWindows = false; // every subscription already gets every window's events

    // One event frame as the compact line printed for it; none for frames that are not events.
    static std::optional<std::string> eventLine(const std::string& frame);
    CommandResult run() const;
};

struct EventList {
    GlobalOptions globals;
    CommandResult run() const;
};

} // namespace orvane
