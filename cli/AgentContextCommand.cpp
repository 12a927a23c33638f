/*
 * Builds the agent guide as Markdown and prints it either plain or inside a one-line JSON object
 * for a session hook. The text is a fixed opening, one bullet for each page in SkillPages::all(),
 * and a fixed closing. The hook form calls the same builder as the plain form, so the two cannot
 * drift apart. The pages are read again on each call and no state is kept between calls.
 */
#include "AgentContextCommand.h"

#include "HookText.h"
#include "mcp/SkillPages.h"

namespace orvane {

namespace {

// Must end with a blank line, because the first bullet is appended directly to it.
constexpr const char* kOpening =
    "# Orvane workspace\n"
    "\n"
    "You are running inside Orvane, a desktop terminal workspace. The `orvane` command-line\n"
    "tool controls it over a local socket. Prefer the typed MCP tools whose names begin with\n"
    "`mcp__orvane__` when they are available; otherwise use the command-line tool. Add\n"
    "`--json` after any command for machine-readable output, and read a command's `--help`:\n"
    "it documents every flag.\n"
    "\n"
    "Two things worth doing unprompted:\n"
    "\n"
    "- Hand files to the user with `orvane attach add <path>`. They land in the workspace's\n"
    "  Attach card, where the user can see and keep them. Reports, screenshots and builds\n"
    "  belong there: a path in your answer is something the user has to go looking for.\n"
    "- Get the user's attention with `orvane notify \"<message>\"`: a desktop notification\n"
    "  tied to your pane, for work that has finished or needs the user, not for progress.\n"
    "\n"
    "Everything else is documented in pages you pull when you need one: the `skills` MCP\n"
    "tool, or `orvane skills list`, `orvane skills search \"<question>\"` and\n"
    "`orvane skills get <id>`. Read the relevant page before guessing at a capability, and\n"
    "before telling the user that something is not possible. The pages:\n"
    "\n";

// Starts with two newlines because the list ends without one: the first ends the last bullet and
// the second makes the blank line.
constexpr const char* kClosing =
    "\n\nPlugins add pages under `plugin.<id>.`, which is the only place their commands are written down.";

} // namespace

std::string AgentContextCommand::document() {
    std::string list;
    for (const auto& page : SkillPages::all()) {
        // The newline goes in front of every bullet but the first, so the list has none at either
        // end.
        if (!list.empty()) list += '\n';
        list += "- `" + page.id + "`: " + page.summary;
    }
    return kOpening + list + kClosing;
}

std::string AgentContextCommand::hookEnvelope() {
    JSONValue envelope = {
        {"hookSpecificOutput", {{"additionalContext", document()}, {"hookEventName", "SessionStart"}}}};
    std::string text = envelope.dump();
    // Text that is not valid UTF-8 is replaced by an empty object, so the hook still gets JSON it
    // can parse, only without the guide.
    return HookText::isValidUTF8(text) ? text : "{}";
}

CommandResult AgentContextCommand::run() const {
    printLine(hookJson ? hookEnvelope() : document());
    return 0;
}

} // namespace orvane
