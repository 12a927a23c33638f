/*
 * Holds the five agent tool switches in memory and in step with the config file, and supplies the
 * name check and refusal texts for starting agents. The constructor loads the switches; set and
 * reapply change them and tell the listeners.
 */
#include "agents/AgentToolsSettings.h"

#include "foundation/OrvaneConfigFile.h"
#include "platform/OrvaneNotificationCenter.h"

namespace orvane {

// The first position has a meaning: code below uses keys()[0] for the switch that starts on and
// posts its own notification. A new key belongs after it.
const std::vector<std::string>& AgentToolsSettings::keys() {
    static const std::vector<std::string> k = {"orvane.agentTools.mcpEnabled", "orvane.agentTools.allowBrowserEval",
                                               "orvane.agentTools.allowBrowserHistory",
                                               "orvane.agentTools.allowPaneSend", "orvane.agentTools.allowAgentSpawn"};
    return k;
}

AgentToolsSettings& AgentToolsSettings::shared() {
    static AgentToolsSettings instance(OrvaneConfigFile::shared());
    return instance;
}

AgentToolsSettings::AgentToolsSettings(OrvaneConfigFile& config) : config_(config) {
    for (const auto& key : keys()) {
        // Without a config entry the first switch is on and the others are off, so the rest have
        // to be turned on explicitly.
        values_[key] = key == keys()[0];
        if (config_.object(key)) values_[key] = config_.boolValue(key);
    }
}

void AgentToolsSettings::set(const std::string& key, bool value) {
    // Memory and config are both updated before anyone is told, so a listener that reads back
    // finds the new value. Listeners are called even when the value is the same.
    values_[key] = value;
    config_.set(JSONValue(value), key);
    if (key == keys()[0]) OrvaneNotificationCenter::shared().post(mcpEnabledDidChange);
    auto observers = observers_;
    for (auto& [token, fn] : observers)
        fn(key);
}

bool AgentToolsSettings::reapply(const std::string& key) {
    // An unknown key is refused before set could add it to values_.
    if (!values_.count(key)) return false;
    set(key, config_.boolValue(key));
    return true;
}

// Reads the config instead of values_, so it needs no settings instance. A missing entry counts as
// on, matching the constructor's default.
bool AgentToolsSettings::mcpEnabledOnDisk() {
    auto& config = OrvaneConfigFile::shared();
    if (!config.object(keys()[0])) return true;
    return config.boolValue(keys()[0]);
}

std::uint64_t AgentToolsSettings::addObserver(std::function<void(const std::string&)> fn) {
    auto token = next_++;
    observers_[token] = std::move(fn);
    return token;
}

// Trims and lowercases before checking, so " Reviewer_1 " becomes "reviewer_1", while "my agent"
// fails on its inner space.
std::optional<std::string> AgentName::normalise(const std::string& text) {
    auto b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::nullopt;
    std::string s = text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The limit of 24 applies after trimming. The first character must be a letter or digit, so
    // "-x" is refused although hyphens may follow later.
    if (s.size() > 24 || !std::isalnum(static_cast<unsigned char>(s[0]))) return std::nullopt;
    for (unsigned char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return std::nullopt;
    return s;
}

std::string AgentSpawnPolicy::message(Verdict verdict, const std::string& requested,
                                      const std::vector<std::string>& available) {
    switch (verdict) {
    case Verdict::allowed:
        return "";
    case Verdict::disabled:
        // Says where the user changes it, never how an agent could lift its own limit.
        return "Starting another agent is turned off. The user can allow it in Settings > Privacy > Agent tools "
               "(\"Allow agents to start other agents\").";
    case Verdict::tooDeep:
        return "That pane was already started by an agent, " + std::to_string(depthLimit) +
               " deep. Ask the user to start the next one, or do the work here.";
    case Verdict::tooMany:
        return std::to_string(countLimit) + " agent panes started by agents are already open. Close one, or ask the user.";
    // Only this verdict uses the last two arguments: "foo" with a and b available gives "Unknown
    // agent 'foo'. Available: a, b."
    case Verdict::noSuchAgent: {
        std::string text = "Unknown agent '" + requested + "'.";
        if (!available.empty()) {
            text += " Available: ";
            for (std::size_t i = 0; i < available.size(); ++i)
                text += (i ? ", " : "") + available[i];
            text += ".";
        }
        return text;
    }
    }
    return "";
}

} // namespace orvane
