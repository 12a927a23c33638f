#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::SSHHostResolver {

// What ssh itself makes of a target ("ssh -G"): aliases of the user's configuration resolved.
struct Resolved {
    std::string hostname;
    std::optional<std::string> user;
    int port = 22;
    std::optional<std::string> identityFile; // the first one, as ssh prints it
    std::optional<std::string> proxyJump;

    bool operator==(const Resolved&) const = default;
};

// Blocks on a cache miss (ssh runs for at most 10 seconds). The cache empties whenever
// ~/.ssh/config changes. A host or user that begins with "-" gives nothing.
std::optional<Resolved> resolve(const std::string& host, const std::optional<std::string>& user,
                                std::optional<int> port);
// The parsing of ssh's "-G" output.
std::optional<Resolved> parse(std::string_view output, std::optional<int> port);

} // namespace orvane::SSHHostResolver
