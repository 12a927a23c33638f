#pragma once

// What the user lets AI agents do through Orvane: whether its MCP server is registered with the
// agents, and four permissions that stay off until the user turns them on. Each is backed by one
// key of the configuration file. Main thread; views follow changes through addObserver.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class OrvaneConfigFile;

class AgentToolsSettings {
public:
    static AgentToolsSettings& shared();
    // Reads the stored values of this file; writes nothing.
    explicit AgentToolsSettings(OrvaneConfigFile& config);

    static constexpr const char* mcpEnabledDidChange = "orvane.agentTools.mcpEnabledDidChange";

    bool mcpEnabled() const { return values_.at(keys()[0]); }
    bool allowBrowserEval() const { return values_.at(keys()[1]); }
    bool allowBrowserHistory() const { return values_.at(keys()[2]); }
    bool allowPaneSend() const { return values_.at(keys()[3]); }
    bool allowAgentSpawn() const { return values_.at(keys()[4]); }
    void setMcpEnabled(bool v) { set(keys()[0], v); }
    void setAllowBrowserEval(bool v) { set(keys()[1], v); }
    void setAllowBrowserHistory(bool v) { set(keys()[2], v); }
    void setAllowPaneSend(bool v) { set(keys()[3], v); }
    void setAllowAgentSpawn(bool v) { set(keys()[4], v); }

    // Re-reads one of the five keys from the file after it was changed there; false for any other key.
    bool reapply(const std::string& key);
    // The stored MCP switch, true when absent, without making the shared instance. Any thread.
    static bool mcpEnabledOnDisk();
    static const std::vector<std::string>& keys();

    std::uint64_t addObserver(std::function<void(const std::string& key)> fn);
    void removeObserver(std::uint64_t token) { observers_.erase(token); }

private:
    void set(const std::string& key, bool value);
    OrvaneConfigFile& config_;
    std::map<std::string, bool> values_;
    std::map<std::uint64_t, std::function<void(const std::string&)>> observers_;
    std::uint64_t next_ = 1;
};

// Names by which agents address one another's panes, and the answer to a request to start one.
namespace AgentName {
// Trimmed and lower-cased; none unless 1 to 24 of a-z, 0-9, "-" and "_", starting with a letter or digit.
std::optional<std::string> normalise(const std::string& text);
} // namespace AgentName

namespace AgentSpawnPolicy {
enum class Verdict { allowed, disabled, tooDeep, tooMany, noSuchAgent };
inline constexpr int depthLimit = 2;
inline constexpr int countLimit = 4;
std::string message(Verdict verdict, const std::string& requested, const std::vector<std::string>& available);
} // namespace AgentSpawnPolicy

} // namespace orvane
