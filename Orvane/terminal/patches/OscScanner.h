#pragma once

#include "terminal/patches/ProgramStatusParser.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// What the scanner found in the output stream, in stream order.
struct TerminalEvent {
    enum class Kind {
        bell,
        title,              // text
        pwd,                // text: a local path
        notification,       // text: title (may be empty), text2: body
        progress,           // number: state 0-4, value: percentage or -1
        commandFinished,    // value: exit code or -1
        programStatus,      // text: the report body
        programStatusQuery, // text: the reply to write back
        clipboardWrite,     // text
        clipboardRead,      // text: the selection letters asked for
    };
    Kind kind;
    std::string text;
    std::string text2;
    int number = 0;
    long long value = -1;
};

// Follows the output stream across chunk boundaries and picks out the sequences the
// application acts on. Everything else is left to the screens that parse the stream.
class OscScanner {
public:
    void feed(const char* bytes, std::size_t length, std::vector<TerminalEvent>& events);
    bool bracketedPaste() const { return bracketedPaste_; }

    // Longest OSC payload collected; longer ones are dropped at their terminator.
    static constexpr std::size_t kMaxPayload = 8 * 1024 * 1024;

private:
    enum class State { ground, escape, escapeIntermediate, csi, osc, oscEscape, string, stringEscape };
    void dispatchOsc(bool endedWithBel, std::vector<TerminalEvent>& events);
    void dispatchCsi(char final);

    State state_ = State::ground;
    std::string payload_;
    bool payloadOverflow_ = false;
    bool csiPrivate_ = false;
    std::vector<long> csiParams_;
    long csiCurrent_ = -1;
    bool bracketedPaste_ = false;
};

// Path of a "file://host/path" working-directory report when the host is this machine.
std::optional<std::string> localPathFromFileURL(const std::string& url);

} // namespace orvane
