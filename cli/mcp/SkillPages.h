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

#include "JSONValue.h"

#include <optional>

namespace orvane {

class IPCClient;

struct SkillMatch {
    const SkillPage* page;
    double score;
    std::optional<std::string> excerpt;
};

// Search and lookup over a page set, shared by the skills command and the MCP tool.
namespace SkillLibrary {
std::vector<std::string> terms(const std::string& text);
std::optional<std::size_t> firstMention(const std::string& term, const std::string& text);
std::vector<SkillMatch> search(const std::string& query, const std::vector<SkillPage>& pages, std::size_t limit);
std::optional<std::string> excerpt(const std::vector<std::string>& terms, const std::string& body, std::size_t width);
const SkillPage* page(const std::string& id, const std::vector<SkillPage>& pages);
std::size_t editDistance(const std::u32string& a, const std::u32string& b);
std::vector<std::string> nearestIDs(const std::string& id, const std::vector<SkillPage>& pages, std::size_t limit);
// " Did you mean: a, b?" or nothing.
std::string suggestion(const std::string& id, const std::vector<SkillPage>& pages);
JSONValue pageJSON(const SkillPage& page, bool includeBody);
JSONValue matchJSON(const SkillMatch& match);
// The skills tool's answer; throws MCPToolError.
JSONValue answer(const JSONValue& arguments, const std::vector<SkillPage>& pages);
// Pages the running plug-ins offer ("plugin.skills"); none on any failure.
std::vector<SkillPage> pluginPages(IPCClient& client);
} // namespace SkillLibrary

} // namespace orvane
