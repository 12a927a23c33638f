/*
 * Checks how a snapshot indexes, sorts and filters the entries it is given, and which version
 * numbers may replace which. The helpers build agent-style JSON entries and reduce results to
 * their names for comparison.
 */
#include "ssh/RemoteWorktreeSnapshot.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

JSONValue entry(const std::string& path, const std::string& kind = "file") {
    auto slash = path.rfind('/');
    return {{"path", path}, {"name", slash == std::string::npos ? path : path.substr(slash + 1)}, {"kind", kind}};
}

std::vector<std::string> names(const std::vector<RemoteWorktreeSnapshot::Entry>& entries) {
    std::vector<std::string> out;
    for (auto& e : entries)
        out.push_back(e.name);
    return out;
}

TEST(RemoteWorktreeSnapshot, ChildrenAreSortedAndEveryPathListedOnce) {
    RemoteWorktreeSnapshot s;
    JSONValue sized = entry("src/main.c");
    sized["size"] = 12;
    // A member of the wrong type must fall back to 0 without losing the entry.
    sized["mtime_ns"] = "not a number";
    sized["hidden"] = true;
    // Ten elements go in and seven stay: the one without a name, the second "b" and the bare
    // string add nothing.
    s.populate("/srv/p", 3,
               {entry("c"), sized, entry("b"), entry("orphan/x"), entry("A"), entry("zdir", "folder"), entry("src", "folder"),
                JSONValue{{"path", "no-name"}, {"kind", "file"}}, entry("b"), JSONValue("not an object")});
    // "zdir" ahead of "A" shows that folders come before the name order.
    EXPECT_EQ(names(s.children()), (std::vector<std::string>{"src", "zdir", "A", "b", "c"}));
    EXPECT_EQ(names(s.children("")), names(s.children()));
    auto src = s.children("src");
    ASSERT_EQ(src.size(), 1u);
    EXPECT_EQ(src[0].size, 12);
    EXPECT_EQ(src[0].mtimeNs, 0);
    EXPECT_TRUE(src[0].hidden);
    EXPECT_FALSE(src[0].symlink);
    // A child whose folder was not described is still listed, but the folder is not known.
    EXPECT_EQ(names(s.children("orphan")), std::vector<std::string>{"x"});
    EXPECT_FALSE(s.isKnownDirectory("orphan"));
    EXPECT_TRUE(s.isKnownDirectory("src"));
    EXPECT_TRUE(s.isKnownDirectory(""));
    EXPECT_TRUE(s.children("nowhere").empty());
    EXPECT_EQ(s.entryCount(), 7u);
    EXPECT_EQ(s.rootPath(), "/srv/p");
}

TEST(RemoteWorktreeSnapshot, AnOlderNumberedSnapshotIsDropped) {
    struct Case {
        std::int64_t stored, incoming;
        bool replaces;
    };
    for (auto c : std::vector<Case>{{7, 5, false}, {7, 7, true}, {7, 0, true}, {0, 3, true}, {5, 9, true}}) {
        RemoteWorktreeSnapshot s;
        s.populate("/r", c.stored, {entry("old")});
        // The second snapshot is empty, so a count of 0 means it replaced the first and 1 means it
        // was dropped.
        s.populate("/r", c.incoming, {});
        EXPECT_EQ(s.entryCount(), c.replaces ? 0u : 1u) << c.stored << " then " << c.incoming;
        EXPECT_EQ(s.version(), c.replaces ? c.incoming : c.stored);
        // Holds after an empty snapshot too, as the root does not depend on entries.
        EXPECT_TRUE(s.isKnownDirectory(""));
    }
}

} // namespace
