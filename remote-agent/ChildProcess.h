#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::agent {

class CancelToken;

// Runs an outside program from an argument vector (never through a shell string), with
// standard input from the null device and a time limit after which its process group
// is killed, so a hung git or tmux never holds a connection for good.
struct ChildProcess {
    enum class ErrorOutput { merged, discarded };

    struct Options {
        std::vector<std::string> argv; // argv[0] is looked up on PATH unless it holds a "/"
        std::optional<std::filesystem::path> workingDirectory;
        ErrorOutput errorOutput = ErrorOutput::merged;
        std::chrono::milliseconds timeLimit{std::chrono::seconds(60)};
        const CancelToken* cancel = nullptr;
        // When set, output goes here in chunks instead of into `output`; returning false
        // stops reading and kills the process.
        std::function<bool(std::string_view)> onOutput;
        std::vector<std::string> extraEnvironment; // "NAME=value"
    };

    struct Result {
        bool started = false;
        std::string startError;
        int exitCode = -1;
        int signal = 0;
        bool timedOut = false;
        bool cancelled = false;
        bool stoppedByReader = false;
        std::string output;

        bool succeeded() const { return started && exitCode == 0 && signal == 0 && !timedOut && !cancelled; }
        // "exit status 1", "signal: killed", "timed out after 60s", or why it did not start.
        std::string failureText() const;
    };

    static Result run(const Options& options);
};

} // namespace orvane::agent
