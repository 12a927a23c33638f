#pragma once

#include "CanvasApi.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::canvas {

// What a pane's child runs: an argument vector, a shell line the caller quoted itself, or, with
// neither, the user's login shell.
struct TerminalLaunchSpec {
    std::vector<std::string> argv;
    std::optional<std::string> shellCommand;
    std::string workingDirectory;
    std::map<std::string, std::string> environment; // laid over everything the host sets

    // The program and argument vector the child executes. `shell` is the user's shell.
    struct Exec {
        std::string path;
        std::vector<std::string> args;
        bool searchPath = false;
    };
    ORVANE_CANVAS_API Exec exec(const std::string& shell) const;
    // The first non-empty of SHELL (the launch's environment wins), the password entry, "sh".
    ORVANE_CANVAS_API std::string shell() const;
    ORVANE_CANVAS_API std::vector<std::string> childEnvironment(char** inherited) const;
};

struct PtyHostError : std::runtime_error {
    enum class Kind { openptyFailed, spawnFailed } kind;
    int code;
    PtyHostError(Kind k, int c) : std::runtime_error(k == Kind::openptyFailed ? "openptyFailed" : "spawnFailed"), kind(k), code(c) {}
};

// Runs one pane's program on a pseudo-terminal. Output is read into a ring of four 64 KiB
// buffers by a reader thread and handed to `onOutput` on a parse thread; input is written by a
// writer thread and never blocks the caller. `onExit` runs once, through `post`, after all output.
class ORVANE_CANVAS_API PtyHost {
public:
    using Output = std::function<void(const char*, std::size_t)>;
    // Exit status: the exit code, or 128 + signal; absent when it could not be learnt.
    using Exit = std::function<void(std::optional<int>)>;
    using WriteFailure = std::function<void(int error)>;
    // Runs a job on the thread that owns the pane (the main thread); called from any thread.
    using Post = std::function<void(std::function<void()>)>;

    PtyHost(const TerminalLaunchSpec& launch, std::uint16_t cols, std::uint16_t rows, Output onOutput, Exit onExit,
            Post post, WriteFailure onWriteFailure = {});
    ~PtyHost(); // terminates the child
    PtyHost(const PtyHost&) = delete;
    PtyHost& operator=(const PtyHost&) = delete;

    void write(std::string_view bytes);
    void resize(std::uint16_t cols, std::uint16_t rows, std::uint16_t pixelWidth, std::uint16_t pixelHeight);
    std::optional<int> foregroundPID() const;
    int pid() const;
    void terminate();
    std::size_t pendingInput() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace orvane::canvas
