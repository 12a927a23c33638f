/*
 * Runs the MCP server and the three skills commands of the command line. The skills commands first
 * gather one page list, built-in pages plus those of running plug-ins, and then leave listing,
 * searching and lookup to SkillLibrary. Each prints either JSON or plain text, depending on the
 * global json flag.
 */
#include "mcp/McpCommands.h"

#include "OutputFormatter.h"
#include "mcp/MCPServer.h"
#include "mcp/SkillPages.h"

#include <csignal>

namespace orvane {

CommandResult McpCommand::run() {
    // A closed pipe must fail the write, not kill the server.
    std::signal(SIGPIPE, SIG_IGN);
    MCPServer(globals.socket).serve();
    return 0;
}

namespace {

// Built-in pages, then whatever the running plug-ins add; the application being away only
// means fewer pages.
std::vector<SkillPage> pageSet(const GlobalOptions& globals) {
    // A copy, since the built-in list is shared and constant. Plug-in pages go behind it, so on an
    // equal id the lookup finds the built-in page first.
    std::vector<SkillPage> pages = SkillPages::all();
    auto client = IPCClient::create(globals.socket, globals.window);
    if (!client) return pages;
    for (auto& p : SkillLibrary::pluginPages(**client)) pages.push_back(std::move(p));
    (*client)->close();
    return pages;
}

} // namespace

CommandResult SkillsList::run() {
    auto pages = pageSet(globals);
    if (globals.json) {
        JSONValue out = JSONValue::array();
        for (const auto& p : pages) out.push_back(SkillLibrary::pageJSON(p, false));
        printLine(OutputFormatter::json(out));
        return 0;
    }
    for (const auto& p : pages) {
        printLine(OutputFormatter::printable(p.id + "  " + p.title));
        printLine(OutputFormatter::printable("    " + p.summary));
    }
    return 0;
}

CommandResult SkillsSearch::run() {
    std::string q;
    for (const auto& w : query) q += (q.empty() ? "" : " ") + w;
    auto pages = pageSet(globals);
    // The matches point into pages, which therefore has to outlive them.
    auto matches = SkillLibrary::search(q, pages, 8);
    if (globals.json) {
        JSONValue out = JSONValue::array();
        for (const auto& m : matches) out.push_back(SkillLibrary::matchJSON(m));
        printLine(OutputFormatter::json(out));
        return 0;
    }
    // Finding nothing is still a success; with JSON the caller has already been given an empty
    // array.
    if (matches.empty()) {
        printLine("Nothing matched. `orvane skills list` shows all of them.");
        return 0;
    }
    for (const auto& m : matches) {
        printLine(OutputFormatter::printable(m.page->id + "  " + m.page->title));
        printLine(OutputFormatter::printable("    " + m.page->summary));
        if (m.excerpt) printLine(OutputFormatter::printable("    " + *m.excerpt));
    }
    return 0;
}

CommandResult SkillsGet::run() {
    auto pages = pageSet(globals);
    const SkillPage* p = SkillLibrary::page(id, pages);
    // The suggestion is either empty or starts with its own space, so the sentences join cleanly:
    // "orvane.pane" is answered with "Did you mean: orvane.panes?" in between.
    if (!p)
        return validationFailure("No page with id '" + id + "'." + SkillLibrary::suggestion(id, pages) +
                                 " `orvane skills list` shows all of them.");
    if (globals.json)
        printLine(OutputFormatter::json(SkillLibrary::pageJSON(*p, true)));
    else
        printLine(p->body);
    return 0;
}

} // namespace orvane
