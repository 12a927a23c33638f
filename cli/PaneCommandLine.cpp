// The pane, window, workspace and tab groups' options, kept apart from the other groups'.
#include "PaneCommands.h"
#include "EditorCommands.h"
#include "GitCommands.h"
#include "TabCommands.h"

#include <CLI/CLI.hpp>

namespace orvane {

namespace {

// Holds the parsed arguments of the commands below, one record per leaf command even where several
// share a type. Options with the same name therefore stay apart: `tab close --id` and `tab rename
// --id` write to different TabCommand objects, and each record carries its own globals. A new
// command needs its own field here.
struct PaneRecords {
    PaneList list;
    PaneSplit split;
    PaneClose close;
    PaneFocus focus;
    PaneSimple zoom, breakOut, recall;
    PaneLayout layout;
    PaneResize resize;
    PaneSwap swap;
    PaneRotate rotate;
    PaneDetach detach;
    WindowCommand windowInfo, windowSidebar, windowFocus;
    WorkspaceCommand wsList, wsActivate, wsSave, wsDelete;
    TabCommand tabList, tabActive, tabNew, tabClose, tabActivate, tabRename, tabRecent, tabPin, tabUnpin,
        tabFreeze, tabPause, tabWake;
    GitCommand gitStatus, gitBranch, gitLog, gitDiff, gitRefresh, gitWorktrees, gitWorktreeAdd;
    EditorCommand editorOpen, editorStatus, editorMode, editorSave;
    MulvoCommand mulvoSessions, mulvoOpen, mulvoPanes, mulvoHooks;
};

// CLI11 keeps references to the variables that options are bound to and writes them during
// parsing, after the add functions have returned. The records must outlive that, hence the
// function-local static: built on the first call, the same object on every later one. Locals in
// the add functions could not be bound this way.
PaneRecords& records() {
    static PaneRecords r;
    return r;
}

} // namespace

// Each block follows the same path: create the subcommand, attach the global options, bind its own
// options to a record, then give leaf a callable that runs the record. Nothing runs here, and
// values are only meaningful once parsing has filled the records. Subcommand names must be unique
// within the group, as CLI11 throws on a duplicate, so call this once per parent.
void addPaneCommands(CLI::App* pane, const GlobalsAdder& globals, const LeafAdder& leaf) {
    auto& r = records();
    // Captures by reference are fine here because this helper is used only while the function
    // runs. The pointer it returns is owned by the parent app and must not be deleted.
    auto command = [&](const char* name, const char* abstract, GlobalOptions& g) {
        auto* c = pane->add_subcommand(name, abstract);
        globals(c, g);
        return c;
    };

    auto* list = command("list", "List the panes of the active tab, or of every project tab", r.list.globals);
    list->add_flag("--all", r.list.all, "Every project tab, not only the one in front");
    // The link with --all is only stated in the help text; no needs() is set, so the parser
    // accepts this flag alone and run() receives both fields as given.
    list->add_flag("--every-space", r.list.everySpace, "With --all, include the other spaces too");
    list->footer("\nEach entry carries the pane's id, what is running in it, its agent state, its occupancy token, "
                 "and which panes are directly beside it. With --all it covers every project tab in the space you "
                 "are in; spaces are how work is kept apart, so crossing into the others has to be asked for with "
                 "--every-space.\n");
    // r is itself a reference to the static records, so capturing it by reference stays valid
    // after this function returns. The callable reads the record when invoked, not when it is
    // created here, and so sees the parsed values.
    leaf(list, [&r] { return r.list.run(); });

    auto* split = command("split", "Split the current pane", r.split.globals);
    // The defaults named in these descriptions are not set here. An option left out leaves its
    // field untouched, so the default comes from the record or from run(), and changing the text
    // alone changes nothing.
    split->add_option("--dir", r.split.dir, "Where the new pane goes: v = beside (default), h = below");
    split->add_option("--kind", r.split.kind, "Pane kind: terminal (default), web (browser pane), or canvas (drawing)");
    // The pairings of --url and --private with web, and --file with canvas, are not declared to
    // the parser; a mixed command line parses and run() gets every field.
    split->add_option("--url", r.split.url, "Initial URL for a web pane (with --kind web)");
    split->add_option("--file", r.split.file,
                      "Drawing to open for a canvas pane (with --kind canvas); created if missing");
    split->add_flag("--private", r.split.privateProfile, "Open the web pane in the private profile: in-memory, no history");
    split->add_option("--profile-id", r.split.profileID,
                      "Open the web pane in a specific profile id, as printed by `orvane browser profile list`");
    split->add_option("--agent", r.split.agent,
                      "Start this agent in the new pane (claude, codex, gemini, opencode...). Off until the user "
                      "allows it, and capped: two deep, four at a time.");
    // Bound to agentName, while --agent fills agent: one is what to start, the other what to call
    // it.
    split->add_option("--name", r.split.agentName,
                      "Name the agent you are starting, so you can address it without its pane id.");
    split->add_flag("--focus", r.split.focus,
                    "Focus the new pane. With --agent the default is NOT to: the user is looking at something.");
    leaf(split, [&r] { return r.split.run(); });

    auto* close = command("close", "Close a pane", r.close.globals);
    // Not required, so `pane close` alone parses and leaves the id at its initial value, which the
    // help describes as the active pane.
    close->add_option("--id", r.close.id, "Pane ID to close (default: active pane)");
    close->add_flag("--force", r.close.force,
                    "Close it even if an agent is mid-turn there. Without this, a pane with work in progress is "
                    "refused.");
    leaf(close, [&r] { return r.close.run(); });

    auto* focus = command("focus", "Focus a pane by index in the active tab, or any pane by id", r.focus.globals);
    // A name without dashes makes a positional argument in CLI11, so `pane focus 2` fills index.
    // Neither this nor --pane-id is required, and they do not exclude each other here; choosing
    // between them is left to run().
    focus->add_option("index", r.focus.index, "Pane index (0-based) in the active tab");
    focus->add_option("--pane-id", r.focus.paneID, "Pane id, agent name or pane label: focus that pane wherever it is");
    focus->footer(
        "\nWith an index: the pane at that position in the tab you are in.\n\nWith --pane-id: any pane, wherever it "
        "is. Orvane comes to the front, the pane's window is raised, its space and tab are shown, a zoomed pane is "
        "un-zoomed and the pane gets the focus. Run from inside a Orvane pane while you are in another app, the "
        "pane is selected but Orvane stays behind, so an agent cannot pull it in front of what you are typing. "
        "Takes a pane id (as `pane list` and `agent.state-changed` print it), the ORVANE_PANE_ID an agent sees, an "
        "agent's name or a pane label. Exits non-zero when there is no such pane.\n");
    leaf(focus, [&r] { return r.focus.run(); });

    auto* zoom = command("zoom", "Toggle zoom on the active pane", r.zoom.globals);
    // zoom, break and recall share the PaneSimple type and have no options of their own; what sets
    // them apart is the method the callable names. Copying one of these lines means changing both
    // the record and the method.
    leaf(zoom, [&r] { return r.zoom.zoom(); });

    auto* layout = command("layout", "Apply a layout preset (even-h, even-v, main-v, main-h, tiled)", r.layout.globals);
    // required() makes parsing fail when the preset is missing, so the callable is not reached
    // without one. The five names are only help text: no validator is attached, so adding a preset
    // means updating both descriptions as well as the code that applies it.
    layout->add_option("preset", r.layout.preset, "Layout preset: even-h, even-v, main-v, main-h, tiled")->required();
    leaf(layout, [&r] { return r.layout.run(); });

    auto* resize = command("resize", "Resize the active pane", r.resize.globals);
    // Positionals are filled in the order they are added, so dir must stay before delta: `pane
    // resize left 80` gives dir left and delta 80. Only the direction is required.
    resize->add_option("dir", r.resize.dir, "Direction: left, right, up, down")->required();
    resize->add_option("delta", r.resize.delta, "Delta in points (default: 50)");
    leaf(resize, [&r] { return r.resize.run(); });

    auto* swap = command("swap", "Swap active pane with another", r.swap.globals);
    // Required, unlike the id of `pane close`, since a swap has no default partner.
    swap->add_option("id", r.swap.id, "Target pane ID")->required();
    leaf(swap, [&r] { return r.swap.run(); });

    auto* rotate = command("rotate", "Rotate pane positions", r.rotate.globals);
    rotate->add_flag("--reverse", r.rotate.reverse, "Rotate in reverse direction");
    leaf(rotate, [&r] { return r.rotate.run(); });

    // The variable is called brk because break is a C++ keyword; the command line still uses the
    // full word.
    auto* brk = command("break", "Break the active pane into a new tab", r.breakOut.globals);
    leaf(brk, [&r] { return r.breakOut.breakOut(); });

    auto* detach = command("detach", "Move a pane to a window of its own, session and all", r.detach.globals);
    // An index here and not an id; the two are separate ways to name a pane, and `pane swap` takes
    // the id.
    detach->add_option("--index", r.detach.index, "Pane index as printed by `pane list` (default: the focused pane)");
    leaf(detach, [&r] { return r.detach.run(); });

    auto* recall = command("recall", "Bring every detached pane back where it came from", r.recall.globals);
    leaf(recall, [&r] { return r.recall.recall(); });
}

// Uses the same records and the same order of steps as the pane commands, written out without a
// helper. All three commands are WindowCommand objects, and only sidebar reads an argument of its
// own.
void addWindowCommands(CLI::App* window, const GlobalsAdder& globals, const LeafAdder& leaf) {
    auto& r = records();
    auto* info = window->add_subcommand("info", "Show window information");
    globals(info, r.windowInfo.globals);
    leaf(info, [&r] { return r.windowInfo.info(); });
    auto* sidebar = window->add_subcommand("sidebar", "Control the sidebar (show, hide, toggle)");
    globals(sidebar, r.windowSidebar.globals);
    // One positional covers all three actions, so show, hide and toggle are values and not
    // subcommands. The parser insists on a word but does not check which one.
    sidebar->add_option("action", r.windowSidebar.action, "Action: show, hide, or toggle")->required();
    leaf(sidebar, [&r] { return r.windowSidebar.sidebar(); });
    auto* focus = window->add_subcommand("focus", "Bring the Orvane window to front");
    globals(focus, r.windowFocus.globals);
    leaf(focus, [&r] { return r.windowFocus.focus(); });
}

// list takes no name and is set up by hand; the other three differ only in their texts, record and
// method, so they come from a table.
void addWorkspaceCommands(CLI::App* workspace, const GlobalsAdder& globals, const LeafAdder& leaf) {
    auto& r = records();
    auto* list = workspace->add_subcommand("list", "List all workspaces");
    globals(list, r.wsList.globals);
    leaf(list, [&r] { return r.wsList.list(); });
    // One table row: the command's texts, the record its options fill, and the member function to
    // run on that record. The pointer type demands a const method without arguments that returns
    // CommandResult, so a method of another shape cannot be added to the table.
    struct Named {
        const char* name;
        const char* abstract;
        WorkspaceCommand* record;
        CommandResult (WorkspaceCommand::*run)() const;
    };
    // The method behind delete is called remove because delete is a C++ keyword. Each row points
    // to its own record, so the three name arguments do not overwrite one another.
    for (auto n : {Named{"activate", "Activate a workspace", &r.wsActivate, &WorkspaceCommand::activate},
                   Named{"save", "Save the current workspace", &r.wsSave, &WorkspaceCommand::save},
                   Named{"delete", "Delete a workspace", &r.wsDelete, &WorkspaceCommand::remove}}) {
        auto* c = workspace->add_subcommand(n.name, n.abstract);
        globals(c, n.record->globals);
        c->add_option("name", n.record->name, "Workspace name")->required();
        // n is captured by value because the loop variable is gone by the time the callable runs.
        // The copy stays usable: its record pointer leads into the static records and its texts
        // are string literals.
        leaf(c, [n] { return (n.record->*n.run)(); });
    }
}

// Most tab commands are spelled out one by one; pin and unpin share a loop for their options, and
// freeze, pause and wake come from a table. They all use TabCommand, so the chosen method decides
// which of its fields matter.
void addTabCommands(CLI::App* tab, const GlobalsAdder& globals, const LeafAdder& leaf) {
    auto& r = records();
    // Takes the whole record where the pane helper takes only the globals, which is possible
    // because every command in this group has the same record type.
    auto command = [&](const char* name, const char* abstract, TabCommand& record) {
        auto* c = tab->add_subcommand(name, abstract);
        globals(c, record.globals);
        return c;
    };
    auto* list = command("list", "List all tabs", r.tabList);
    list->add_option("--type", r.tabList.type, "Filter by type: project or browser");
    leaf(list, [&r] { return r.tabList.list(); });

    // With no options beyond the globals, the new subcommand can go straight into leaf without a
    // variable.
    leaf(command("active", "Show the active tab", r.tabActive), [&r] { return r.tabActive.active(); });

    auto* create = command("new", "Create a new tab", r.tabNew);
    // Left out, the field stays as it was, which lets create() tell an explicit kind from one to
    // be inferred. The parser does not check that the kind fits --path, --url, --file or --ssh.
    create->add_option("--kind", r.tabNew.kind,
                       "Tab kind override: project | browser | canvas | terminal. Inferred from other flags if "
                       "omitted.");
    create->add_option("--path", r.tabNew.path,
                       "Project/canvas directory path, or the folder a --kind terminal opens in");
    create->add_option("--url", r.tabNew.url, "URL (browser tab)");
    create->add_option("--file", r.tabNew.file, "Canvas: .excalidraw file to open as active document");
    create->add_option("--ssh", r.tabNew.ssh,
                       "Terminal: open a plain ssh free terminal to [user@]host[:port] (with --kind terminal)");
    create->footer("\nExamples:\n"
                   "  # project tab at a directory:\n"
                   "  orvane tab new --path ~/my-project\n"
                   "  # web browser tab:\n"
                   "  orvane tab new --url https://example.com\n"
                   "  # canvas tab on a directory (optionally opening a specific file):\n"
                   "  orvane tab new --kind canvas --path ~/drawings [--file ~/drawings/arch.excalidraw]\n"
                   "  # free terminal in your home folder, or plain ssh to a host:\n"
                   "  orvane tab new --kind terminal [--path ~/my-project]\n"
                   "  orvane tab new --kind terminal --ssh user@host:2222\n");
    leaf(create, [&r] { return r.tabNew.create(); });

    auto* close = command("close", "Close a tab", r.tabClose);
    close->add_option("--id", r.tabClose.id, "Tab ID to close (default: active tab)");
    leaf(close, [&r] { return r.tabClose.close(); });

    auto* activate = command("activate", "Activate a tab by ID or index", r.tabActivate);
    // ID and index arrive in the same field, and nothing here tells them apart; activate() gets
    // the argument as typed.
    activate->add_option("target", r.tabActivate.target, "Tab ID (UUID) or index (0-based)")->required();
    leaf(activate, [&r] { return r.tabActivate.activate(); });

    auto* rename = command("rename", "Rename a tab", r.tabRename);
    // The new name is positional and required while the tab is optional, so `tab rename build`
    // parses without an --id.
    rename->add_option("name", r.tabRename.name, "New name")->required();
    rename->add_option("--id", r.tabRename.id, "Tab ID (default: active tab)");
    leaf(rename, [&r] { return r.tabRename.rename(); });

    leaf(command("recent", "List recent projects", r.tabRecent), [&r] { return r.tabRecent.recent(); });

    auto* pin = command("pin", "Pin a browser tab into the sidebar grid", r.tabPin);
    auto* unpin = command("unpin", "Unpin a tab back into the list (never closes it)", r.tabUnpin);
    // Both commands get the same two options, each bound to its own record. Neither option is
    // required and they are not mutually exclusive at this point, so pin() can receive both, one
    // or none.
    for (auto [c, record] : {std::pair{pin, &r.tabPin}, std::pair{unpin, &r.tabUnpin}}) {
        c->add_option("--id", record->id, "Tab id");
        c->add_option("--index", record->index, "Tab index, as printed by `orvane tab list`");
    }
    pin->footer("\nA pinned tab can't be closed by accident: Cmd+W, the row's close button and `tab close` "
                "deactivate it instead, and only Remove in its context menu takes it away. Browser tabs only. "
                "Defaults to the active tab.\n");
    // Pinning and unpinning are one method with opposite arguments; the records differ only
    // because each command has its own options.
    leaf(pin, [&r] { return r.tabPin.pin(true); });
    leaf(unpin, [&r] { return r.tabUnpin.pin(false); });

    // One table row for the commands that end in hibernate(). The method string is what separates
    // them at run time, so it must match the command in the same row.
    struct Sleep {
        const char* name;
        const char* abstract;
        const char* discussion;
        TabCommand* record;
        const char* method;
    };
    for (auto s : {Sleep{"freeze", "Freeze terminal tabs to free their memory",
                         "Stops every process in the tab and frees its memory. Layout, folders, agents and output "
                         "come back on wake; other running programs do not, and freeze refuses while one is "
                         "running unless --force is given. Defaults to the active tab; --group freezes every tab "
                         "of a group that can be.",
                         &r.tabFreeze, "tab.freeze"},
                   Sleep{"pause", "Pause terminal tabs (processes stopped, output kept)",
                         "Stops every process in the tab without closing anything: it uses no CPU and carries on "
                         "exactly where it was on wake. Memory is not freed (use freeze for that). Not for SSH "
                         "tabs or tabs running tmux. Defaults to the active tab.",
                         &r.tabPause, "tab.pause"},
                   Sleep{"wake", "Wake frozen or paused terminal tabs",
                         "Rebuilds a frozen tab or resumes a paused one. A tab that is already live is left alone. "
                         "Defaults to the active tab.",
                         &r.tabWake, "tab.wake"}}) {
        auto* c = command(s.name, s.abstract, *s.record);
        c->add_option("--id", s.record->id, "Tab id");
        c->add_option("--group", s.record->group, "Group name or id");
        // Compares addresses, not names, to pick out the freeze row. Only freeze gets --force; on
        // pause and wake the option is not defined at all.
        if (s.record == &r.tabFreeze)
            c->add_flag("--force", s.record->force, "Freeze even if running programs would be stopped");
        // std::string comes first because two char pointers cannot be added with +.
        c->footer(std::string("\n") + s.discussion + "\n");
        // Copies the row for the same reason as the workspace table: s ends with each pass of the
        // loop, while the record and the literal it points to live on.
        leaf(c, [s] { return s.record->hibernate(s.method); });
    }
}

// Every git command has its own GitCommand, so the --path of worktrees and that of worktree-add
// are separate values although the field has the same name.
void addGitCommands(CLI::App* git, const GlobalsAdder& globals, const LeafAdder& leaf) {
    auto& r = records();
    auto command = [&](const char* name, const char* abstract, GitCommand& record) {
        auto* c = git->add_subcommand(name, abstract);
        globals(c, record.globals);
        return c;
    };
    leaf(command("status", "Show git status", r.gitStatus), [&r] { return r.gitStatus.status(); });
    leaf(command("branch", "Show the current branch", r.gitBranch), [&r] { return r.gitBranch.currentBranch(); });
    auto* log = command("log", "Show git log", r.gitLog);
    // The 10 is only described here; the value used when --count is left out comes from the record
    // or from log().
    log->add_option("--count", r.gitLog.count, "Number of commits to show (default: 10)");
    leaf(log, [&r] { return r.gitLog.log(); });
    auto* diff = command("diff", "Show git diff", r.gitDiff);
    diff->add_option("--file", r.gitDiff.file, "File path to diff");
    leaf(diff, [&r] { return r.gitDiff.diff(); });
    leaf(command("refresh", "Refresh git status in the UI", r.gitRefresh), [&r] { return r.gitRefresh.refresh(); });
    auto* list = command("worktrees", "List every worktree of the repository, with its changes and who works in it",
                         r.gitWorktrees);
    list->add_option("--path", r.gitWorktrees.path, "A folder of the repository on this computer");
    list->footer("\nRead from git, so worktrees made by hand or by any tab are listed too. Without --path, the "
                 "active tab's repository (on its host for an SSH tab).\n");
    leaf(list, [&r] { return r.gitWorktrees.worktrees(); });
    auto* add = command("worktree-add", "Make a worktree for a branch and open it in Orvane", r.gitWorktreeAdd);
    // The branch is the only required part. Whether it is new or already exists is not decided
    // here, so --from is accepted in both cases.
    add->add_option("branch", r.gitWorktreeAdd.branch, "The branch")->required();
    add->add_option("--from", r.gitWorktreeAdd.from, "The branch a new one starts from");
    // The accepted words appear both here and in the footer, and neither list is enforced by the
    // parser; keep the two in step with what worktreeAdd() handles.
    add->add_option("--open", r.gitWorktreeAdd.open, "terminal, mulvoCore, tmux, mulvo or none");
    add->add_option("--path", r.gitWorktreeAdd.path, "A folder of the repository on this computer");
    add->footer("\nA new branch from --from (the current one when left out), or the existing branch checked out. "
                "It goes in Orvane's worktrees folder for the repository and opens beside the active tab: --open "
                "terminal, mulvoCore, tmux or mulvo (the active tab's kind when left out), or none.\n");
    leaf(add, [&r] { return r.gitWorktreeAdd.worktreeAdd(); });
}

// Four commands over EditorCommand records. Opening and mode switching both take a mode, but
// through different fields, openMode and mode.
void addEditorCommands(CLI::App* editor, const GlobalsAdder& globals, const LeafAdder& leaf) {
    auto& r = records();
    auto command = [&](const char* name, const char* abstract, EditorCommand& record) {
        auto* c = editor->add_subcommand(name, abstract);
        globals(c, record.globals);
        return c;
    };
    auto* open = command("open", "Open a file in the editor", r.editorOpen);
    open->add_option("path", r.editorOpen.path, "File path (relative to project root)")->required();
    // Offers preview or edit only, while `editor mode` also lists diff. Optional here, required
    // there.
    open->add_option("--mode", r.editorOpen.openMode, "Mode to open in: preview or edit");
    leaf(open, [&r] { return r.editorOpen.open(); });
    leaf(command("status", "Show editor status (current file, dirty state)", r.editorStatus),
         [&r] { return r.editorStatus.status(); });
    auto* mode = command("mode", "Switch inspector mode (preview, edit, diff)", r.editorMode);
    mode->add_option("mode", r.editorMode.mode, "Mode: preview, edit, or diff")->required();
    leaf(mode, [&r] { return r.editorMode.setMode(); });
    leaf(command("save", "Save the current file", r.editorSave), [&r] { return r.editorSave.save(); });
}

// The footer set first belongs to the group itself, so it shows in the help of `mulvo` and not in
// that of the subcommands, which set their own where needed.
void addMulvoCommands(CLI::App* mulvo, const GlobalsAdder& globals, const LeafAdder& leaf) {
    auto& r = records();
    mulvo->footer("\nNothing here starts, stops or creates a mulvo session, and nothing opens an SSH connection. "
                  "For splits, renames, worktrees and agents use mulvo's own CLI.\n");
    auto command = [&](const char* name, const char* abstract, MulvoCommand& record) {
        auto* c = mulvo->add_subcommand(name, abstract);
        globals(c, record.globals);
        return c;
    };
    auto* sessions = command("sessions", "List the mulvo sessions of this computer or of an SSH host", r.mulvoSessions);
    sessions->add_option("--host", r.mulvoSessions.host,
                         "An SSH host a Orvane tab is connected to (bookmark name, user@host or host). Read over "
                         "that connection only.");
    leaf(sessions, [&r] { return r.mulvoSessions.sessions(); });
    auto* open = command("open", "Open a running mulvo session of this computer in Orvane, as the Sessions panel does",
                         r.mulvoOpen);
    // Shown to the user as session but stored in name. The panes command has a separate session
    // field for its --session filter.
    open->add_option("session", r.mulvoOpen.name, "The mulvo session's name.")->required();
    // --pane, --workspace and --space ask for different scopes but are not declared as exclusive,
    // so open() may see several of them at once.
    open->add_option("--pane", r.mulvoOpen.pane, "One pane: mulvo pane id (w1:p2) or terminal id.");
    open->add_option("--workspace", r.mulvoOpen.workspace, "One workspace (w1) and its linked worktrees, as a sidebar group.");
    open->add_flag("--space", r.mulvoOpen.space, "The whole session as a space.");
    // Registered although the help calls it unsupported: the parser then accepts the option and
    // open() receives the value, where an unregistered one would end as an unknown argument.
    open->add_option("--host", r.mulvoOpen.host, "Not supported: SSH hosts open from the Sessions panel.");
    open->footer("\nWith no option the session opens in a tab, in mulvo's own interface. --pane opens one pane on its "
                 "own (by mulvo pane id, like w1:p2, or terminal id), --workspace a workspace with its linked "
                 "worktrees as a sidebar group, --space the whole session as a space. A pane already open is shown "
                 "instead. A session that is not running is never started.\n");
    leaf(open, [&r] { return r.mulvoOpen.open(); });
    auto* panes = command("panes", "List the Orvane panes showing mulvo or mulvo-core, with their agent and its state",
                          r.mulvoPanes);
    // Both filters are optional and independent, so they can be given together.
    panes->add_option("--session", r.mulvoPanes.session, "Only the panes of this mulvo session.");
    panes->add_option("--provider", r.mulvoPanes.provider, "Only mulvo or mulvo-core panes.");
    leaf(panes, [&r] { return r.mulvoPanes.panes(); });
    auto* hooks = command("claude-hooks", "Orvane's hooks in Claude Code's settings, for mulvo servers started outside Orvane",
                          r.mulvoHooks);
    // Not required, so a bare `mulvo claude-hooks` parses; the footer names status as the default,
    // but that value is not set here.
    hooks->add_option("action", r.mulvoHooks.action, "status, add or remove.");
    hooks->add_flag("--yes", r.mulvoHooks.yes, "Do not ask before changing Claude Code's settings.");
    hooks->footer("\nstatus (the default) says whether they are there; add puts them in ~/.claude/settings.json "
                  "(keeping a backup), remove takes only them out. They act only inside mulvo panes, where Orvane's "
                  "own terminals do not already report. Claude reads hooks when it starts.\n");
    leaf(hooks, [&r] { return r.mulvoHooks.claudeHooks(); });
}


} // namespace orvane
