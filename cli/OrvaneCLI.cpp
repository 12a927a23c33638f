// The only translation unit that sees the argument parser: its headers are slow to compile.
#include "OrvaneCLI.h"

#include "AgentContextCommand.h"
#include "MergeClaudeSettingsCommand.h"
#include "AttachCommands.h"
#include "CommandShape.h"
#include "ConfigCommand.h"
#include "SSHCommand.h"
#include "CoreCommands.h"
#include "EventCommand.h"
#include "NotifyCommand.h"
#include "OpenBrowseCommands.h"
#include "PaneCommands.h"
#include "ProjectCommands.h"
#include "SpaceCommands.h"
#include "ProtocolCommand.h"
#include "TerminalCommands.h"
#include "UninstallCommand.h"
#include "mcp/McpCommands.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>

namespace orvane {

namespace {

// Every command's record; the parser fills the chosen one.
struct Records {
    // The parser holds references to these fields from build until the chosen command has run, so
    // the records must stay at one address in between. A field whose option is absent keeps its
    // initial value, which therefore acts as the default: open.activate starts as true and stays
    // so unless --no-activate is given.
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
    MergeClaudeSettingsCommand mergeClaudeSettings;
    StatusCommand status;
    VersionCommand version;
    InstallCLICommand installCLI;
    UninstallCommand uninstall;
    CompletionsCommand completions;
    McpCommand mcp;
    ProjectList projectList;
    ProjectNew projectNew;
    // Four commands share this type but each has its own instance, because path-add and
    // path-remove bind a path that open and rm do not. What a command does is settled by the
    // method name given to run in buildProject.
    ProjectTargeted projectOpen, projectRemove, projectPathAdd, projectPathRemove;
    ProjectEdit projectEdit;
    SpaceList spaceList;
    SpaceNew spaceNew;
    SpaceSwitch spaceSwitch;
    // Both call the same run; the step passed in buildSpace, 1 for next and -1 for prev, sets the
    // direction.
    SpaceCycle spaceNext, spacePrev;
    SpaceEdit spaceEdit;
    SpaceRemove spaceRemove;
    // List binds tag, search binds query, and both end in the same run, so each record carries
    // just the filter of its own command.
    NotesList notesList, notesSearch;
    NotesAdd notesAdd;
    NotesDelete notesDelete;
    NotesClear notesClear;
    // Status, on, off and the bare awake group all bind this one record. One process runs one
    // command, so sharing does no harm, and an option given on the group also reaches the
    // subcommand after it.
    AwakeCommand awake;
    // Serves theme apply as well as the dark, light and system shortcuts, which have no mode
    // argument and fill mode just before running.
    ThemeApply themeApply;
    // The action is picked by the member function called, such as list or activate, and not by a
    // field of the record. The device and attach records work the same way.
    IconPackCommand iconList, iconActive, iconActivate, iconDeactivate;
    DeviceCommand deviceList, deviceRemove, deviceDisconnect;
    PluginCommand pluginList, pluginEnable, pluginDisable, pluginReload, pluginExec, pluginCommands;
    AttachCommand attachList, attachAdd, attachRemove, attachClear, attachOpen;
    TaskList taskList;
    TaskNew taskNew;
    TaskTargeted taskOpen, taskClose, taskRename, taskRemove;
    SkillsList skillsList;
    SkillsSearch skillsSearch;
    SkillsGet skillsGet;
    // One record for four subcommands. Its action field is written when the command runs, and host
    // is bound twice: as a positional word by connect and as --host by disconnect.
    SSHCommand ssh;
};

// Becomes the footer of the subscribe help. Adjacent pieces join without a separator, so each
// needs its own trailing space or newline; dropping one runs two words together in the printed
// text.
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

// Becomes the footer of the capture help, joined from pieces like the text above. It says what
// --raw gives up, so it and that flag's short help have to agree.
constexpr const char* kProtocolCaptureDiscussion =
    "Reads the payloads the running workspace would answer the phone with and writes them as "
    "`protocol/orvane-conformance-v1.json`. Names, titles, paths and URLs become placeholders and "
    "identifiers "
    "are renumbered, so the shape is real and the contents are not: the file is meant to be committed. "
    "`--raw` "
    "keeps the real values, which is for reading, not for committing.\n\n"
    "Capture a session that has something to say. A space with a project, a task, a web pane inside it and a "
    "browser tab in a group exercises every capability; a space with one terminal proves very little.";

// Binds the shared options to one command's own record. The parser does not hand options down from
// parent to child, so each command that wants them calls this itself. The root has none, so they
// follow the command: "orvane status --json" is accepted and "orvane --json status" is not.
void addGlobals(CLI::App* command, GlobalOptions& globals) {
    command->add_option("--socket", globals.socket, "Path to IPC socket");
    command->add_flag("--json", globals.json, "Output raw JSON");
    command->add_flag("--plain", globals.plain, "Output plain TSV (no colors)");
    command->add_option("--window", globals.window,
                        "Target window: UUID or 'front' (default: 'front'/key window).");
}

// Owns the parser, the records it fills and the command it selects. Use it in this order: build,
// parse through app, then call chosen. The parser and the stored callables point back into this
// object, so it sits behind a unique_ptr and is replaced whole instead of being moved.
class Tree {
public:
    // argv[0] can be absent, in which case the plain name takes its place, so install-cli has a
    // text to work with either way.
    explicit Tree(char* programPath) {
        records_.installCLI.programPath = programPath ? programPath : "orvane";
    }

    CLI::App& app() { return app_; }
    // Stays empty until parse has met a command with something to run, which is how runOrvaneCLI
    // tells a bare group or root from a real command.
    std::function<CommandResult()>& chosen() { return chosen_; }

    // Builds the whole tree, or only the top-level command named (the others cost start-up
    // time on every run and are never reached).
    void build(std::optional<std::string> only = std::nullopt) {
        // Must be stored before the first want below, which reads it. Each block that follows
        // tests one top-level name and skips itself when another was asked for.
        only_ = std::move(only);
        // Answered during parse: the parser throws, and the catch in runOrvaneCLI prints the
        // version and returns 0.
        app_.set_version_flag("--version", toolVersion());
        // Zero is allowed so that a bare orvane reaches the help in runOrvaneCLI instead of a
        // parse error. One is the ceiling, so a run has a single command to choose.
        app_.require_subcommand(0, 1);

        // The name tested must equal the one given to add_subcommand. If the two differed, typing
        // the registered name would first build an empty tree and then the whole one, and the
        // saving in start-up time would be lost.
        if (want("open")) {
            auto* open =
                app_.add_subcommand("open", "Open a new project tab (terminal + file tree) for a directory");
            addGlobals(open, records_.open.globals);
            open->add_option("path", records_.open.path,
                             "Project directory (default: current working directory)");
            // One flag with two spellings writes the same bool: --activate stores true and
            // --no-activate stores false, while giving neither leaves the record's own value.
            open->add_flag("--activate,!--no-activate", records_.open.activate,
                           "Activate the new tab (default: true). Pass --no-activate to open in background.");
            // Registering runs nothing. The lambda reads the record later, once parse has filled
            // it.
            leaf(open, [this] { return records_.open.run(); });
        }

        if (want("browse")) {
            auto* browse =
                app_.add_subcommand("browse", "Open a new browser tab, optionally navigating to a URL");
            addGlobals(browse, records_.browse.globals);
            browse->add_option("url", records_.browse.url, "URL to open (default: browser homepage)");
            browse->add_flag("--activate,!--no-activate", records_.browse.activate,
                             "Activate the new tab (default: true). Pass --no-activate to open in background.");
            browse->add_flag(
                "--private", records_.browse.privateProfile,
                "Open in the private profile: in-memory data store, no history, no recent-tab entry.");
            // The field is an optional that stays empty when the option is absent, so
            // BrowseCommand::params can leave out the key instead of sending a blank id.
            browse->add_option(
                "--profile-id", records_.browse.profileID,
                "Open in a specific browser profile by id, as printed by `orvane browser profile list`");
            leaf(browse, [this] { return records_.browse.run(); });
        }

        // Groups whose commands arrive with the methods they call.
        if (want("tab")) {
            // The builder is a function outside this class, while leaf is private and addGlobals
            // is local to this file, so both are handed in. The lambda forwards to leaf, which
            // keeps the rule that a command is recorded now and run after parsing. The other
            // builders named add...Commands get the same pair.
            addTabCommands(group("tab", "Manage tabs"), addGlobals, [this](CLI::App* c, std::function<CommandResult()> run) { leaf(c, std::move(run)); });
        }
        if (want("project")) {
            buildProject(group("project", "Manage projects: folders with a persistent list of tasks"));
        }
        if (want("space")) {
            buildSpace(group("space", "Manage spaces: the contexts the sidebar switches between"));
        }
        if (want("device")) {
            auto* device = group("device", "Manage paired mobile devices: the phones that mirror this computer");
            auto* deviceList = device->add_subcommand("list", "List paired devices");
            addGlobals(deviceList, records_.deviceList.globals);
            leaf(deviceList, [this] { return records_.deviceList.list(); });
            auto* deviceRemove = device->add_subcommand("rm", "Forget a pairing. The device must pair again to come back");
            addGlobals(deviceRemove, records_.deviceRemove.globals);
            // Required, so a missing device is refused by the parser and remove is not called.
            deviceRemove->add_option("device", records_.deviceRemove.device, "Device id or name.")->required();
            leaf(deviceRemove, [this] { return records_.deviceRemove.remove(); });
            auto* deviceDrop =
                device->add_subcommand("disconnect", "Drop a device's live link. The pairing is kept, so it can come back");
            addGlobals(deviceDrop, records_.deviceDisconnect.globals);
            deviceDrop->add_option("device", records_.deviceDisconnect.device, "Device id or name.")->required();
            leaf(deviceDrop, [this] { return records_.deviceDisconnect.disconnect(); });
        }

        if (want("protocol")) {
            auto* protocol = group("protocol", "The wire contract with the phone, as files");
            auto* capture = protocol->add_subcommand(
                "capture", "Record what the mirror sends right now as conformance fixtures");
            addGlobals(capture, records_.protocolCapture.globals);
            capture->add_option("--out", records_.protocolCapture.out, "Write here instead of standard output.");
            capture->add_option("--space", records_.protocolCapture.space,
                                "Space id or name. Defaults to the one this computer is in.");
            capture->add_flag("--raw", records_.protocolCapture.raw,
                              "Keep real names, paths and ids. Do not commit the result.");
            // The footer goes below the list of options; the added newlines set the long text off
            // from what stands around it.
            capture->footer(std::string("\n") + kProtocolCaptureDiscussion + "\n");
            leaf(capture, [this] { return records_.protocolCapture.run(); });
        }

        if (want("task")) {
            buildTask(group("task", "Manage the tasks inside a project"));
        }
        if (want("terminal")) {
            addTerminalCommands(group("terminal", "Control the terminal"), addGlobals,
                                [this](CLI::App* c, std::function<CommandResult()> run) { leaf(c, std::move(run)); });
        }
        if (want("pane")) {
            addPaneCommands(group("pane", "Manage panes"), addGlobals, [this](CLI::App* c, std::function<CommandResult()> run) { leaf(c, std::move(run)); });
        }
        if (want("browser")) {
            group("browser", "Control the browser");
        }
        if (want("canvas")) {
            group("canvas", "Control canvas (Excalidraw) tabs");
        }
        if (want("workspace")) {
            addWorkspaceCommands(group("workspace", "Manage workspaces"), addGlobals, [this](CLI::App* c, std::function<CommandResult()> run) { leaf(c, std::move(run)); });
        }

        if (want("config")) {
            auto* config = group("config", "Manage configuration");
            auto* get = config->add_subcommand("get", "Get a configuration value");
            // get and set bind separate records although both have a key, so set's required value
            // plays no part in get.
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
        }

        if (want("git")) {
            addGitCommands(group("git", "Git integration"), addGlobals, [this](CLI::App* c, std::function<CommandResult()> run) { leaf(c, std::move(run)); });
        }
        if (want("notes")) {
            buildNotes(group("notes", "Manage notes"));
        }
        if (want("window")) {
            addWindowCommands(group("window", "Control the window"), addGlobals, [this](CLI::App* c, std::function<CommandResult()> run) { leaf(c, std::move(run)); });
        }
        if (want("awake")) {
            buildAwake(group("awake", "Keep this computer awake, or ask whether it is being kept awake"));
        }
        if (want("plugin")) {
            buildPlugin(group("plugin", "Manage plugins"));
        }
        if (want("ssh")) {
            auto* ssh = group("ssh", "SSH connections");
            // A local row type, so the loop below can list the four subcommands as data. Their
            // options differ too much for the row and are added by comparing the name.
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
                // A std::string makes the comparisons below compare text and not pointers, and
                // gives the callback a copy that outlasts this turn of the loop.
                std::string action = name;
                if (action == "connect") sub->add_option("host", records_.ssh.host, "Host or alias")->required();
                // Each selector is optional here, because giving none of them asks for all
                // connections to be released, as the help text says. Connect has no such meaning
                // for an empty call, so its host is required.
                if (action == "disconnect") {
                    sub->add_option("--host", records_.ssh.host, "Host of the connection");
                    sub->add_option("--key", records_.ssh.connectionKey, "Connection key, as status prints it");
                }
                // Bookmarks and status skip this, so --user or --port on them is a parse error.
                if (action == "connect" || action == "disconnect") {
                    sub->add_option("--user", records_.ssh.user, "Login user");
                    sub->add_option("--port", records_.ssh.port, "Port");
                }
                // The action is written when the command runs and not while the tree is built. The
                // four subcommands share one record, so writing it in the loop would leave it at
                // status, the last row, whichever one the user typed.
                leaf(sub, [this, action] {
                    records_.ssh.action = action;
                    return records_.ssh.run();
                });
            }
        }
        if (want("editor")) {
            addEditorCommands(group("editor", "Control the built-in editor"), addGlobals, [this](CLI::App* c, std::function<CommandResult()> run) { leaf(c, std::move(run)); });
        }
        if (want("attach")) {
            buildAttach(group("attach", "Manage file attachments in the active project tab"));
        }
        if (want("sim")) {
            group("sim", "Control the iOS Simulator");
        }
        if (want("icon-pack")) {
            auto* icons = group("icon-pack", "Manage file icon packs");
            auto* iconList = icons->add_subcommand("list", "List installed icon packs");
            addGlobals(iconList, records_.iconList.globals);
            leaf(iconList, [this] { return records_.iconList.list(); });
            auto* iconActive = icons->add_subcommand("active", "Show the active icon pack");
            addGlobals(iconActive, records_.iconActive.globals);
            leaf(iconActive, [this] { return records_.iconActive.active(); });
            auto* iconActivate = icons->add_subcommand("activate", "Activate an icon pack");
            addGlobals(iconActivate, records_.iconActivate.globals);
            // The deactivate command below has no such argument, since it acts on the current
            // pack.
            iconActivate->add_option("id", records_.iconActivate.id, "Icon pack ID")->required();
            leaf(iconActivate, [this] { return records_.iconActivate.activate(); });
            auto* iconOff = icons->add_subcommand("deactivate", "Deactivate the current icon pack (use system icons)");
            addGlobals(iconOff, records_.iconDeactivate.globals);
            leaf(iconOff, [this] { return records_.iconDeactivate.deactivate(); });
        }

        if (want("theme")) {
            auto* theme = group("theme", "Switch appearance and theme presets");
            auto* apply = theme->add_subcommand("apply", "Apply a theme preset (dark, light, or system)");
            auto& t = records_.themeApply;
            addGlobals(apply, t.globals);
            apply->add_option("mode", t.mode, "Appearance mode: dark, light, or system")->required();
            apply->add_option("--terminal", t.terminal, "Terminal theme name");
            apply->add_option("--preview", t.preview, "Preview (code editor) theme name");
            leaf(apply, [this] { return records_.themeApply.run(); });
            // "theme light" is "theme apply light".
            for (const char* mode : {"dark", "light", "system"}) {
                // A shortcut binds the same terminal and preview fields as apply, so "theme dark
                // --terminal X" fills the record as "theme apply dark --terminal X" does, except
                // for mode.
                auto* shortcut = theme->add_subcommand(mode, std::string("Apply the ") + mode + " appearance");
                addGlobals(shortcut, t.globals);
                shortcut->add_option("--terminal", t.terminal, "Terminal theme name");
                shortcut->add_option("--preview", t.preview, "Preview (code editor) theme name");
                // mode is kept as a pointer, which is fine because it leads to a string literal.
                // It is stored in the record at run time: the three shortcuts share that record,
                // and a value stored during the loop would be system for all of them.
                leaf(shortcut, [this, mode] {
                    records_.themeApply.mode = mode;
                    return records_.themeApply.run();
                });
            }
        }

        if (want("event")) {
            auto* event = group("event", "Event streaming");
            auto* subscribe = event->add_subcommand("subscribe", "Subscribe to events (streams JSON)");
            addGlobals(subscribe, records_.eventSubscribe.globals);
            // A shell may expand an unquoted * against file names before the pattern arrives here,
            // which is why the example in the footer puts it in quotes.
            subscribe
                ->add_option("pattern", records_.eventSubscribe.pattern,
                             "Event pattern (e.g. agent.*, tab.*, *, terminal.*)")
                ->required();
            subscribe->add_flag(
                "--all-windows", records_.eventSubscribe.allWindows,
                "Events from every window and space. This is what every subscription gets; the flag "
                "is accepted so scripts can say so.");
            // Printed with the command's help, since the payload fields are too long for an
            // option's description.
            subscribe->footer(std::string("\n") + kEventSubscribeDiscussion + "\n");
            leaf(subscribe, [this] { return records_.eventSubscribe.run(); });
            auto* events = event->add_subcommand("list", "List available event types");
            addGlobals(events, records_.eventList.globals);
            leaf(events, [this] { return records_.eventList.run(); });
        }

        if (want("notify")) {
            auto* notify = app_.add_subcommand(
                "notify", "Send an attention notification to the current Orvane pane or project");
            addGlobals(notify, records_.notify.globals);
            // capture_default_str copies the field's present value, "Terminal", into the help, so
            // it has to follow the binding and the record must already hold its default.
            notify->add_option("--source", records_.notify.source, "Notification source label")
                ->capture_default_str();
            notify->add_flag("--stdin-json", records_.notify.stdinJSON,
                             "Read Claude-style JSON from stdin and extract the message field");
            // Not required by the parser, because with --stdin-json the text can come from the
            // input. NotifyCommand::resolveMessage refuses the case where neither source gives
            // one.
            notify->add_option("message", records_.notify.message, "Notification message");
            leaf(notify, [this] { return records_.notify.run(); });
        }

        if (want("agent-context")) {
            auto* agentContext =
                app_.add_subcommand("agent-context", "Print the Orvane capability context for AI agents");
            // addGlobals is not called for this command, so --json is refused here and the hook
            // envelope has a flag of its own.
            agentContext->add_flag("--hook-json", records_.agentContext.hookJson,
                                   "Emit the Claude Code SessionStart hook JSON envelope (additionalContext)");
            leaf(agentContext, [this] { return records_.agentContext.run(); });
        }

        // Run by the claude wrapper when the user passes "--settings"; not for people.
        if (want("merge-claude-settings")) {
            auto* merge = app_.add_subcommand("merge-claude-settings", "Merge Orvane's Claude settings with the user's");
            merge->group("");
            // The order matters: run treats the first word as Orvane's layer and the second as the
            // user's. Swapped, Orvane's value would win wherever both set the same key, and the
            // user's hooks would come first.
            merge->add_option("ours", records_.mergeClaudeSettings.ours)->required();
            merge->add_option("theirs", records_.mergeClaudeSettings.theirs)->required();
            leaf(merge, [this] { return records_.mergeClaudeSettings.run(); });
        }

        if (want("skills")) {
            auto* skills = group("skills", "Read the guidance pages for this workspace");
            auto* skillsList = skills->add_subcommand("list", "List every guidance page, with one line each");
            addGlobals(skillsList, records_.skillsList.globals);
            leaf(skillsList, [this] { return records_.skillsList.run(); });
            auto* skillsSearch = skills->add_subcommand("search", "Find the pages that answer a question");
            addGlobals(skillsSearch, records_.skillsSearch.globals);
            skillsSearch->add_option("query", records_.skillsSearch.query, "What you want to know, in your own words")
                ->required();
            leaf(skillsSearch, [this] { return records_.skillsSearch.run(); });
            auto* skillsGet = skills->add_subcommand("get", "Print a page in full");
            addGlobals(skillsGet, records_.skillsGet.globals);
            skillsGet->add_option("id", records_.skillsGet.id, "The page id, from list or search")->required();
            leaf(skillsGet, [this] { return records_.skillsGet.run(); });
            // The group alone lists the pages, with the group's own options.
            addGlobals(skills, records_.skillsList.globals);
            // The parser runs a subcommand's callback before its parent's. After "skills search"
            // chosen_ is therefore already set and the test leaves it alone; after a bare "skills"
            // it is empty and the list is chosen. Without the test, each skills subcommand would
            // end up printing the list. The group and list bind the same globals, so --json works
            // on either side of the word list.
            skills->callback([this] {
                if (!chosen_) chosen_ = [this] { return records_.skillsList.run(); };
            });
        }
        if (want("mulvo")) {
            addMulvoCommands(group("mulvo", "mulvo in Orvane: list sessions, open them in Orvane, see the mulvo panes it shows"),
                             addGlobals, [this](CLI::App* c, std::function<CommandResult()> run) { leaf(c, std::move(run)); });
        }
        if (want("mcp")) {
            auto* mcp = app_.add_subcommand("mcp", "Run a Model Context Protocol stdio server exposing Orvane tools to AI agents");
            addGlobals(mcp, records_.mcp.globals);
            leaf(mcp, [this] { return records_.mcp.run(); });
        }

        if (want("status")) {
            auto* status = app_.add_subcommand("status", "Check if Orvane is running");
            addGlobals(status, records_.status.globals);
            leaf(status, [this] { return records_.status.run(); });
        }

        if (want("version")) {
            auto* version = app_.add_subcommand("version", "Show Orvane version");
            addGlobals(version, records_.version.globals);
            leaf(version, [this] { return records_.version.run(); });
        }

        if (want("install-cli")) {
            auto* install = app_.add_subcommand("install-cli", "Install orvane CLI to /usr/local/bin");
            // Declares no options: the one input prepared here is the program path that the
            // constructor took from argv[0].
            leaf(install, [this] { return records_.installCLI.run(); });
        }

        if (want("uninstall")) {
            auto* uninstall = app_.add_subcommand(
                "uninstall", "Remove Orvane's shell and AI-agent integrations from this machine");
            // The parser places no limits on combining these options, so --dry-run together with
            // --yes is accepted and it is left to run to settle what that means.
            uninstall->add_flag("--dry-run", records_.uninstall.dryRun,
                                "Show what would be removed without changing anything");
            uninstall->add_flag("--yes", records_.uninstall.yes, "Skip the confirmation prompt");
            uninstall->add_option("--profile", records_.uninstall.profile,
                                  "Storage profile to clean (default: the production ~/.orvane tree)");
            uninstall->add_flag(
                "--cli", records_.uninstall.cli,
                "Also remove the /usr/local/bin/orvane symlink installed by `orvane install-cli`");
            leaf(uninstall, [this] { return records_.uninstall.run(); });
        }

        if (want("completions")) {
            auto* completions = app_.add_subcommand("completions", "Generate shell completions");
            completions->add_option("shell", records_.completions.shell, "Shell type: zsh, bash, or fish")
                ->required();
            // shapeOf is called when the command runs, after build has finished, so it sees the
            // complete tree, this command included. That depends on runOrvaneCLI not narrowing the
            // build when the first word is completions.
            leaf(completions, [this] { return records_.completions.run(shapeOf(app_)); });
        }
    }

    // The tree as plain data for the completion scripts.
    static CommandShape shapeOf(const CLI::App& app) {
        CommandShape s{app.get_name(), app.get_description(), {}, {}, {}};
        // The list includes what the parser adds by itself, such as -h and --help, so those reach
        // the completion data too.
        for (const CLI::Option* opt : app.get_options()) {
            // A positional has no dashes to complete, so its name is kept and its description is
            // not.
            if (opt->get_positional()) {
                s.positionals.push_back(opt->get_name());
                continue;
            }
            OptionShape o;
            // The parser stores names without dashes, so they are put back here. A flag with two
            // spellings gives one shape with both names: --activate and --no-activate.
            for (const auto& l : opt->get_lnames())
                o.names.push_back("--" + l);
            for (const auto& sn : opt->get_snames())
                o.names.push_back("-" + sn);
            // A flag expects no items and an ordinary option at least one: --json gives 0 and so
            // false, --socket gives 1 and so true.
            o.takesValue = opt->get_items_expected_max() > 0;
            o.help = opt->get_description();
            s.options.push_back(std::move(o));
        }
        // The predicate accepts each subcommand that exists. Without an argument the call would
        // return just those met while parsing, which during a completions run is completions
        // itself. The recursion ends at commands that have no subcommands.
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
            s.subcommands.push_back(shapeOf(*sub));
        return s;
    }

private:
    // Gives a command two ways to name a project. Neither is required, so a call without both
    // passes the parser and has to be judged by the record's run.
    static void addTarget(CLI::App* command, ProjectTarget& target) {
        command->add_option("--id", target.id, "Project id (from `orvane project list --json`)");
        command->add_option("name", target.name, "Project name. Use --id when two projects share a name.");
    }

    // Registers the space subcommands. The local r is used while binding, whereas the callbacks go
    // through this, because they run after this method has returned.
    void buildSpace(CLI::App* space) {
        auto& r = records_;
        // Shared by new and edit, so both describe the accepted form in the same words.
        const char* colorHelp = "Colour, as a hex value like #5856D6.";
        const char* iconHelp = "Icon: an emoji, or 'sf:' followed by a symbol name.";
        auto* list = space->add_subcommand("list", "List spaces");
        addGlobals(list, r.spaceList.globals);
        leaf(list, [this] { return records_.spaceList.run(); });
        auto* create = space->add_subcommand("new", "Create a space and go to it");
        addGlobals(create, r.spaceNew.globals);
        create->add_option("name", r.spaceNew.name, "Name for the new space.");
        create->add_option("--color", r.spaceNew.color, colorHelp);
        create->add_option("--icon", r.spaceNew.icon, iconHelp);
        // Works like --activate on open: two spellings write one bool, and giving neither keeps
        // the record's initial value.
        create->add_flag("--go-to,!--no-go-to", r.spaceNew.goTo, "Go to the new space.");
        leaf(create, [this] { return records_.spaceNew.run(); });
        auto* sw = space->add_subcommand("switch", "Go to a space");
        addGlobals(sw, r.spaceSwitch.globals);
        sw->add_option("space", r.spaceSwitch.space, "Space id or name.")->required();
        leaf(sw, [this] { return records_.spaceSwitch.run(); });
        auto* next = space->add_subcommand("next", "Go to the next space");
        addGlobals(next, r.spaceNext.globals);
        leaf(next, [this] { return records_.spaceNext.run(1); });
        auto* prev = space->add_subcommand("prev", "Go to the previous space");
        addGlobals(prev, r.spacePrev.globals);
        leaf(prev, [this] { return records_.spacePrev.run(-1); });
        auto* edit = space->add_subcommand("edit", "Rename a space, or change its icon, colour or browser profile");
        addGlobals(edit, r.spaceEdit.globals);
        // The positional word says which space to change and --name gives the new name. In "space
        // new" the positional word is itself the name, so the two commands read differently.
        edit->add_option("space", r.spaceEdit.space, "Space id or name.")->required();
        edit->add_option("--name", r.spaceEdit.name, "New name.");
        edit->add_option("--color", r.spaceEdit.color, colorHelp);
        edit->add_option("--icon", r.spaceEdit.icon, iconHelp);
        edit->add_option("--browser-profile", r.spaceEdit.browserProfile,
                         "Browser profile id for new web tabs opened in this space.");
        leaf(edit, [this] { return records_.spaceEdit.run(); });
        auto* rm = space->add_subcommand("rm", "Remove a space. Its projects move to the first space; nothing is closed");
        addGlobals(rm, r.spaceRemove.globals);
        rm->add_option("space", r.spaceRemove.space, "Space id or name.")->required();
        leaf(rm, [this] { return records_.spaceRemove.run(); });
    }

    // Registers the project subcommands. Open, rm, path-add and path-remove go through the
    // targeted helper, while list, new and edit have records and options of their own.
    void buildProject(CLI::App* project) {
        auto& r = records_;
        auto* list = project->add_subcommand("list", "List projects");
        addGlobals(list, r.projectList.globals);
        leaf(list, [this] { return records_.projectList.run(); });
        auto* create = project->add_subcommand("new", "Create a project for a folder");
        addGlobals(create, r.projectNew.globals);
        create->add_option("path", r.projectNew.path,
                           "Folder the project works in. Resolved to the repository root when it is inside one. "
                           "With --ssh it is a path on the host.");
        create->add_option("--ssh", r.projectNew.ssh,
                           "Name or host of an SSH bookmark: makes this a remote project living on that host.");
        create->add_option("--name", r.projectNew.name, "Project name (defaults to the folder name)");
        create->add_flag("--open,!--no-open", r.projectNew.open, "Open the project tab after creating it");
        leaf(create, [this] { return records_.projectNew.run(); });
        // One row for each command that acts on an existing project. pathHelp doubles as a switch:
        // it is null for open and rm, which need no folder, and a text for path-add and
        // path-remove, which do.
        struct Targeted {
            const char* name;
            const char* abstract;
            ProjectTargeted* record;
            const char* method;
            const char* pathHelp;
        };
        // A helper called row by row, not a loop, so that edit can be registered between open and
        // rm and keep that place in the order.
        auto targeted = [&](Targeted t) {
            auto* command = project->add_subcommand(t.name, t.abstract);
            addGlobals(command, t.record->globals);
            addTarget(command, t.record->target);
            // With a null text the option does not exist, so --path on open or rm is a parse
            // error. Where it exists it is required.
            if (t.pathHelp) command->add_option("--path", t.record->path, t.pathHelp)->required();
            // Copies two pointers out of t, which is gone by the time this runs. The record is a
            // member of records_ and the method a string literal, so both are still valid then.
            leaf(command, [record = t.record, method = t.method] { return record->run(method); });
        };
        targeted({"open", "Open (or focus) a project tab", &r.projectOpen, "project.open", nullptr});
        auto* edit = project->add_subcommand("edit", "Change a project's settings");
        auto& e = r.projectEdit;
        addGlobals(edit, e.globals);
        addTarget(edit, e.target);
        // Called --rename because addTarget already uses name for finding the project: "project
        // edit Site --rename Shop" looks up Site and passes Shop as its new name.
        edit->add_option("--rename", e.rename, "New name");
        edit->add_option("--color", e.color, "Accent colour, e.g. #5856D6");
        edit->add_option("--worktree-root", e.worktreeRoot, "Where worktrees for this project are created");
        edit->add_option("--branch-prefix", e.branchPrefix, "Branch prefix for new worktrees (default orvane/)");
        edit->add_option("--archive-after-days", e.archiveAfterDays, "Days after which a closed task is archived");
        edit->add_option("--setup-command", e.setupCommand, "Command run in a freshly created worktree");
        leaf(edit, [this] { return records_.projectEdit.run(); });
        targeted({"rm", "Remove a project. The folder on disk and its worktrees are left alone.", &r.projectRemove,
                  "project.remove", nullptr});
        targeted({"path-add", "Add a secondary folder to a project", &r.projectPathAdd, "project.path-add",
                  "Folder to add"});
        targeted({"path-remove", "Remove a secondary folder from a project", &r.projectPathRemove,
                  "project.path-remove", "Folder to remove"});
    }

    // Registers the task subcommands. List and new have their own records; the four that act on
    // one existing task come from a table, because they differ in their texts, record and method
    // and share the rest.
    void buildTask(CLI::App* task) {
        auto& r = records_;
        auto* list = task->add_subcommand("list", "List tasks");
        addGlobals(list, r.taskList.globals);
        list->add_option("--project", r.taskList.project, "Only this project");
        list->add_flag("--all", r.taskList.all, "Include archived tasks");
        leaf(list, [this] { return records_.taskList.run(); });
        auto* create = task->add_subcommand("new", "Create a task and open it");
        auto& n = r.taskNew;
        addGlobals(create, n.globals);
        create->add_option("title", n.title, "What the task is about")->required();
        create->add_option("--project", n.project, "Project name or id")->required();
        create->add_option("--kind", n.kind, "terminal (default), canvas or browser");
        create->add_option("--agent", n.agent,
                           "Agent to start: shell, claude, codex, gemini, opencode, aider, gh-copilot, antigravity");
        // Nothing here excludes --branch together with --worktree, so the parser accepts both and
        // the record's run receives both.
        create->add_option("--branch", n.branch,
                           "Create a worktree on this branch (the project's prefix is added when missing)");
        create->add_option("--base", n.base, "Base ref for a new branch (defaults to the project's current branch)");
        create->add_option("--worktree", n.worktree, "Use an existing worktree at this path instead of creating one");
        leaf(create, [this] { return records_.taskNew.run(); });
        struct Targeted {
            const char* name;
            const char* abstract;
            TaskTargeted* record;
            const char* method;
        };
        // Each row is copied into t, and the callback below takes its own copies of the pointers,
        // so nothing refers to the table after the loop.
        for (Targeted t : {Targeted{"open", "Open a task, reopening it if it was closed", &r.taskOpen, "task.open"},
                           Targeted{"close", "Close a task's session. The row stays and can be reopened.", &r.taskClose,
                                    "task.close"},
                           Targeted{"rename", "Rename a task", &r.taskRename, "task.rename"},
                           Targeted{"rm", "Delete a task record. Its worktree is left alone.", &r.taskRemove,
                                    "task.delete"}}) {
            auto* command = task->add_subcommand(t.name, t.abstract);
            addGlobals(command, t.record->globals);
            // The id, title and project are all optional, so "task close" with none of them passes
            // the parser and is left to run.
            command->add_option("--id", t.record->target.id, "Task id (from `orvane task list --json`)");
            command->add_option("title", t.record->target.title, "Task title. Use --id when two tasks share a title.");
            command->add_option("--project", t.record->target.project, "Narrow the search to one project");
            // Rename is recognised by the address of its record. The positional title already says
            // which task to find, so the new one needs an option: "task rename Draft --to Final"
            // puts Draft in target.title and Final in to.
            if (t.record == &r.taskRename) command->add_option("--to", t.record->to, "New title")->required();
            leaf(command, [record = t.record, method = t.method] { return record->run(method); });
        }
    }

    // Registers five commands with an instance each. Remove and open bind name, add binds paths,
    // and list and clear take the shared options alone; which action runs depends on the member
    // function called in each callback.
    void buildAttach(CLI::App* attach) {
        auto& r = records_;
        auto* list = attach->add_subcommand("list", "List attached files in the active project tab");
        addGlobals(list, r.attachList.globals);
        leaf(list, [this] { return records_.attachList.list(); });
        auto* add = attach->add_subcommand("add", "Attach one or more files");
        addGlobals(add, r.attachAdd.globals);
        // Required, so add without a file is refused before a connection is tried.
        add->add_option("paths", r.attachAdd.paths, "File paths to attach")->required();
        leaf(add, [this] { return records_.attachAdd.add(); });
        auto* remove = attach->add_subcommand("remove", "Remove an attachment by original filename");
        addGlobals(remove, r.attachRemove.globals);
        remove->add_option("name", r.attachRemove.name, "Original filename of the attachment")->required();
        leaf(remove, [this] { return records_.attachRemove.remove(); });
        auto* clear = attach->add_subcommand("clear", "Remove all attachments");
        addGlobals(clear, r.attachClear.globals);
        leaf(clear, [this] { return records_.attachClear.clear(); });
        auto* open = attach->add_subcommand("open", "Open an attachment with the default app");
        addGlobals(open, r.attachOpen.globals);
        open->add_option("name", r.attachOpen.name, "Original filename of the attachment to open")->required();
        leaf(open, [this] { return records_.attachOpen.open(); });
    }

    void buildPlugin(CLI::App* plugin) {
        auto& r = records_;
        auto* list = plugin->add_subcommand("list", "List installed plugins");
        addGlobals(list, r.pluginList.globals);
        leaf(list, [this] { return records_.pluginList.list(); });
        // Describes the three commands that run the same member function. The row supplies what
        // differs: the RPC method and the text passed with it for reporting the outcome.
        struct Toggle {
            const char* name;
            const char* abstract;
            PluginCommand* record;
            const char* method;
            const char* said;
        };
        for (Toggle t : {Toggle{"enable", "Enable a plugin", &r.pluginEnable, "plugin.enable", "Plugin enabled: "},
                         Toggle{"disable", "Disable a plugin", &r.pluginDisable, "plugin.disable", "Plugin disabled: "},
                         Toggle{"reload", "Reload a plugin", &r.pluginReload, "plugin.reload", "Plugin reloaded: "}}) {
            auto* command = plugin->add_subcommand(t.name, t.abstract);
            addGlobals(command, t.record->globals);
            command->add_option("id", t.record->id, "Plugin ID")->required();
            // Captures the whole row by value, because t ends with this turn of the loop. Its
            // pointers lead to string literals and to a member of records_, which last as long as
            // the callback needs them.
            leaf(command, [t] { return t.record->toggle(t.method, t.said); });
        }
        auto* exec = plugin->add_subcommand("exec", "Execute a plugin command");
        addGlobals(exec, r.pluginExec.globals);
        exec->add_option("command", r.pluginExec.command, "Command name")->required();
        // No validator is attached, so the parser takes malformed JSON as it stands and exec is
        // the first to see it.
        exec->add_option("--args", r.pluginExec.args, "Arguments as JSON object");
        leaf(exec, [this] { return records_.pluginExec.exec(); });
        auto* commands = plugin->add_subcommand("commands", "List available plugin commands");
        addGlobals(commands, r.pluginCommands.globals);
        leaf(commands, [this] { return records_.pluginCommands.commands(); });
    }

    void buildNotes(CLI::App* notes) {
        auto& r = records_;
        auto* list = notes->add_subcommand("list", "List notes");
        addGlobals(list, r.notesList.globals);
        list->add_option("--tag", r.notesList.tag, "Filter by tag");
        leaf(list, [this] { return records_.notesList.run(); });
        auto* add = notes->add_subcommand("add", "Add a note");
        addGlobals(add, r.notesAdd.globals);
        add->add_option("text", r.notesAdd.text, "Note text")->required();
        // The parser is not told to split at commas, so the value arrives in one piece.
        add->add_option("--tags", r.notesAdd.tags, "Comma-separated tags");
        leaf(add, [this] { return records_.notesAdd.run(); });
        auto* del = notes->add_subcommand("delete", "Delete a note");
        addGlobals(del, r.notesDelete.globals);
        del->add_option("id", r.notesDelete.id, "Note ID")->required();
        leaf(del, [this] { return records_.notesDelete.run(); });
        auto* search = notes->add_subcommand("search", "Search notes");
        addGlobals(search, r.notesSearch.globals);
        search->add_option("query", r.notesSearch.query, "Search query")->required();
        leaf(search, [this] { return records_.notesSearch.run(); });
        auto* clear = notes->add_subcommand("clear", "Clear all notes");
        addGlobals(clear, r.notesClear.globals);
        leaf(clear, [this] { return records_.notesClear.run(); });
    }

    // Registers status, on and off, which share one record with the group itself. The duration is
    // bound by on alone, so --for after status or off is a parse error.
    void buildAwake(CLI::App* awake) {
        auto& a = records_.awake;
        auto* status = awake->add_subcommand("status", "Show whether this computer is being kept awake, and why");
        addGlobals(status, a.globals);
        leaf(status, [this] { return records_.awake.status(); });
        auto* on = awake->add_subcommand("on", "Hold sleep off until told otherwise");
        addGlobals(on, a.globals);
        on->add_option("--for", a.duration, "How long to stay awake, e.g. 30m, 2h, 90s. Omit for indefinite.");
        leaf(on, [this] { return records_.awake.on(); });
        auto* off = awake->add_subcommand("off",
                                          "Release your hold. Anything Orvane is holding open on its own carries on.");
        addGlobals(off, a.globals);
        leaf(off, [this] { return records_.awake.off(); });
        // The group alone asks for the status.
        addGlobals(awake, a.globals);
        // Uses the same test as the skills group. For "awake off" the subcommand's callback has
        // already run and its choice is kept; for a bare "awake" nothing is chosen yet and status
        // is used.
        awake->callback([this] {
            if (!chosen_) chosen_ = [this] { return records_.awake.status(); };
        });
    }

    // Creates a command that holds others. It may be used without a subcommand: parse then
    // succeeds with chosen_ empty, and runOrvaneCLI prints the group's help. Skills and awake
    // avoid that by adding a callback of their own.
    CLI::App* group(const char* name, const char* abstract) {
        auto* g = app_.add_subcommand(name, abstract);
        g->require_subcommand(0, 1);
        return g;
    }

    // Makes a command choosable. Its callback stores run in chosen_ and does no work, so the
    // command starts after parse has returned, outside the catch for parse errors. It overwrites
    // chosen_ without a test, unlike the group callbacks, which run later and must give way.
    void leaf(CLI::App* command, std::function<CommandResult()> run) {
        command->callback([this, run = std::move(run)] { chosen_ = run; });
    }

    // With no name set, each block is built; otherwise the match must be exact, so an abbreviation
    // such as "stat" builds nothing and leads to the full tree.
    bool want(const char* name) const { return !only_ || *only_ == name; }

    std::optional<std::string> only_;
    // Declared before app_, so it is destroyed after the parser that holds references into it.
    Records records_;
    // The name is given outright, so help shows orvane whatever path argv[0] holds.
    CLI::App app_{"Control Orvane from the command line", "orvane"};
    std::function<CommandResult()> chosen_;
};

} // namespace

// Returns the exit code in two stages. Build and parse choose a command; then it is run and its
// result becomes the code. A command's own value is returned as it is, bad usage and validation
// failures give 64, other errors give 1, and a bare group prints help and gives 0.
int runOrvaneCLI(int argc, char** argv) {
    // The first word picks the one top-level command to build; help of the whole tool,
    // completions and a word that names no command need every command.
    std::optional<std::string> first;
    // A leading dash, as in --help or --version, leaves first unset, so the whole tree is built.
    // Completions is excluded because shapeOf has to walk each command; built alone, it would
    // describe nothing but itself.
    if (argc > 1 && argv[1][0] != '-' && std::string_view(argv[1]) != "completions") first = argv[1];
    auto tree = std::make_unique<Tree>(argc > 0 ? argv[0] : nullptr);
    tree->build(first);
    // With an empty filter get_subcommands returns the commands that exist, whereas the call
    // without arguments further down returns those met by parse. For a mistyped "opne" no block
    // matched, so the list is empty and the full tree is built before parsing.
    if (first && tree->app().get_subcommands({}).empty()) {
        tree = std::make_unique<Tree>(argc > 0 ? argv[0] : nullptr);
        tree->build();
    }
    // Taken after the possible replacement above; a reference to the first tree's parser would
    // dangle once that tree is destroyed.
    CLI::App& app = tree->app();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Requests for help and version arrive here as exceptions too. exit prints the fitting
        // text and returns 0 for them and another code for real errors.
        int code = app.exit(e);
        // The parser has a separate code for each kind of error. They are folded into 64, the code
        // a validation failure gives below, so callers see one value for wrong usage.
        return code == 0 ? 0 : 64;
    }
    // Parse succeeded but no callback stored a command, as with "orvane" or "orvane tab" alone.
    if (!tree->chosen()) {
        // A group (or the root) without a subcommand shows its help.
        const CLI::App* deepest = &app;
        // Follows the subcommands that were typed down to the last one. For "orvane tab" it steps
        // from the root to tab, finds nothing further and prints the help of tab. At most one
        // subcommand is allowed per level, so the front element is the only one.
        for (auto subs = deepest->get_subcommands(); !subs.empty(); subs = deepest->get_subcommands())
            deepest = subs.front();
        std::cout << deepest->help();
        return 0;
    }
    // The callable uses records inside tree, so tree must still exist here.
    CommandResult result = tree->chosen()();
    // Pushes out buffered results before an error is written, so that the two appear in order when
    // both streams go to the same place.
    std::fflush(stdout);
    // Holding a value does not mean zero: merge-claude-settings returns 1 this way when an input
    // cannot be read, and so ends without an error message.
    if (result) return *result;
    std::cerr << "Error: " << result.error().message << "\n";
    // The hint is limited to validation failures, where different arguments could help; other
    // errors print just their message.
    if (result.error().validation) {
        std::cerr << "Run with --help for more information.\n";
        return 64;
    }
    return 1;
}

} // namespace orvane
