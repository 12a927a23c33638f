/*
 * Opens worktrees and starts terminals by running two command line programs, then builds the shell
 * commands that attach to those terminals. A request checks its input, runs the program on a
 * background thread through runProgram, and hands the parsed output or an error text to its
 * completion on the main thread. When the program is missing or the input is refused, the
 * completion is called directly, before the request returns. Names and addresses read from output
 * are validated before they are passed on, since attachCommand later places them in a shell line.
 */
#include "projects/worktrees/MulvoWorktrees.h"

#include "JSONValue.h"
#include "platform/MainQueue.h"
#include "projects/worktrees/GitRunner.h"
#include "sessions/MulvoCore.h"
#include "shell/MulvoSessions.h"

#include <regex>
#include <sstream>
#include <thread>

namespace orvane {

namespace {

std::string trimmed(const std::string& s) {
    // The early return for blank text guarantees that the second search finds something. For " ab
    // " the bounds are 1 and 2, so two characters are kept.
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string quoted(const std::string& s) {
    std::string out = "'";
    // Nothing can be escaped inside single quotes in a shell, so a quote closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> lines(const std::string& output) {
    std::vector<std::string> out;
    std::stringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (auto t = trimmed(line); !t.empty()) out.push_back(t);
    return out;
}

// Runs off the main thread; the answer comes back on it.
void runProgram(std::vector<std::string> argv, std::chrono::milliseconds limit,
                std::function<void(ShellCommandResult)> done) {
    // The thread is detached and outlives this call, so it owns copies of all it uses. What a
    // completion captures must likewise stay valid until the main queue runs it.
    std::thread([argv = std::move(argv), limit, done = std::move(done)] {
        auto r = GitRunner::run(argv, std::nullopt, limit);
        MainQueue::async([r = std::move(r), done] { done(r); });
    }).detach();
}

std::string failureText(const ShellCommandResult& r, const std::string& program) {
    // The order matters: a program that never started or was stopped at the limit has no
    // meaningful exit status. Standard output serves as the message only when standard error is
    // empty.
    if (!r.launched) return program + " could not be started";
    if (r.timedOut) return program + " did not answer in time";
    auto text = trimmed(r.standardError.empty() ? r.standardOutput : r.standardError);
    return text.empty() ? program + " failed with status " + std::to_string(r.terminationStatus) : text;
}

} // namespace

namespace MulvoWorktrees {

bool isValidName(const std::string& name) {
    // One to 128 characters. The first must be a letter or digit, so a name can't be taken for an
    // option such as "--json".
    static const std::regex pattern("[A-Za-z0-9][A-Za-z0-9._-]{0,127}");
    return std::regex_match(name, pattern);
}

std::expected<std::vector<std::string>, std::string> parseRunningSessions(const std::string& output) {
    auto json = parseJSON(output);
    // The whole output must be one JSON object. One malformed entry rejects the list, so the
    // caller gets an error and not a list that is silently short.
    if (!json || !json->is_object() || !json->contains("sessions") || !(*json)["sessions"].is_array())
        return std::unexpected("mulvo's list of sessions could not be read");
    std::vector<std::string> names;
    for (const auto& s : (*json)["sessions"]) {
        if (!s.is_object() || !s.contains("name") || !s["name"].is_string())
            return std::unexpected("mulvo's list of sessions could not be read");
        // A session that doesn't state whether it is running counts as stopped.
        if (s.value("running", false) == true) names.push_back(s["name"].get<std::string>());
    }
    return names;
}

std::optional<std::string> parseOpenedTerminal(const std::string& output) {
    // Output is read line by line, and lines that are not the expected JSON are passed over. The
    // first usable id wins: {"result":{"root_pane":{"terminal_id":"t1"}}} gives "t1".
    for (const auto& line : lines(output)) {
        auto json = parseJSON(line);
        if (!json || !json->is_object()) continue;
        auto result = json->find("result");
        if (result == json->end() || !result->is_object()) continue;
        auto pane = result->find("root_pane");
        if (pane == result->end() || !pane->is_object()) continue;
        auto id = pane->find("terminal_id");
        if (id != pane->end() && id->is_string() && isValidName(id->get<std::string>())) return id->get<std::string>();
    }
    return std::nullopt;
}

void runningSessions(std::function<void(std::expected<std::vector<std::string>, std::string>)> completion) {
    auto binary = MulvoSessions::localBinary();
    if (!binary) return completion(std::unexpected("mulvo is not installed on this computer."));
    runProgram({binary->string(), "session", "list", "--json"}, std::chrono::seconds(30),
               [completion](ShellCommandResult r) {
                   // An empty list is a success meaning that nothing is running; failures take the
                   // error side.
                   if (!r.succeeded()) return completion(std::unexpected(failureText(r, "mulvo")));
                   completion(parseRunningSessions(r.standardOutput));
               });
}

void openWorktree(const std::string& session, const std::string& repoRoot, const std::string& path, Done completion) {
    auto binary = MulvoSessions::localBinary();
    if (!binary) return completion(std::unexpected("mulvo is not installed on this computer."));
    // Absolute paths don't depend on the child's working directory and can't be mistaken for
    // options.
    if (!isValidName(session) || !path.starts_with("/") || !repoRoot.starts_with("/"))
        return completion(std::unexpected("Not a folder mulvo can open."));
    runProgram({binary->string(), "--session", session, "worktree", "open", "--cwd", repoRoot, "--path", path,
                "--no-focus"},
               std::chrono::seconds(60), [completion](ShellCommandResult r) {
                   if (!r.succeeded()) return completion(std::unexpected(failureText(r, "mulvo")));
                   // A zero exit status is not enough: without a terminal id there is nothing to
                   // attach to, so that is an error too.
                   if (auto id = parseOpenedTerminal(r.standardOutput)) return completion(*id);
                   completion(std::unexpected("mulvo did not name the terminal it opened."));
               });
}

std::optional<std::string> attachCommand(const std::string& session, const std::string& terminalID) {
    auto binary = MulvoSessions::localBinary();
    if (!binary || !isValidName(session) || !isValidName(terminalID)) return std::nullopt;
    // This text is meant for a shell, unlike the argument lists above, so its variable parts are
    // quoted. With exec the program replaces the shell, and no shell remains once it ends.
    return "exec " + quoted(binary->string()) + " --session " + quoted(session) + " terminal attach " +
           quoted(terminalID);
}

} // namespace MulvoWorktrees

namespace MulvoCoreWorktrees {

std::optional<std::string> parseStartedAddress(const std::string& output) {
    for (const auto& line : lines(output)) {
        auto json = parseJSON(line);
        if (!json || !json->is_object()) continue;
        auto a = json->find("address");
        if (a != json->end() && a->is_string() && MulvoCore::isValidAddress(a->get<std::string>()))
            return a->get<std::string>();
    }
    return std::nullopt;
}

void run(const std::string& cwd, const std::map<std::string, std::string>& labels,
         const std::optional<std::string>& machine, MulvoWorktrees::Done completion) {
    auto binary = MulvoCore::localBinary();
    if (!binary) return completion(std::unexpected("mulvo-core (mvk) is not installed on this computer."));
    std::vector<std::string> argv = {binary->string(), "run", "--bg", "--keep", "--json"};
    if (machine) {
        // An invalid machine name stops the request; dropping it would start the terminal
        // somewhere other than asked.
        if (!MulvoWorktrees::isValidName(*machine)) return completion(std::unexpected("unknown machine " + *machine));
        argv.insert(argv.end(), {"--on", *machine});
    }
    // An unusable folder is left out and the terminal still starts, without a requested folder.
    if (cwd.starts_with("/") && cwd.find('\n') == std::string::npos) argv.insert(argv.end(), {"--cwd", cwd});
    for (const auto& [key, value] : labels) {
        auto v = trimmed(value);
        // Labels are optional, so an unsuitable value is skipped without an error. Trimming comes
        // first: "Fix login\n" is kept as "Fix login", while "a=b" is dropped because "="
        // separates key from value.
        if (v.empty() || v.size() > 120 || v.find_first_of("\n\r=") != std::string::npos) continue;
        argv.insert(argv.end(), {"--label", key + "=" + v});
    }
    runProgram(std::move(argv), std::chrono::seconds(60), [completion](ShellCommandResult r) {
        // A valid address decides success, whatever the exit status. Otherwise both output streams
        // together form the error text.
        if (auto a = parseStartedAddress(r.standardOutput)) return completion(*a);
        auto text = trimmed(r.standardOutput + r.standardError);
        completion(std::unexpected(text.empty() ? "mulvo-core did not start the terminal." : text));
    });
}

std::optional<std::string> attachCommand(const std::string& address) {
    auto binary = MulvoCore::localBinary();
    if (!binary || !MulvoCore::isValidAddress(address)) return std::nullopt;
    return "exec " + quoted(binary->string()) + " attach --history 5000 " + quoted(address);
}

} // namespace MulvoCoreWorktrees

} // namespace orvane
