#pragma once

// The least the worktree openers need of the two multiplexers until their own subsystems land:
// Mulvo's running sessions and its "worktree open", the core's "run", and the commands a pane
// runs to show what they made. Programs are run from argument vectors, never through a shell;
// completions arrive on the main thread.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

namespace MulvoWorktrees {
using Done = std::function<void(std::expected<std::string, std::string>)>;

// Names Mulvo accepts for sessions and terminals.
bool isValidName(const std::string& name);
// The running sessions, in the order Mulvo lists them ("session list --json").
void runningSessions(std::function<void(std::expected<std::vector<std::string>, std::string>)> completion);
// Opens the worktree folder of the repository in the session; completes with the terminal
// Mulvo opened for it (its "result.root_pane.terminal_id").
void openWorktree(const std::string& session, const std::string& repoRoot, const std::string& path, Done completion);
// What a pane runs to show that terminal of the session; none for names Mulvo would refuse.
std::optional<std::string> attachCommand(const std::string& session, const std::string& terminalID);
// Parsers of the programs' answers, apart so they are checked without the programs.
std::expected<std::vector<std::string>, std::string> parseRunningSessions(const std::string& output);
std::optional<std::string> parseOpenedTerminal(const std::string& output);
} // namespace MulvoWorktrees

namespace MulvoCoreWorktrees {
// Starts a new core terminal in the folder (on the machine, this computer when none) with the
// labels; completes with its address.
void run(const std::string& cwd, const std::map<std::string, std::string>& labels,
         const std::optional<std::string>& machine, MulvoWorktrees::Done completion);
std::optional<std::string> attachCommand(const std::string& address);
std::optional<std::string> parseStartedAddress(const std::string& output);
} // namespace MulvoCoreWorktrees

} // namespace orvane
