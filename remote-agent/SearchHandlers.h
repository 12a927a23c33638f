#pragma once

#include "AgentHandler.h"

#include <optional>
#include <string_view>

namespace orvane::agent {

// Text search with rg, or grep where rg is missing. A search runs beside the
// connection's other requests and answers when it ends; one started with a
// "search_id" can be stopped by "cancel_search".
struct SearchHandlers {
    // The early answer when the request is refused; none when the search was started.
    static std::optional<HandlerResult> startSearch(HandlerContext& ctx);
    static HandlerResult cancelSearch(HandlerContext& ctx);

    struct Match {
        std::string path;
        std::int64_t lineNumber = 0;
        std::string lineText;
    };
    static std::optional<Match> parseSearchLine(std::string_view line, std::string_view root);

    static constexpr std::size_t kMaxQueryBytes = 10000;
    static constexpr std::size_t kMaxGlobBytes = 1000;
    static constexpr std::size_t kMaxLineBytes = 256 * 1024;
};

} // namespace orvane::agent
