#pragma once

#include "OrvaneUUID.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// A machine row of the sessions panel: this computer, a bookmark or an ssh configuration alias.
struct HostEntry {
    enum class Section { local, bookmarks, sshConfig };
    std::string id;
    std::string name;
    std::string subtitle;
    std::string icon;
    // "[user@]host" as ssh is given it.
    std::string connectionString;
    // "[user@]host:port"; may be missing.
    std::optional<std::string> connectionKey;
    Section section = Section::local;
};

// Where a new core terminal goes in the core's application document.
struct MulvoAppPlace {
    std::optional<std::string> space;
    std::optional<std::string> tab;
    std::optional<std::string> split;
};

// A core terminal to open in a tab; the core subsystem reads the rest of it.
struct MulvoCoreOpen {
    std::string address;
    std::optional<std::string> machine;
    std::optional<std::string> directory;
};

struct MulvoTaskWorktree {
    std::filesystem::path path;
    std::string branch;
    std::filesystem::path repositoryRoot;
};

// What the sessions panel, the socket and the phone ask a window to open of the multiplexer.
struct MulvoAttachRequest {
    struct Pane {
        std::optional<std::string> terminalID;
    };
    std::string session;
    // None is this computer.
    std::optional<HostEntry> host;
    bool inNewTab = false;
    bool requireRunning = false;
    std::optional<Pane> pane;
    std::optional<std::string> groupName;
    std::vector<MulvoAttachRequest> groupMembers;
    std::optional<std::string> spaceName;
    std::vector<MulvoAttachRequest> spaceGroups;
    std::vector<MulvoAttachRequest> spaceLooseTabs;
    bool narrowsToFirstPane = false;
    std::optional<std::string> startedSpaceName;
    std::optional<MulvoCoreOpen> core;
    std::optional<MulvoTaskWorktree> taskWorktree;
    std::optional<UUID> placeAfterTabID;
};

// Travels in a notification's user information under "request".
struct MulvoOpenRequestBox {
    MulvoAttachRequest request;
};

namespace MulvoCore {

struct Machine {
    std::string name;
    // The ssh destination.
    std::string target;
    std::string host;
    std::string state;
    std::optional<std::string> version;
    std::optional<bool> via;
};

// One tab of the core's application document.
struct AppTab {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> space;
    std::vector<std::string> terminals;
    bool operator==(const AppTab&) const = default;
};
using AppTabs = std::map<std::string, AppTab>;

} // namespace MulvoCore

} // namespace orvane
