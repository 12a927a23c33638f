#pragma once

#include <string>
#include <vector>

namespace orvane {

// A guidance page for agents, served by the skills command and the MCP server.
struct SkillPage {
    std::string id;
    std::string title;
    std::string summary;
    std::vector<std::string> keywords;
    std::string body;
    std::string source;
};

namespace SkillPages {
// The built-in pages, in their fixed order.
const std::vector<SkillPage>& all();
} // namespace SkillPages

} // namespace orvane
