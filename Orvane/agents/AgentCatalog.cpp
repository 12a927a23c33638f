#include "agents/AgentCatalog.h"

#include <algorithm>
#include <cctype>

namespace orvane {

const std::vector<AgentDescriptor>& AgentCatalog::all() {
    static const std::vector<AgentDescriptor> agents = {
        {"claude", {"claude"}},   {"codex", {"codex"}},
        {"gemini", {"gemini"}},   {"antigravity", {"antigravity"}},
        {"copilot", {"copilot"}}, {"opencode", {"opencode"}},
        {"aider", {"aider"}},
    };
    return agents;
}

std::optional<AgentDescriptor> AgentCatalog::agent(std::string_view processName) {
    std::string name(processName);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& a : all())
        if (std::find(a.processNames.begin(), a.processNames.end(), name) != a.processNames.end()) return a;
    return std::nullopt;
}

const std::set<std::string>& AgentCatalog::allProcessNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> s;
        for (const auto& a : all())
            s.insert(a.processNames.begin(), a.processNames.end());
        return s;
    }();
    return names;
}

} // namespace orvane
