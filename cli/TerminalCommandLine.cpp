// The terminal group's options, kept apart from the other groups' so the two are edited apart.
#include "TerminalCommands.h"

#include <CLI/CLI.hpp>

namespace orvane {

namespace {

// Holds one record for each terminal command. The parser writes option values straight into these
// fields, and a field's initial value stands when its option is not given: "terminal wait" without
// --for keeps the condition "idle".
struct TerminalRecords {
    TerminalSend send;
    TerminalSendKeys sendKeys;
    TerminalName name;
    TerminalPrompt prompt;
    TerminalCwd cwd;
    TerminalCd cd;
    TerminalClear clear;
    TerminalInfo info;
    TerminalWait wait;
    TerminalRead read;
    TerminalReport report;
};

// The records are built on the first call and live until the process ends. The parser keeps
// references to the bound fields, and the run callbacks capture the same object, so a local in
// addTerminalCommands would dangle by the time the command line is parsed.
TerminalRecords& records() {
    static TerminalRecords r;
    return r;
}

} // namespace

// Each block follows the same order: create the subcommand, bind options to its record, then hand
// leaf a callback that runs that record. Nothing is sent at this stage; fields are filled during
// parsing, and the callback reads them afterwards. A new command needs a record in TerminalRecords
// as well as a block here.
void addTerminalCommands(CLI::App* terminal, const std::function<void(CLI::App*, GlobalOptions&)>& globals,
                         const std::function<void(CLI::App*, std::function<CommandResult()>)>& leaf) {
    auto& r = records();
    // Each command gets the shared options bound to its own GlobalOptions, so a value given to one
    // command is not seen by another. The capture by reference is fine because the helper is used
    // only within this call.
    auto command = [&](const char* name, const char* abstract, GlobalOptions& g) {
        auto* c = terminal->add_subcommand(name, abstract);
        globals(c, g);
        return c;
    };
    // Shares the spelling of the option among the commands that support it, while each supplies
    // its own help text.
    auto occupancy = [](CLI::App* c, std::optional<std::string>& into, const char* help) {
        c->add_option("--occupancy", into, help);
    };

    auto* send = command("send", "Send text to the terminal", r.send.globals);
    send->add_option("--pane-id", r.send.paneId, "Pane to type into. Defaults to the focused pane of the active tab.");
    // A name without dashes declares a positional argument, so "terminal send ls --no-submit"
    // stores "ls" as the text. Being required, a missing text is reported by the parser and the
    // callback does not run.
    send->add_option("text", r.send.text, "Text to send")->required();
    send->add_flag("--no-submit", r.send.noSubmit, "Do not press Enter after the text.");
    send->add_flag("--typed", r.send.typed, "Deliver single-line text as keystrokes instead of a paste.");
    send->add_flag("--to-shell", r.send.toShell, "The pane runs a shell, not an agent: run the text as a command.");
    // The environment fallback is applied in TerminalSend::params, so this field stays unset when
    // the option is absent.
    send->add_option("--from-pane-id", r.send.fromPaneId, "Your own pane. Defaults to ORVANE_PANE_ID.");
    occupancy(send, r.send.occupancy, "Occupancy token. Refuses if the pane changed hands since you read it.");
    leaf(send, [&r] { return r.send.run(); });

    auto* keys = command("send-keys", "Send key sequence to the terminal (e.g. Ctrl-C)", r.sendKeys.globals);
    keys->add_option("--pane-id", r.sendKeys.paneId, "Pane to press keys in. Defaults to the focused pane of the active tab.");
    // Bound to a single string, so several keys must be quoted as one argument. The string is
    // passed on without being split or checked here.
    keys->add_option("keys", r.sendKeys.keys, "Key names separated by spaces, e.g. 'ctrl-c up enter'")->required();
    occupancy(keys, r.sendKeys.occupancy, "Occupancy token. Refuses if the pane changed hands since you read it.");
    leaf(keys, [&r] { return r.sendKeys.run(); });

    auto* name = command("name", "Take a name, so other agents can address you without your pane id", r.name.globals);
    // The fallback to the caller's own pane happens in TerminalName::params; this differs from
    // commands that leave the pane out of the request.
    name->add_option("--pane-id", r.name.paneId, "Pane to name. Defaults to your own.");
    occupancy(name, r.name.occupancy, "Occupancy token. Refuses if the pane changed hands since you read it.");
    // Not required on purpose: an absent name is the release request, which params() sends as an
    // empty string.
    name->add_option("name", r.name.name, "The name. Omit it to release the one you have.");
    leaf(name, [&r] { return r.name.run(); });

    auto* prompt = command("prompt", "Give another agent something to do and wait for its answer", r.prompt.globals);
    // Required here, unlike in the other commands, because the record holds a plain string that
    // params() sends unconditionally. Making it optional would send an empty pane id.
    prompt->add_option("--pane-id", r.prompt.paneId, "Pane of the agent to ask.")->required();
    prompt->add_option("text", r.prompt.text, "What to ask for")->required();
    prompt->add_option("--for", r.prompt.waitFor, "What ends the wait. Defaults to reply.");
    // The defaults quoted for the two timeouts are not stored in the record. When an option is
    // absent its key is left out of the request, so editing these help texts does not change how
    // long anything waits.
    prompt->add_option("--timeout", r.prompt.timeout, "Seconds to wait for the answer. Defaults to 120.");
    prompt->add_option("--start-timeout", r.prompt.startTimeout,
                       "Seconds to wait for any sign that it started before answering not-delivered. Defaults to 8.");
    occupancy(prompt, r.prompt.occupancy, "Occupancy token. Refuses if the pane changed hands since you read it.");
    prompt->add_flag("--no-announce", r.prompt.noAnnounce, "Do not prefix the message with which pane it came from.");
    leaf(prompt, [&r] { return r.prompt.run(); });

    // The cwd and info records inherit their options fields from TerminalPaneOnly, so both bind
    // the same two members.
    auto* cwd = command("cwd", "Get the terminal's current working directory", r.cwd.globals);
    cwd->add_option("--pane-id", r.cwd.paneId, "Pane to act on. Defaults to the focused pane of the active tab.");
    leaf(cwd, [&r] { return r.cwd.run(); });

    auto* cd = command("cd", "Change the terminal's working directory", r.cd.globals);
    cd->add_option("--pane-id", r.cd.paneId, "Pane to act on. Defaults to the focused pane of the active tab.");
    // Sent exactly as typed: "../lib" stays relative, because it is meant from the pane's folder
    // and not from the folder this command runs in.
    cd->add_option("path", r.cd.path, "Folder to change to, relative to the pane's own")->required();
    leaf(cd, [&r] { return r.cd.run(); });

    auto* clear = command("clear", "Clear the terminal", r.clear.globals);
    clear->add_option("--pane-id", r.clear.paneId, "Pane to act on. Defaults to the focused pane of the active tab.");
    leaf(clear, [&r] { return r.clear.run(); });

    auto* info = command("info", "Show terminal information", r.info.globals);
    info->add_option("--pane-id", r.info.paneId, "Pane to act on. Defaults to the focused pane of the active tab.");
    leaf(info, [&r] { return r.info.run(); });

    auto* wait = command("wait", "Wait until a pane reaches a state, instead of polling it", r.wait.globals);
    wait->add_option("--pane-id", r.wait.paneId, "Pane to wait on. Defaults to the focused pane of the active tab.");
    // Bound as free text with no list of permitted values on the parser, so an unknown condition
    // travels on in the request.
    wait->add_option("--for", r.wait.condition, "idle, waiting, working, exited, text or reply");
    wait->add_option("--text", r.wait.text, "Text to wait for, with --for text");
    // The record starts at 60 seconds, and that value is sent when the option is absent. The
    // maximum is stated only in the help; the number is forwarded as given.
    wait->add_option("--timeout", r.wait.timeout, "Seconds to wait before giving up (max 600)");
    occupancy(wait, r.wait.occupancy,
              "Occupancy token from `pane list` or `terminal info`: refuses if that agent has gone");
    leaf(wait, [&r] { return r.wait.run(); });

    auto* read = command("read", "Read what a pane is showing, or what it printed", r.read.globals);
    read->add_option("--pane-id", r.read.paneId,
                     "Pane to read. Accepts the id from `pane list` or the ORVANE_PANE_ID of that pane. Defaults to "
                     "the focused pane of the active tab.");
    // Without this option the record's "screen" is sent.
    read->add_option("--source", r.read.source, "screen, history, output, transcript or report");
    read->add_option("--lines", r.read.lines, "Keep only the last N lines");
    // An absent cap is left out of the request; the default in the help is not a value held by the
    // record.
    read->add_option("--max-bytes", r.read.maxBytes, "Cap on what is read before trimming (default 65536)");
    read->add_flag("--keep-ansi", r.read.keepAnsi, "With source=output, leave the escape sequences in");
    occupancy(read, r.read.occupancy, "Occupancy token: refuses if the agent that was in the pane has gone");
    leaf(read, [&r] { return r.read.run(); });

    auto* report = command("report", "Hand back a result from this pane, for whoever is waiting on it", r.report.globals);
    report->add_option("--pane-id", r.report.paneId,
                       "Pane to report on. Defaults to the focused pane of the active tab; an agent passes its own "
                       "ORVANE_PANE_ID.");
    report->add_option("summary", r.report.summary, "One line saying how it went")->required();
    // Stays "update" unless given, so a finished task has to say "done" explicitly.
    report->add_option("--status", r.report.status, "update, done, blocked or failed");
    report->add_option("--details", r.report.details, "What somebody who was not watching needs to know");
    // The field is a vector, so the option takes several values: "--changed a.cpp b.cpp" stores
    // two entries. The next steps, blockers and questions work the same way.
    report->add_option("--changed", r.report.changedPaths, "Files or artifacts you changed");
    report->add_option("--next", r.report.nextSteps, "What you would do next");
    report->add_option("--blockers", r.report.blockers, "What stopped you");
    report->add_option("--result", r.report.result,
                       "The long form of the answer. Filed under the project's .orvane/handoff and handed back as a "
                       "path, so whoever asked gets all of it instead of scraping your screen.");
    // Sent under the key "resultPath", separate from the inline text of --result. The parser does
    // not exclude giving both.
    report->add_option("--result-file", r.report.resultFile,
                       "A file you already wrote. Recorded as the result instead of copying it.");
    report->add_option("--questions", r.report.questions, "What you need answered");
    leaf(report, [&r] { return r.report.run(); });
}

} // namespace orvane
