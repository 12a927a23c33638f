/*
 * Defines the shell's commands in one table, arranges them into menus by action name, and carries
 * out a chosen one. Each command either names a service, a callback found by name when it runs, or
 * a notification posted to the shared centre. Services must be registered through registerService
 * before a command that names them can have an effect. keyCaps turns the table's accelerator
 * strings into labels for display.
 */
#include "shell/ShellCommands.h"

#include "platform/OrvaneNotificationCenter.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace orvane {
namespace {

// Builds a command that run will post as a notification. The service stays empty, which is what
// sends run down that path. object tells apart commands sharing one notification, such as "rename"
// and "pin" under orvane.tabCommand, and info becomes the user info.
ShellCommand post(std::string action, std::string title, std::string symbol, std::string accel,
                  std::string notification, std::string object = {}, JSONValue info = JSONValue::object()) {
    // The values are matched to ShellCommand's fields by position, here and in call, so a field
    // added or moved in the struct needs both helpers changed.
    return ShellCommand{std::move(action),
                        std::move(title),
                        std::move(symbol),
                        std::move(accel),
                        std::move(notification),
                        std::move(object),
                        std::move(info),
                        {},
                        std::nullopt};
}

// Builds a command that run hands to a registered callback. The notification and object stay
// empty, and the last argument is the service's name, which need not equal the action:
// "install-cli" calls "installCLI".
ShellCommand call(std::string action, std::string title, std::string symbol, std::string accel,
                  std::string service) {
    return ShellCommand{std::move(action),   std::move(title),   std::move(symbol), std::move(accel), {}, {},
                        JSONValue::object(), std::move(service), std::nullopt};
}

// An action must be unique, because find returns the first match and menuLayout refers to commands
// by it. An empty symbol or accelerator means the command has none.
std::vector<ShellCommand> makeTable() {
    return {
        // Application menu
        call("about", "About Orvane", "", "", "about"),
        post("settings", "Settings…", "gearshape", "<Ctrl><Shift>comma", "orvane.openPreferencesPane"),
        call("install-cli", "Install CLI…", "terminal", "", "installCLI"),
        post("ssh-connect", "SSH Connect…", "network", "<Ctrl><Shift>s", "orvane.openSSHConnect"),
        post("tmux-sessions", "tmux Sessions…", "rectangle.connected.to.line.below", "<Ctrl><Shift>e",
             "orvane.tmuxCommand", "_builtin.tmux.attach"),
        call("check-updates", "Check for Updates…", "", "", "checkForUpdates"),
        call("quit", "Quit Orvane", "", "<Ctrl><Shift>q", "quit"),
        // File menu: the space commands
        post("new-space", "New Space", "square.stack.3d.up", "<Ctrl><Shift>n", "orvane.newSpace"),
        post("previous-space", "Previous Space", "chevron.left", "<Ctrl><Shift>Page_Up", "orvane.cycleSpace"),
        post("next-space", "Next Space", "chevron.right", "<Ctrl><Shift>Page_Down", "orvane.cycleSpace"),
        // File menu: projects and tasks
        post("new-project", "New Project…", "folder.badge.plus", "", "orvane.projectCommand", "new-project"),
        post("new-task", "New Task…", "plus.rectangle.on.folder", "<Ctrl><Shift><Alt>n", "orvane.projectCommand",
             "new-task"),
        post("project-dashboard", "Project Dashboard", "square.grid.2x2", "<Ctrl><Shift><Alt>h",
             "orvane.projectCommand", "dashboard"),
        post("project-settings", "Project Settings…", "slider.horizontal.3", "", "orvane.projectCommand", "settings"),
        post("remove-project", "Remove Project…", "trash", "", "orvane.projectCommand", "remove-project"),
        // Window menu
        call("main-window", "Orvane Window", "macwindow", "", "mainWindow"),
        // Terminal menu
        post("new-tab", "New Tab", "plus.square", "<Ctrl><Shift>t", "orvane.newTab"),
        post("new-terminal", "New Terminal", "terminal", "<Ctrl><Shift><Alt>t", "orvane.newFreeTerminal"),
        post("worktrees", "Worktrees…", "arrow.triangle.branch", "<Ctrl><Shift>b", "orvane.openWorktrees"),
        post("new-web-tab", "New Web Tab", "globe", "<Ctrl><Shift>y", "orvane.newWebTab"),
        post("new-private-tab", "New Private Tab", "eyeglasses", "", "orvane.newWebTab", {},
             JSONValue{{"private", true}}),
        call("new-canvas-file", "New Canvas File…", "doc.badge.plus", "<Ctrl><Shift><Alt>k", "newCanvasFile"),
        post("open-canvas-file", "Open Canvas File…", "folder", "<Ctrl><Shift>k", "orvane.newCanvasTab"),
        call("close-tab", "Close Tab", "xmark.square", "<Ctrl><Shift>w", "closeTab"),
        post("rename-tab", "Rename Tab…", "pencil", "", "orvane.tabCommand", "rename"),
        post("pin-tab", "Pin or Unpin Tab", "pin", "", "orvane.tabCommand", "pin"),
        post("freeze-tab", "Freeze Tab", "snowflake", "", "orvane.tabCommand", "freeze"),
        post("wake-tab", "Wake Tab", "sun.max", "", "orvane.tabCommand", "wake"),
        post("pause-tab", "Pause Tab", "pause.circle", "", "orvane.tabCommand", "pause"),
        post("resume-tab", "Resume Tab", "play.circle", "", "orvane.tabCommand", "resume"),
        post("next-tab", "Next Tab", "chevron.right", "<Ctrl>Page_Down", "orvane.tabCommand", "next"),
        post("previous-tab", "Previous Tab", "chevron.left", "<Ctrl>Page_Up", "orvane.tabCommand", "previous"),
        post("split-vertical", "Split Vertically", "rectangle.righthalf.inset.filled", "<Ctrl><Shift>d",
             "orvane.toggleSplitVertical"),
        post("split-horizontal", "Split Horizontally", "rectangle.bottomhalf.inset.filled",
             "<Ctrl><Shift><Alt>d", "orvane.toggleSplitHorizontal"),
        post("mulvo-split-right", "Split in mulvo Right", "rectangle.righthalf.inset.filled", "",
             "orvane.paneCommand", "_builtin.pane.mulvo_split_h"),
        post("mulvo-split-below", "Split in mulvo Below", "rectangle.bottomhalf.inset.filled", "",
             "orvane.paneCommand", "_builtin.pane.mulvo_split_v"),
        post("web-split-right", "Split with Browser Pane Right", "globe", "", "orvane.paneCommand",
             "_builtin.pane.web_split_h"),
        post("web-split-below", "Split with Browser Pane Below", "globe", "", "orvane.paneCommand",
             "_builtin.pane.web_split_v"),
        post("next-pane", "Next Pane", "arrow.right.square", "<Ctrl><Shift><Alt>Right", "orvane.switchPane"),
        post("previous-pane", "Previous Pane", "arrow.left.square", "<Ctrl><Shift><Alt>Left",
             "orvane.switchPanePrevious"),
        post("join-pane", "Join Pane From...", "rectangle.split.2x1", "<Alt>j", "orvane.joinPanePicker"),
        post("focus-finder", "Focus Finder", "sidebar.right", "<Ctrl><Shift><Alt>f", "orvane.focusFinder"),
        // View menu
        call("full-screen", "Enter Full Screen", "arrow.up.left.and.arrow.down.right", "F11", "fullScreen"),
        call("plugin-console", "Plugin Console", "ladybug", "<Ctrl><Shift><Alt>c", "pluginConsole"),
        post("command-palette", "Command Palette…", "magnifyingglass", "<Ctrl><Shift>p",
             "orvane.commandPalette"),
        // Help menu
        call("welcome", "Welcome to Orvane", "sparkles", "", "onboarding"),
        call("help", "Orvane Help", "questionmark.circle", "F1", "help"),
        call("report-issue", "Report Issue or Feature Request", "ladybug", "", "reportIssue"),
    };
}

} // namespace

const std::vector<ShellCommand>& ShellCommands::all() {
    // Built once, on the first call, and constant from then on, so references and pointers into it
    // stay valid until the program ends.
    static const std::vector<ShellCommand> table = [] {
        auto t = makeTable();
        // The space commands carry their offset as the notification's integer object.
        for (auto& c : t) {
            // Both space commands post orvane.cycleSpace, so this offset is all that tells them
            // apart. It is matched by action name: renaming either action in the table alone would
            // lose its offset.
            if (c.action == "previous-space") c.integerObject = -1;
            if (c.action == "next-space") c.integerObject = 1;
        }
        return t;
    }();
    return table;
}

// Returns a pointer into the shared table, which the caller must not delete, or null for an
// unknown action. The search is linear, and case matters.
const ShellCommand* ShellCommands::find(const std::string& action) {
    for (const auto& c : all())
        if (c.action == action) return &c;
    return nullptr;
}

std::vector<ShellCommands::Menu> ShellCommands::menuLayout(bool mulvoInstalled) {
    (void)mulvoInstalled; // the tmux item's title is chosen where the menu is built
    // Each menu has a title and a list of sections, and each section lists action names from the
    // table. The names are plain strings that nothing checks here, so an action renamed in
    // makeTable has to be renamed here as well. Edit has no sections because no command in the
    // table belongs to it.
    return {
        {"Orvane",
         {{"about"},
          {"settings", "install-cli"},
          {"ssh-connect", "tmux-sessions"},
          {"check-updates"},
          {"quit"}}},
        {"File",
         {{"new-space", "previous-space", "next-space"},
          {"new-project", "new-task", "project-dashboard", "project-settings", "remove-project"}}},
        {"Edit", {}},
        {"Terminal",
         {{"new-tab", "new-terminal", "worktrees", "new-web-tab", "new-private-tab", "new-canvas-file",
           "open-canvas-file", "close-tab"},
          {"rename-tab", "pin-tab", "freeze-tab", "wake-tab", "pause-tab", "resume-tab", "next-tab", "previous-tab"},
          {"split-vertical", "split-horizontal", "mulvo-split-right", "mulvo-split-below", "web-split-right",
           "web-split-below", "next-pane", "previous-pane", "join-pane"},
          {"focus-finder"}}},
        {"View", {{"full-screen"}, {"command-palette"}, {"plugin-console"}}},
        {"Window", {{"main-window"}}},
        {"Help", {{"welcome"}, {"help", "report-issue"}}},
    };
}

// Splits an accelerator into one label per key, modifiers first and in the order written.
// "<Ctrl><Shift>Page_Up" gives Ctrl, Shift, PgUp; "F11" gives just F11; an empty string gives an
// empty list.
std::vector<std::string> ShellCommands::keyCaps(const std::string& accelerator) {
    std::vector<std::string> caps;
    std::size_t i = 0;
    while (i < accelerator.size() && accelerator[i] == '<') {
        auto close = accelerator.find('>', i);
        // Without a closing bracket i stays where it is, so the rest, bracket included, is treated
        // as the key: "<Ctrl" gives the single label "<Ctrl".
        if (close == std::string::npos) break;
        // Takes the text between the brackets. For "<Ctrl>t", i is 0 and close is 5, so four
        // characters from position 1 give "Ctrl", and i moves on to 6.
        caps.push_back(accelerator.substr(i + 1, close - i - 1));
        i = close + 1;
    }
    // i is at most the string's length, where substr returns an empty string and does not throw.
    std::string key = accelerator.substr(i);
    // Key names that are too long or unclear for a label are replaced. A single letter is put in
    // upper case, so "t" shows as T, and other names such as F1 pass through unchanged.
    if (key == "comma")
        key = ",";
    else if (key == "Page_Up")
        key = "PgUp";
    else if (key == "Page_Down")
        key = "PgDn";
    else if (key == "Right")
        key = "→";
    else if (key == "Left")
        key = "←";
    else if (key.size() == 1)
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    // An accelerator made only of modifiers leaves no key, and an empty label would otherwise be
    // added.
    if (!key.empty()) caps.push_back(key);
    return caps;
}

namespace {
// Created on first use, so a service can be registered even while other files' static objects are
// being set up. The map has no lock, so registering and running must not overlap across threads.
std::map<std::string, std::function<void()>>& services() {
    static std::map<std::string, std::function<void()>> table;
    return table;
}
} // namespace

// Registering a name again replaces the earlier callback. Whatever fn captures must live as long
// as the entry, since there is no call to remove one.
void ShellCommands::registerService(const std::string& name, std::function<void()> fn) {
    services()[name] = std::move(fn);
}

void ShellCommands::run(const ShellCommand& command) {
    // A service takes precedence over a notification. If its name is not registered, or its
    // callback is empty, the command does nothing, and it does not fall through to posting.
    if (!command.service.empty()) {
        auto it = services().find(command.service);
        if (it != services().end() && it->second) it->second();
        return;
    }
    // A command with neither a service nor a notification is ignored.
    if (command.notification.empty()) return;
    std::any object;
    // The integer wins over the text when both are set. next-space posts 1, rename-tab posts
    // "rename", and new-tab, which has neither, posts an empty std::any. A receiver has to cast to
    // the exact type stored, so changing a field's type here affects the observers too.
    if (command.integerObject)
        object = *command.integerObject;
    else if (!command.object.empty())
        object = command.object;
    OrvaneNotificationCenter::shared().post(command.notification, object, command.userInfo);
}

std::string ShellCommands::docsURL() {
    return "https://orvane.dev/docs/getting-started";
}
std::string ShellCommands::issuesURL() {
    return "https://github.com/orvane/orvane/issues";
}

} // namespace orvane
