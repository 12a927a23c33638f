#include "ssh/SSHBookmarkMatcher.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

SSHBookmark mark(const std::string& name, const std::string& host, std::optional<std::string> user = std::nullopt,
                 std::optional<std::int64_t> port = std::nullopt) {
    SSHBookmark b;
    b.name = name;
    b.host = host;
    b.user = std::move(user);
    b.port = port;
    return b;
}

TEST(SSHBookmarkMatcher, FindsTheOneBookmarkATargetMeans) {
    std::vector<SSHBookmark> saved = {mark("dev", "build", "dev", 22), mark("ops", "build", "ops"),
                                      mark("box", "Box"), mark("twin1", "twin", "t", 2222),
                                      mark("twin2", "twin", "t", 2222)};
    using R = SSHBookmarkMatch::Resolution;
    struct Case {
        std::optional<UUID> id;
        std::string host;
        std::optional<std::string> user;
        std::optional<int> port;
        std::optional<std::string> resolved, restored; // bookmark names
        std::optional<R> how;
    };
    std::vector<Case> cases = {
        {saved[2].id, "elsewhere", std::nullopt, std::nullopt, "box", "box", R::byID},
        // A bookmark that is gone falls through to the key.
        {UUID::random(), "build", "ops", std::nullopt, "ops", "ops", R::byConnectionKey},
        // No port and port 22 are one key, both ways.
        {std::nullopt, "build", "dev", std::nullopt, "dev", "dev", R::byConnectionKey},
        {std::nullopt, "Box", std::nullopt, 22, "box", "box", R::byConnectionKey},
        // Keys are case-sensitive; the host step is not, and restoring never takes it.
        {std::nullopt, "box", std::nullopt, std::nullopt, "box", std::nullopt, R::byHostUnique},
        // Two users of one host: the host alone is ambiguous, user@host is not.
        {std::nullopt, "build", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "OPS@build", "root", std::nullopt, "ops", std::nullopt, R::byHostUnique},
        // Two bookmarks with one key, and one host: nothing.
        {std::nullopt, "twin", "t", 2222, std::nullopt, std::nullopt, std::nullopt},
    };
    for (auto& c : cases) {
        auto r = SSHBookmarkMatcher::resolve(saved, c.id, c.host, c.user, c.port);
        auto s = SSHBookmarkMatcher::resolveForRestore(saved, c.id, c.host, c.user, c.port);
        EXPECT_EQ(r ? std::optional(r->bookmark.name) : std::nullopt, c.resolved) << c.host;
        EXPECT_EQ(s ? std::optional(s->bookmark.name) : std::nullopt, c.restored) << c.host;
        EXPECT_EQ(r ? std::optional(r->resolution) : std::nullopt, c.how) << c.host;
    }
    EXPECT_EQ(SSHBookmarkMatch::fromRaw("byHostUnique"), R::byHostUnique);
    EXPECT_EQ(SSHBookmarkMatch::fromRaw("byhostunique"), std::nullopt);
}

} // namespace
