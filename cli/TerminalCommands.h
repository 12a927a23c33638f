/*
 * Declares one option record per terminal command, filled by the parser and then turned into a
 * request by run(). Fields with an initial value are sent even if the user gave nothing, while
 * std::optional fields mark an option as absent so that its key can be left out. Records with many
 * options expose params() separately from run(), so the request can be built without sending it.
 */
#pragma once

#include "CommandOutcome.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
// A forward declaration is enough for the pointers and function signatures below, and it keeps the
// large parser header out of each file that includes this one.
class App;
}

namespace orvane {

// The terminal commands: each sends one "terminal.*" request and prints its answer.
struct TerminalRead {
    GlobalOptions globals;
    std::optional<std::string> paneId;
    std::string source = "screen";
    // Kept optional because 0 is a value the user could give; unset means the key is not sent.
    std::optional<long long> lines, maxBytes;
    bool keepAnsi = false;
    std::optional<std::string> occupancy;
    JSONValue params() const;
    CommandResult run() const;
};

struct TerminalReport {
    GlobalOptions globals;
    std::optional<std::string> paneId;
    std::string summary;
    std::string status = "update";
    std::optional<std::string> details;
    std::vector<std::string> changedPaths, nextSteps, blockers;
    // The first is the result text itself and the second names a file that already holds it; they
    // travel under different keys.
    std::optional<std::string> result, resultFile;
    std::vector<std::string> questions;
    JSONValue params() const;
    CommandResult run() const;
};

struct TerminalWait {
    GlobalOptions globals;
    std::optional<std::string> paneId;
    std::string condition = "idle";
    std::optional<std::string> text;
    // In seconds, and sent on each wait, unlike the optional timeouts of TerminalPrompt.
    double timeout = 60.0;
    std::optional<std::string> occupancy;
    JSONValue params() const;
    CommandResult run() const;
};

struct TerminalSend {
    GlobalOptions globals;
    std::optional<std::string> paneId;
    std::string text;
    bool noSubmit = false, typed = false, toShell = false;
    // An unset fromPaneId falls back to the environment in params(), so unset does not mean that
    // no sender is named.
    std::optional<std::string> fromPaneId, occupancy;
    JSONValue params() const;
    CommandResult run() const;
};

struct TerminalSendKeys {
    GlobalOptions globals;
    std::optional<std::string> paneId;
    std::string keys;
    std::optional<std::string> occupancy;
    JSONValue params() const;
    CommandResult run() const;
};

struct TerminalCd {
    GlobalOptions globals;
    std::optional<std::string> paneId;
    // Passed on unresolved, and also used in the printed confirmation.
    std::string path;
    CommandResult run() const;
};

struct TerminalClear {
    GlobalOptions globals;
    std::optional<std::string> paneId;
    CommandResult run() const;
};

struct TerminalPrompt {
    GlobalOptions globals;
    // Not optional as in the other records: a prompt has no default target, so the parser must
    // demand this value.
    std::string paneId;
    std::string text;
    std::string waitFor = "reply";
    std::optional<double> timeout, startTimeout;
    std::optional<std::string> occupancy;
    bool noAnnounce = false;
    JSONValue params() const;
    CommandResult run() const;
};

// Shared fields for commands that take nothing but a pane.
struct TerminalPaneOnly {
    GlobalOptions globals;
    std::optional<std::string> paneId;
};
struct TerminalCwd : TerminalPaneOnly {
    CommandResult run() const;
};
struct TerminalInfo : TerminalPaneOnly {
    // One "key: value" line per member, keys in plain string order.
    static std::string plainLines(const JSONValue& result);
    CommandResult run() const;
};

struct TerminalName {
    GlobalOptions globals;
    // An unset name asks for a release, and an unset paneId falls back to the caller's own pane.
    std::optional<std::string> paneId, occupancy, name;
    JSONValue params() const;
    CommandResult run() const;
};

// Declares the terminal group's commands on the parser (in the parser's own translation unit).
void addTerminalCommands(CLI::App* terminal, const std::function<void(CLI::App*, GlobalOptions&)>& globals,
                         const std::function<void(CLI::App*, std::function<CommandResult()>)>& leaf);

} // namespace orvane
