/*
 * A request carries whichever clues it has as optional fields, resolve turns them into one
 * outcome, and kind tells the caller which fields of that outcome to read. An ambiguous outcome
 * supplies the step and count that the error builder reports back.
 */
#pragma once

// Finds the terminal pane that a request from outside names, by id, project, SSH workspace or folder.
#include "OrvaneUUID.h"
#include "JSONValue.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ProjectTab;
class GhosttySession;

struct SSHPaneResolutionInput {
    std::optional<UUID> paneID, projectID;
    std::optional<std::string> workspaceID, workspacePath, connectionKey, projectPath;
};

struct SSHResolvedPane {
    std::shared_ptr<ProjectTab> tab;
    std::shared_ptr<GhosttySession> session;
};

struct SSHResolution {
    enum class Kind { unique, ambiguous, none } kind = Kind::none;
    // Names the clue that decided, such as "pane_id"; empty when kind is none.
    std::string step;
    std::optional<SSHResolvedPane> pane;    // unique
    std::vector<SSHResolvedPane> candidates; // ambiguous
    // Set only for an ambiguous result; can exceed candidates.size(), because tabs without a
    // terminal count too.
    std::size_t candidateCount = 0;
};

namespace SSHPaneResolver {
SSHResolution resolve(const std::vector<std::shared_ptr<ProjectTab>>& tabs, const SSHPaneResolutionInput& input);
std::string normalisedWorkspacePath(const std::string& path);
} // namespace SSHPaneResolver

namespace SSHResolutionErrorBuilder {
struct Error {
    std::string message;
    JSONValue data;
};
Error ambiguousTarget(const std::string& domain, const std::string& step, std::size_t candidateCount,
                      const std::optional<std::string>& connectionKey, const std::optional<std::string>& workspaceID,
                      const std::optional<std::string>& workspacePath);
} // namespace SSHResolutionErrorBuilder

} // namespace orvane
