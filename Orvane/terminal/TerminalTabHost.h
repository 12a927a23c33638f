#pragma once

#include "OrvaneUUID.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class GhosttySession;

// An SSH tab's attachment manager as a terminal uses it: files dropped on the terminal are
// uploaded to the host and their remote paths pasted.
class RemoteAttachmentUploader {
public:
    struct AddReport {
        std::vector<std::string> added;
        std::vector<std::string> files;                           // attached files, local paths
        std::vector<std::pair<std::string, std::string>> skipped; // path, reason
    };
    virtual ~RemoteAttachmentUploader() = default;
    // False when the manager copies files locally instead of uploading to a host.
    virtual bool uploadsToHost() const = 0;
    virtual std::optional<std::string> remotePath(const std::string& attachedFile) const = 0;
    // Completes on the main thread.
    virtual void addFiles(const std::vector<std::string>& paths,
                          std::function<void(const AddReport&)> completion) = 0;
};

// What a terminal pane needs of the tab that holds it. The tab model implements it.
class TerminalTabHost {
public:
    virtual ~TerminalTabHost() = default;
    virtual UUID tabID() const = 0;
    virtual std::string tabName() const = 0;
    // Runs the tab's renaming reaction.
    virtual void setTabName(const std::string& name) = 0;
    virtual void setHasCustomName(bool custom) = 0;
    // Typed input is mirrored into the tab's other panes.
    virtual bool syncsInput() const = 0;
    // The terminal sessions of the tab's split tree, in leaf order.
    virtual std::vector<std::shared_ptr<GhosttySession>> allSessions() const = 0;
    // The tab's change signal: its views refresh.
    virtual void announceChange() = 0;
    virtual void handleSSHChildExited() = 0;
    virtual bool hasSSHConnection() const = 0;
    // Project and workspace variables for the shell's environment.
    virtual std::vector<std::pair<std::string, std::string>> environmentVariables() const { return {}; }
    virtual void adoptMulvoCoreFolder(const std::optional<std::string>&) {}
    virtual void ensureMulvoCoreChannel() {}
    virtual void requestMulvoCoreLabels() {}
    virtual std::shared_ptr<RemoteAttachmentUploader> remoteAttachments() const { return nullptr; }
};

} // namespace orvane
