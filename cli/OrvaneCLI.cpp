// The only translation unit that sees the argument parser: its headers are slow to compile.
#include "OrvaneCLI.h"

#include "AgentContextCommand.h"
#include "CommandShape.h"
#include "ConfigCommand.h"
#include "SSHCommand.h"
#include "CoreCommands.h"
#include "EventCommand.h"
#include "NotifyCommand.h"
#include "OpenBrowseCommands.h"
#include "ProtocolCommand.h"
#include "UninstallCommand.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>

namespace orvane {

namespace {

// Every command's record; the parser fills the chosen one.
struct Records {
    OpenCommand open;
    BrowseCommand browse;
    ProtocolCapture protocolCapture;
    ConfigGet configGet;
    ConfigSet configSet;
    ConfigList configList;
    ConfigPath configPath;
    ConfigEdit configEdit;
    EventSubscribe eventSubscribe;
    EventList eventList;
    NotifyCommand notify;
    AgentContextCommand agentContext;
    StatusCommand status;
    VersionCommand version;
    InstallCLICommand installCLI;
    UninstallCommand uninstall;
    CompletionsCommand completions;
    SSHCommand ssh;
};

constexpr const char* kEventSubscribeDiscussion =
    "Streams one JSON-RPC notification per line, "
    "{\"jsonrpc\":\"2.0\",\"method\":\"<event>\",\"params\":{...}}, "
    "until Orvane quits (the stream then ends; subscribe again when it is back). Events come from every "
    "window "
    "and every space; each payload carries windowId and spaceId where it has one.\n\n"
    "agent.state-changed: a pane's agent changed state. params: at, windowId, spaceId, tabId, paneId, agent "
    "(claude, codex, opencode, gemini, ... or null), state (working, idle, waiting, exited: the values `pane "
    "list` reports as agentState, plus exited), previous (null on the snapshot), reason (finished, question, "
    "permission, error, exited, or null when unknown), cwd, title (the terminal title), projectName (the tab "
    "name in the sidebar), focused (the pane is the one in front of the user). Sent only on a real change. "
    "On "
    "subscribing, one event per live agent with previous null, so you start from the present. Never what the "
    "pane printed or what the agent said; title is the terminal title the program sets, as `pane list` shows "
    "it.\n\n"
    "pane.focused: the pane in front of the user changed (another pane, tab, window, or Orvane became active "
    "again). params: at, windowId, spaceId, tabId, paneId.\n\n"
    "Example: orvane event subscribe 'agent.*'";

constexpr const char* kProtocolCaptureDiscussion =
    "Reads the payloads the running Mac would answer the phone with and writes them as "
    "`protocol/orvane-conformance-v1.json`. Names, titles, paths and URLs become placeholders and "
    "identifiers "
    "are renumbered, so the shape is real and the contents are not: the file is meant to be committed. "
    "`--raw` "
    "keeps the real values, which is for reading, not for committing.\n\n"
    "Capture a session that has something to say. A space with a project, a task, a web pane inside it and a "
    "browser tab in a group exercises every capability; a space with one terminal proves very little.";

void addGlobals(CLI::App* command, GlobalOptions& globals) {
    command->add_option("--socket", globals.socket, "Path to IPC socket");
    command->add_flag("--json", globals.json, "Output raw JSON");
    command->add_flag("--plain", globals.plain, "Output plain TSV (no colors)");
    command->add_option("--window", globals.window,
                        "Target window: UUID or 'front' (default: 'front'/key window).");
}

class Tree {
public:
    explicit Tree(char* programPath) {
        records_.installCLI.programPath = programPath ? programPath : "orvane";
    }

    CLI::App& app() { return app_; }
    std::function<CommandResult()>& chosen() { return chosen_; }

    void build() {
        app_.set_version_flag("--version", toolVersion());
        app_.require_subcommand(0, 1);

        auto* open =
            app_.add_subcommand("open", "Open a new project tab (terminal + file tree) for a directory");
        addGlobals(open, records_.open.globals);
        open->add_option("path", records_.open.path,
                         "Project directory (default: current working directory)");
        open->add_flag("--activate,!--no-activate", records_.open.activate,
                       "Activate the new tab (default: true). Pass --no-activate to open in background.");
        leaf(open, [this] { return records_.open.run(); });

        auto* browse =
            app_.add_subcommand("browse", "Open a new browser tab, optionally navigating to a URL");
        addGlobals(browse, records_.browse.globals);
        browse->add_option("url", records_.browse.url, "URL to open (default: browser homepage)");
        browse->add_flag("--activate,!--no-activate", records_.browse.activate,
                         "Activate the new tab (default: true). Pass --no-activate to open in background.");
        browse->add_flag(
            "--private", records_.browse.privateProfile,
            "Open in the private profile: in-memory data store, no history, no recent-tab entry.");
        browse->add_option(
            "--profile-id", records_.browse.profileID,
            "Open in a specific browser profile by id, as printed by `orvane browser profile list`");
        leaf(browse, [this] { return records_.browse.run(); });

        // Groups whose commands arrive with the methods they call.
        group("tab", "Manage tabs");
        group("project", "Manage projects: folders with a persistent list of tasks");
        group("space", "Manage spaces: the contexts the sidebar switches between");
        group("device", "Manage paired mobile devices: the phones that mirror this Mac");

        auto* protocol = group("protocol", "The wire contract with the phone, as files");
        auto* capture = protocol->add_subcommand(
            "capture", "Record what the mirror sends right now as conformance fixtures");
        addGlobals(capture, records_.protocolCapture.globals);
        capture->add_option("--out", records_.protocolCapture.out, "Write here instead of standard output.");
        capture->add_option("--space", records_.protocolCapture.space,
                            "Space id or name. Defaults to the one the Mac is in.");
        capture->add_flag("--raw", records_.protocolCapture.raw,
                          "Keep real names, paths and ids. Do not commit the result.");
        capture->footer(std::string("\n") + kProtocolCaptureDiscussion + "\n");
        leaf(capture, [this] { return records_.protocolCapture.run(); });

        group("task", "Manage the tasks inside a project");
        group("terminal", "Control the terminal");
        group("pane", "Manage panes");
        group("browser", "Control the browser");
        group("canvas", "Control canvas (Excalidraw) tabs");
        group("workspace", "Manage workspaces");

        auto* config = group("config", "Manage configuration");
        auto* get = config->add_subcommand("get", "Get a configuration value");
        addGlobals(get, records_.configGet.globals);
        get->add_option("key", records_.configGet.key, "Configuration key")->required();
        leaf(get, [this] { return records_.configGet.run(); });
        auto* set = config->add_subcommand("set", "Set a configuration value");
        addGlobals(set, records_.configSet.globals);
        set->add_option("key", records_.configSet.key, "Configuration key")->required();
        set->add_option("value", records_.configSet.value, "Value to set")->required();
        leaf(set, [this] { return records_.configSet.run(); });
        auto* list = config->add_subcommand("list", "List all configuration values");
        addGlobals(list, records_.configList.globals);
        leaf(list, [this] { return records_.configList.run(); });
        auto* path = config->add_subcommand("path", "Show the configuration file path");
        addGlobals(path, records_.configPath.globals);
        leaf(path, [this] { return records_.configPath.run(); });
        auto* edit = config->add_subcommand("edit", "Open the configuration file in the editor");
        addGlobals(edit, records_.configEdit.globals);
        leaf(edit, [this] { return records_.configEdit.run(); });

        group("git", "Git integration");
        group("notes", "Manage notes");
        group("window", "Control the window");
        group("awake", "Keep the Mac awake, or ask whether it is being kept awake");
        group("plugin", "Manage plugins");
        auto* ssh = group("ssh", "SSH connections");
        struct SSHAction {
            const char* name;
            const char* help;
        };
        for (auto [name, help] : {SSHAction{"bookmarks", "List the saved SSH hosts"},
                                  SSHAction{"connect", "Open a shared control connection to a host"},
                                  SSHAction{"disconnect", "Release a shared connection (all without options)"},
                                  SSHAction{"status", "Show the open connections and stray control sockets"}}) {
            auto* sub = ssh->add_subcommand(name, help);
            addGlobals(sub, records_.ssh.globals);
            std::string action = name;
            if (action == "connect") sub->add_option("host", records_.ssh.host, "Host or alias")->required();
            if (action == "disconnect") {
                sub->add_option("--host", records_.ssh.host, "Host of the connection");
                sub->add_option("--key", records_.ssh.connectionKey, "Connection key, as status prints it");
            }
            if (action == "connect" || action == "disconnect") {
                sub->add_option("--user", records_.ssh.user, "Login user");
                sub->add_option("--port", records_.ssh.port, "Port");
            }
            leaf(sub, [this, action] {
                records_.ssh.action = action;
                return records_.ssh.run();
            });
        }
        group("editor", "Control the built-in editor");
        group("attach", "Manage file attachments in the active project tab");
        group("sim", "Control the iOS Simulator");
        group("icon-pack", "Manage file icon packs");
        group("theme", "Switch appearance and theme presets");

        auto* event = group("event", "Event streaming");
        auto* subscribe = event->add_subcommand("subscribe", "Subscribe to events (streams JSON)");
        addGlobals(subscribe, records_.eventSubscribe.globals);
        subscribe
            ->add_option("pattern", records_.eventSubscribe.pattern,
                         "Event pattern (e.g. agent.*, tab.*, *, terminal.*)")
            ->required();
        subscribe->add_flag(
            "--all-windows", records_.eventSubscribe.allWindows,
            "Events from every window and space. This is what every subscription gets; the flag "
            "is accepted so scripts can say so.");
        subscribe->footer(std::string("\n") + kEventSubscribeDiscussion + "\n");
        leaf(subscribe, [this] { return records_.eventSubscribe.run(); });
        auto* events = event->add_subcommand("list", "List available event types");
        addGlobals(events, records_.eventList.globals);
        leaf(events, [this] { return records_.eventList.run(); });

        auto* notify = app_.add_subcommand(
            "notify", "Send an attention notification to the current Orvane pane or project");
        addGlobals(notify, records_.notify.globals);
        notify->add_option("--source", records_.notify.source, "Notification source label")
            ->capture_default_str();
        notify->add_flag("--stdin-json", records_.notify.stdinJSON,
                         "Read Claude-style JSON from stdin and extract the message field");
        notify->add_option("message", records_.notify.message, "Notification message");
        leaf(notify, [this] { return records_.notify.run(); });

        auto* agentContext =
            app_.add_subcommand("agent-context", "Print the Orvane capability context for AI agents");
        agentContext->add_flag("--hook-json", records_.agentContext.hookJson,
                               "Emit the Claude Code SessionStart hook JSON envelope (additionalContext)");
        leaf(agentContext, [this] { return records_.agentContext.run(); });

        group("skills", "Read the guidance pages for this workspace");
        group("mulvo", "mulvo in Orvane: list sessions, open them in Orvane, see the mulvo panes it shows");
        group("mcp", "Run a Model Context Protocol stdio server exposing Orvane tools to AI agents");

        auto* status = app_.add_subcommand("status", "Check if Orvane is running");
        addGlobals(status, records_.status.globals);
        leaf(status, [this] { return records_.status.run(); });

        auto* version = app_.add_subcommand("version", "Show Orvane version");
        addGlobals(version, records_.version.globals);
        leaf(version, [this] { return records_.version.run(); });

        auto* install = app_.add_subcommand("install-cli", "Install orvane CLI to /usr/local/bin");
        leaf(install, [this] { return records_.installCLI.run(); });

        auto* uninstall = app_.add_subcommand(
            "uninstall", "Remove Orvane's shell and AI-agent integrations from this machine");
        uninstall->add_flag("--dry-run", records_.uninstall.dryRun,
                            "Show what would be removed without changing anything");
        uninstall->add_flag("--yes", records_.uninstall.yes, "Skip the confirmation prompt");
        uninstall->add_option("--profile", records_.uninstall.profile,
                              "Storage profile to clean (default: the production ~/.orvane tree)");
        uninstall->add_flag(
            "--cli", records_.uninstall.cli,
            "Also remove the /usr/local/bin/orvane symlink installed by `orvane install-cli`");
        leaf(uninstall, [this] { return records_.uninstall.run(); });

        auto* completions = app_.add_subcommand("completions", "Generate shell completions");
        completions->add_option("shell", records_.completions.shell, "Shell type: zsh, bash, or fish")
            ->required();
        leaf(completions, [this] { return records_.completions.run(shapeOf(app_)); });
    }

    // The tree as plain data for the completion scripts.
    static CommandShape shapeOf(const CLI::App& app) {
        CommandShape s{app.get_name(), app.get_description(), {}, {}, {}};
        for (const CLI::Option* opt : app.get_options()) {
            if (opt->get_positional()) {
                s.positionals.push_back(opt->get_name());
                continue;
            }
            OptionShape o;
            for (const auto& l : opt->get_lnames())
                o.names.push_back("--" + l);
            for (const auto& sn : opt->get_snames())
                o.names.push_back("-" + sn);
            o.takesValue = opt->get_items_expected_max() > 0;
            o.help = opt->get_description();
            s.options.push_back(std::move(o));
        }
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
            s.subcommands.push_back(shapeOf(*sub));
        return s;
    }

private:
    CLI::App* group(const char* name, const char* abstract) {
        auto* g = app_.add_subcommand(name, abstract);
        g->require_subcommand(0, 1);
        return g;
    }

    void leaf(CLI::App* command, std::function<CommandResult()> run) {
        command->callback([this, run = std::move(run)] { chosen_ = run; });
    }

    Records records_;
    CLI::App app_{"Control Orvane from the command line", "orvane"};
    std::function<CommandResult()> chosen_;
};

} // namespace

int runOrvaneCLI(int argc, char** argv) {
    Tree tree(argc > 0 ? argv[0] : nullptr);
    tree.build();
    CLI::App& app = tree.app();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : 64;
    }
    if (!tree.chosen()) {
        // A group (or the root) without a subcommand shows its help.
        const CLI::App* deepest = &app;
        for (auto subs = deepest->get_subcommands(); !subs.empty(); subs = deepest->get_subcommands())
            deepest = subs.front();
        std::cout << deepest->help();
        return 0;
    }
    CommandResult result = tree.chosen()();
    std::fflush(stdout);
    if (result) return *result;
    std::cerr << "Error: " << result.error().message << "\n";
    if (result.error().validation) {
        std::cerr << "Run with --help for more information.\n";
        return 64;
    }
    return 1;
}

} // namespace orvane
