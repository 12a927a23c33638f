#pragma once

// Runs git from an argument vector in a named folder: no shell, no terminal prompt (a
// credential question would wait forever), standard input from the null device, and a
// time limit after which git's process group is killed.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct ShellCommandResult {
    bool launched = false;
    int terminationStatus = -1;
    bool timedOut = false;
    std::string standardOutput;
    std::string standardError;
    bool succeeded() const { return launched && !timedOut && terminationStatus == 0; }
};

class GitRunner {
public:
    static constexpr std::chrono::seconds kTimeLimit{120};
    // arguments[0] is the program ("git"), looked up on PATH.
    static ShellCommandResult run(const std::vector<std::string>& arguments,
                                  const std::optional<std::filesystem::path>& currentDirectory,
                                  std::chrono::milliseconds limit = kTimeLimit);
};

} // namespace orvane
