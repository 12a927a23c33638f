#pragma once

// The one fixed table of the coding agents Orvane knows, and the pure operations on it: which can
// be started in a pane, the command lines that start, resume or continue a conversation, and how
// a running agent is recognised.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct AgentResumeStyle {
    enum class Kind { flag, subcommand, flagEquals, unsupported } kind = Kind::unsupported;
    std::string text;
    bool operator==(const AgentResumeStyle&) const = default;
};

struct AgentSessionIDStyle {
    std::optional<std::string> flag; // none: unsupported
    bool operator==(const AgentSessionIDStyle&) const = default;
};

struct AgentDescriptor {
    std::string id;
    std::string displayName;
    std::string launchCommand;
    std::vector<std::string> processNames;
    std::vector<std::string> resolveNames;
    std::optional<std::string> iconAsset;
    bool isLaunchable = false;
    bool needsSettingsAugmentation = false;
    AgentResumeStyle resumeStyle;
    AgentSessionIDStyle sessionIDStyle;
    bool operator==(const AgentDescriptor&) const = default;

    std::optional<std::string> newSessionCommand(const std::string& sessionID) const;
    std::optional<std::string> resumeCommand(const std::string& sessionID) const;
};

namespace AgentCatalog {
const std::vector<AgentDescriptor>& all();
const AgentDescriptor& shell();
std::vector<AgentDescriptor> launchable();
std::vector<std::string> launchableIDs();
const std::set<std::string>& allProcessNames();
const std::map<std::string, std::string>& processIcons();

// By executable name (letter case ignored), id, command line or transcript path.
std::optional<AgentDescriptor> agent(std::string_view processName);
std::optional<AgentDescriptor> agentWithID(std::string_view id);
std::optional<AgentDescriptor> agentOfCommand(const std::string& command);
std::optional<AgentDescriptor> agentOfTranscriptPath(const std::optional<std::string>& path);
bool transcriptBelongs(const AgentDescriptor& agent, const std::optional<std::string>& path);

// A session id as one single-quoted POSIX shell word.
std::string quoted(const std::string& sessionID);
std::optional<std::string> startupCommand(const std::optional<std::string>& agentID,
                                          const std::optional<std::string>& sessionID);
std::optional<std::string> continueCommand(const AgentDescriptor& agent, const std::string& sessionID,
                                           std::optional<bool> conversationExists);
std::optional<std::string> resuming(const std::string& command, const std::string& sessionID);
bool carriesResume(const std::string& command, const AgentDescriptor& agent);
bool canResume(const std::string& command);
std::optional<std::filesystem::path> claudeProjectsRoot();
std::optional<bool> claudeTranscriptExists(const std::string& sessionID,
                                           const std::optional<std::filesystem::path>& projectsRoot);
} // namespace AgentCatalog

} // namespace orvane
