#pragma once

#include "CommandOutcome.h"

#include <optional>
#include <string>

namespace orvane {

// The editor commands: one "editor.*" request each, to the project tab's built-in editor.
struct EditorCommand {
    GlobalOptions globals;
    std::string path, mode;
    std::optional<std::string> openMode;
    static std::string statusLines(const JSONValue& result);
    CommandResult open() const;
    CommandResult status() const;
    CommandResult setMode() const;
    CommandResult save() const;
};

// The multiplexer commands: sessions, open, panes and claude-hooks of the "mulvo.*" methods.
struct MulvoCommand {
    GlobalOptions globals;
    std::optional<std::string> host, pane, workspace, session, provider;
    std::string name, action = "status";
    bool space = false, yes = false;
    static std::string sessionLines(const JSONValue& result);
    static std::string paneLines(const JSONValue& result);
    CommandResult sessions() const;
    CommandResult open() const;
    CommandResult panes() const;
    CommandResult claudeHooks() const;
};

} // namespace orvane
