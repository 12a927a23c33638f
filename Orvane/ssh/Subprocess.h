#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Runs a program with an argument vector (never through a shell), optionally feeding a
// file as standard input, and collects its output with a time limit.
struct SubprocessResult {
    bool started = false;
    bool timedOut = false;
    int exitStatus = -1; // -1 when killed by a signal or not started
    std::string standardOutput;
    std::string standardError;
};

namespace Subprocess {
SubprocessResult run(const std::vector<std::string>& argv, std::optional<std::chrono::milliseconds> timeout,
                     const std::optional<std::string>& standardInputFile = std::nullopt,
                     const std::optional<std::string>& standardInputText = std::nullopt,
                     const std::vector<std::string>* environment = nullptr);
} // namespace Subprocess

} // namespace orvane
