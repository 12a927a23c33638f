/*
 * Holds a constant table of agents and derives from it the lookups and shell command lines that
 * start or continue a conversation. A typical path runs from a command line through
 * agentOfCommand() to its descriptor, then through continueCommand(), which picks between a new
 * session and a resume. For Claude that choice rests on a search of the transcript folders on
 * disk; for other agents it is left undecided and resume is preferred. Derived sets and maps are
 * built on first use and kept, so they rely on the table never changing at run time.
 */
#include "agents/AgentCatalog.h"

#include "OrvaneStoragePaths.h"
#include "OrvaneUUID.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace orvane {
namespace {

using RS = AgentResumeStyle::Kind;

std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Splits at spaces only and knows nothing of shell quoting: claude "a b" gives three words. Runs
// of spaces produce no empty words.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        std::size_t j = s.find(' ', i);
        if (j == std::string::npos) j = s.size();
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

} // namespace

const std::vector<AgentDescriptor>& AgentCatalog::all() {
    // Rows are filled by position, so they must follow the field order of AgentDescriptor. The
    // shell row has to stay first because shell() returns the front, and lookups return the first
    // row that matches. Process names must be lower case, since agent() lowers its input before
    // comparing.
    static const std::vector<AgentDescriptor> agents = {
        {"shell", "Shell", "", {}, {}, std::nullopt, true, false, {}, {}},
        {"claude", "Claude", "claude", {"claude"}, {"claude", "claude-code"}, "claude", true, false,
         {RS::flag, "--resume"}, {"--session-id"}},
        {"codex", "Codex", "codex", {"codex"}, {"codex"}, "openai", true, false, {RS::subcommand, "resume"}, {}},
        {"gemini", "Gemini", "gemini", {"gemini"}, {"gemini"}, "gemini", true, false, {}, {}},
        {"opencode", "opencode", "opencode", {"opencode"}, {"opencode"}, "opencode", true, false,
         {RS::flag, "--session"}, {}},
        {"aider", "Aider", "aider", {"aider"}, {"aider"}, "aider", true, true, {}, {}},
        {"gh-copilot", "Copilot", "copilot", {"copilot"}, {"copilot"}, "gh-copilot", true, false,
         {RS::flag, "--session-id"}, {"--session-id"}},
        {"antigravity", "Antigravity", "agy", {"antigravity", "agy"}, {"agy"}, "antigravity", true, false,
         {RS::flag, "--conversation"}, {}},
        {"cursor-agent", "Cursor Agent", "", {"cursor-agent"}, {}, std::nullopt, false, false, {}, {}},
        {"amp", "Amp", "", {"amp"}, {}, std::nullopt, false, false, {}, {}},
    };
    return agents;
}

const AgentDescriptor& AgentCatalog::shell() {
    return all().front();
}

// The shell is included although its launch command is empty, so callers can't assume that a
// launchable agent has a command to run.
std::vector<AgentDescriptor> AgentCatalog::launchable() {
    std::vector<AgentDescriptor> out;
    for (const auto& a : all())
        if (a.isLaunchable) out.push_back(a);
    return out;
}

std::vector<std::string> AgentCatalog::launchableIDs() {
    std::vector<std::string> out;
    for (const auto& a : launchable())
        out.push_back(a.id);
    return out;
}

const std::set<std::string>& AgentCatalog::allProcessNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> s;
        for (const auto& a : all())
            s.insert(a.processNames.begin(), a.processNames.end());
        return s;
    }();
    return names;
}

// Agents without an icon have no entry, for example amp. If two rows shared a process name,
// emplace would keep the icon of the earlier one.
const std::map<std::string, std::string>& AgentCatalog::processIcons() {
    static const std::map<std::string, std::string> icons = [] {
        std::map<std::string, std::string> m;
        for (const auto& a : all())
            if (a.iconAsset)
                for (const auto& p : a.processNames)
                    m.emplace(p, *a.iconAsset);
        return m;
    }();
    return icons;
}

// Expects a bare executable name: the comparison is with the whole string, so a path does not
// match. The returned descriptor is a copy.
std::optional<AgentDescriptor> AgentCatalog::agent(std::string_view processName) {
    std::string name(processName);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name.empty()) return std::nullopt;
    for (const auto& a : all())
        if (std::find(a.processNames.begin(), a.processNames.end(), name) != a.processNames.end()) return a;
    return std::nullopt;
}

std::optional<AgentDescriptor> AgentCatalog::agentWithID(std::string_view id) {
    for (const auto& a : all())
        if (a.id == id) return a;
    return std::nullopt;
}

std::optional<AgentDescriptor> AgentCatalog::agentOfCommand(const std::string& command) {
    std::string c = trimmed(command);
    // Pipes, lists, redirections, background jobs and command substitution by backtick are
    // refused, because the first word would not describe the whole line. "claude | tee log" gives
    // no agent. Trimming first lets a trailing newline pass.
    if (c.empty() || c.find_first_of("|&;\n`><") != std::string::npos) return std::nullopt;
    auto w = words(c);
    if (w.empty()) return std::nullopt;
    std::string word = w.front();
    // Reduces a path to its last part: /usr/bin/claude becomes claude. The match that follows is
    // case-sensitive and uses the launch command rather than the id, so "agy" finds antigravity.
    if (auto slash = word.rfind('/'); slash != std::string::npos && slash + 1 < word.size())
        word = word.substr(slash + 1);
    for (const auto& a : all())
        if (!a.launchCommand.empty() && a.launchCommand == word) return a;
    return std::nullopt;
}

std::optional<AgentDescriptor> AgentCatalog::agentOfTranscriptPath(const std::optional<std::string>& path) {
    if (!path || path->empty()) return std::nullopt;
    if (path->find("/.claude/") != std::string::npos) return agentWithID("claude");
    if (path->find("/.codex/") != std::string::npos) return agentWithID("codex");
    return std::nullopt;
}

// Rejects only on positive evidence: with no path, or for an agent other than claude and codex,
// the answer is true.
bool AgentCatalog::transcriptBelongs(const AgentDescriptor& agent, const std::optional<std::string>& path) {
    if (!path || path->empty()) return true;
    if (agent.id == "claude") return path->find("/.claude/") != std::string::npos;
    if (agent.id == "codex") return path->find("/.codex/") != std::string::npos;
    return true;
}

// Inside single quotes a POSIX shell has no escape, so a quote in the id closes the string, adds
// an escaped quote and opens it again: a'b becomes 'a'\''b'. Session ids must pass through here
// before they join a command line.
std::string AgentCatalog::quoted(const std::string& id) {
    std::string out = "'";
    for (char c : id)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Gives a command that starts a conversation under an id chosen beforehand: for claude and id abc,
// claude --session-id 'abc'. No result means that the agent has no such flag, or that the command
// or id is empty.
std::optional<std::string> AgentDescriptor::newSessionCommand(const std::string& sessionID) const {
    if (!sessionIDStyle.flag || launchCommand.empty() || sessionID.empty()) return std::nullopt;
    return launchCommand + " " + *sessionIDStyle.flag + " " + AgentCatalog::quoted(sessionID);
}

// The style decides how the id is attached: codex gives codex resume 'abc', claude gives claude
// --resume 'abc', and flagEquals joins flag and id with "=" as one word.
std::optional<std::string> AgentDescriptor::resumeCommand(const std::string& sessionID) const {
    if (resumeStyle.kind == RS::unsupported || launchCommand.empty() || sessionID.empty()) return std::nullopt;
    const auto q = AgentCatalog::quoted(sessionID);
    if (resumeStyle.kind == RS::flagEquals) return launchCommand + " " + resumeStyle.text + "=" + q;
    return launchCommand + " " + resumeStyle.text + " " + q;
}

std::optional<std::string> AgentCatalog::continueCommand(const AgentDescriptor& agent, const std::string& sessionID,
                                                         std::optional<bool> exists) {
    if (sessionID.empty()) return std::nullopt;
    // Only a definite false selects a new session; an unset value does not equal false and falls
    // through to resume. An agent without a session id flag also falls through.
    if (exists == false)
        if (auto fresh = agent.newSessionCommand(sessionID)) return fresh;
    return agent.resumeCommand(sessionID);
}

std::optional<std::filesystem::path> AgentCatalog::claudeProjectsRoot() {
    std::filesystem::path folder;
    const char* configured = std::getenv("CLAUDE_CONFIG_DIR");
    if (configured && *configured) {
        std::string s = configured;
        // No shell expands a tilde in the variable's value, so it is done here: "~/x" becomes the
        // home directory followed by "/x". Forms such as "~name/x" are left as they are.
        if (s == "~" || s.starts_with("~/")) s = OrvaneStoragePaths::homeDirectory().string() + s.substr(1);
        folder = s;
    } else {
        folder = OrvaneStoragePaths::homeDirectory() / ".claude";
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(folder / "projects", ec)) return std::nullopt;
    return folder / "projects";
}

// The answer has three states: true if a project folder holds the transcript, false if the loop
// runs out of folders, and none if it can't tell. Callers must keep none apart from false, since
// false makes continueCommand() start a new session.
std::optional<bool> AgentCatalog::claudeTranscriptExists(const std::string& sessionID,
                                                         const std::optional<std::filesystem::path>& root) {
    // An id that is not a 36-character UUID gives none rather than false, so it is resumed instead
    // of being reused for a new session.
    if (!root || sessionID.size() != 36 || !UUID::parse(sessionID)) return std::nullopt;
    std::error_code ec;
    std::filesystem::directory_iterator it(*root, ec), end;
    if (ec) return std::nullopt;
    for (; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        if (it->path().filename().string().starts_with(".")) continue;
        if (std::filesystem::exists(it->path() / (sessionID + ".jsonl"), ec)) return true;
    }
    return false;
}

namespace {
std::optional<bool> existence(const AgentDescriptor& agent, const std::string& sessionID) {
    if (agent.id != "claude") return std::nullopt;
    return AgentCatalog::claudeTranscriptExists(sessionID, AgentCatalog::claudeProjectsRoot());
}
} // namespace

// Falls back step by step: a continue command if there is a session id, otherwise the plain launch
// command. Gemini has neither a resume style nor a session flag, so it starts as "gemini" whatever
// the session id. The shell gives no command at all.
std::optional<std::string> AgentCatalog::startupCommand(const std::optional<std::string>& agentID,
                                                        const std::optional<std::string>& sessionID) {
    if (!agentID) return std::nullopt;
    auto agent = agentWithID(*agentID);
    if (!agent || !agent->isLaunchable || agent->launchCommand.empty()) return std::nullopt;
    if (sessionID)
        if (auto c = continueCommand(*agent, *sessionID, existence(*agent, *sessionID))) return c;
    return agent->launchCommand;
}

bool AgentCatalog::carriesResume(const std::string& command, const AgentDescriptor& agent) {
    auto w = words(command);
    switch (agent.resumeStyle.kind) {
    case RS::unsupported:
        return false;
    case RS::subcommand:
        // A subcommand counts only as the second word: "codex resume abc" matches, while a later
        // "resume" may be part of a prompt.
        return w.size() >= 2 && w[1] == agent.resumeStyle.text;
    case RS::flag:
    case RS::flagEquals:
        // Accepts the flag at any position, either as its own word or joined to its value, as in
        // --resume=abc.
        return std::any_of(w.begin(), w.end(), [&](const std::string& x) {
            return x == agent.resumeStyle.text || x.starts_with(agent.resumeStyle.text + "=");
        });
    }
    return false;
}

// True only for a recognised command that does not ask for a resume already, so a resume is never
// added twice.
bool AgentCatalog::canResume(const std::string& command) {
    auto agent = agentOfCommand(command);
    if (!agent || agent->resumeStyle.kind == RS::unsupported || agent->launchCommand.empty()) return false;
    return !carriesResume(command, *agent);
}

std::optional<std::string> AgentCatalog::resuming(const std::string& command, const std::string& sessionID) {
    std::string c = trimmed(command);
    auto agent = agentOfCommand(c);
    if (!canResume(c) || !agent) return std::nullopt;
    // Only a command without arguments is rewritten. continueCommand() builds the line anew from
    // the launch command, so options such as those in "claude --model x" would be lost.
    if (words(c).size() != 1 || sessionID.empty()) return std::nullopt;
    return continueCommand(*agent, sessionID, existence(*agent, sessionID));
}

} // namespace orvane
