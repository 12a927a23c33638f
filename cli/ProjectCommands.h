#pragma once

#include "CommandOutcome.h"
#include "GlobalOptions.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// How a project is named on the command line; the application looks it up.
struct ProjectTarget {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::expected<JSONValue, CommandFailure> params() const;
};

struct ProjectList {
    GlobalOptions globals;
    CommandResult run();
};
struct ProjectNew {
    GlobalOptions globals;
    std::string path;
    std::optional<std::string> ssh;
    std::optional<std::string> name;
    bool open = true;
    CommandResult run();
};
// open, rm, path-add and path-remove: a target and at most a folder.
struct ProjectTargeted {
    GlobalOptions globals;
    ProjectTarget target;
    std::string path;
    CommandResult run(const char* method);
};
struct ProjectEdit {
    GlobalOptions globals;
    ProjectTarget target;
    std::optional<std::string> rename;
    std::optional<std::string> color;
    std::optional<std::string> worktreeRoot;
    std::optional<std::string> branchPrefix;
    std::optional<std::int64_t> archiveAfterDays;
    std::optional<std::string> setupCommand;
    CommandResult run();
};

struct TaskTarget {
    std::optional<std::string> id;
    std::optional<std::string> title;
    std::optional<std::string> project;
    std::expected<JSONValue, CommandFailure> params() const;
};
struct TaskList {
    GlobalOptions globals;
    std::optional<std::string> project;
    bool all = false;
    CommandResult run();
};
struct TaskNew {
    GlobalOptions globals;
    std::string title;
    std::string project;
    std::string kind = "terminal";
    std::string agent = "shell";
    std::optional<std::string> branch;
    std::optional<std::string> base;
    std::optional<std::string> worktree;
    CommandResult run();
};
// open, close, rename and rm.
struct TaskTargeted {
    GlobalOptions globals;
    TaskTarget target;
    std::string to;
    CommandResult run(const char* method);
};

struct NotesList {
    GlobalOptions globals;
    std::optional<std::string> tag;
    std::optional<std::string> query; // set by notes search
    CommandResult run();
};
struct NotesAdd {
    GlobalOptions globals;
    std::string text;
    std::optional<std::string> tags;
    CommandResult run();
};
struct NotesDelete {
    GlobalOptions globals;
    std::string id;
    CommandResult run();
};
struct NotesClear {
    GlobalOptions globals;
    CommandResult run();
};

struct AwakeCommand {
    GlobalOptions globals;
    std::optional<std::string> duration;
    CommandResult status();
    CommandResult on();
    CommandResult off();
    // Seconds, only when positive: a hold of no time or less is no hold.
    static std::optional<std::int64_t> parseDuration(const std::string& text);
};

// "~" and "~/…" become the caller's home; relative folders are made absolute against the
// caller's working directory, which the application does not share.
std::string callerPath(const std::string& path);

} // namespace orvane

namespace orvane {

struct PluginCommand {
    GlobalOptions globals;
    std::string id;
    std::string command;
    std::optional<std::string> args;
    CommandResult list();
    CommandResult toggle(const char* method, const char* said);
    CommandResult exec();
    CommandResult commands();
    // The "--args" object as sent; a validation failure when it is not a JSON object.
    std::expected<JSONValue, CommandFailure> execArgs() const;
};

} // namespace orvane

namespace orvane {

struct DeviceCommand {
    GlobalOptions globals;
    std::string device;
    CommandResult list();
    CommandResult remove();
    CommandResult disconnect();
};

} // namespace orvane

namespace orvane {

struct ThemeApply {
    GlobalOptions globals;
    std::string mode;
    std::optional<std::string> terminal;
    std::optional<std::string> preview;
    CommandResult run();
};

struct IconPackCommand {
    GlobalOptions globals;
    std::string id;
    CommandResult list();
    CommandResult active();
    CommandResult activate();
    CommandResult deactivate();
};

} // namespace orvane
