#pragma once

#include "CommandOutcome.h"

namespace orvane {

struct ProtocolCapture {
    GlobalOptions globals;
    std::optional<std::string> out;
    std::optional<std::string> space;
    bool raw = false;

    // "Wrote <path>" and the fixtures' ids.
    static std::string wroteLine(const std::string& path, const JSONValue& document);
    CommandResult run() const;
};

} // namespace orvane
