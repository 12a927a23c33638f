#pragma once

#include "JSONValue.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// What choosing a command does. Most commands only post an application notification that the
// key main window carries out; the few that call a shared service are named by `service`.
struct ShellCommand {
    std::string action;       // action name without the "app." prefix
    std::string title;        // menu title ("…" when it opens a dialog)
    std::string symbol;       // symbol name, mapped to an icon by OrvaneIcons
    std::string accelerator;  // GTK accelerator; empty for none
    std::string notification; // "orvane.<name>" to post, or empty
    std::string object;       // command id carried as the notification's object, or empty
    JSONValue userInfo = JSONValue::object();
    std::string service;              // a service call instead of a notification ("about", "installCLI", ...)
    std::optional<int> integerObject; // the space commands' offset
};

// The one table of commands: the main menu, the key shortcuts and the command palette use it,
// so each command and its shortcut exists once. Linux habits: where the Command key would meet
// a terminal's Ctrl keys, the shortcut carries Ctrl+Shift.
class ShellCommands {
public:
    static const std::vector<ShellCommand>& all();
    static const ShellCommand* find(const std::string& action);

    // Menus in their order; each is a list of sections, each section a list of action names.
    struct Menu {
        std::string title;
        std::vector<std::vector<std::string>> sections;
    };
    static std::vector<Menu> menuLayout(bool mulvoInstalled);

    // The key caps shown for an accelerator ("<Ctrl><Shift>t" gives "Ctrl", "Shift", "T").
    static std::vector<std::string> keyCaps(const std::string& accelerator);

    // Runs a command: posts its notification, or calls the service registered under its name.
    static void run(const ShellCommand& command);
    static void registerService(const std::string& name, std::function<void()> fn);

    static std::string docsURL();
    static std::string issuesURL();
};

} // namespace orvane
