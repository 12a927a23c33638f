/*
 * Checks how socket parameters become panes, drop zones and SSH targets, by calling the static
 * parsers directly without a server or connection. The first test splits one tab into two leaves,
 * runs a table of parameter sets against it, then reads the same tab's listing. The second passes
 * accepted and refused texts to two parsers.
 */
#include "ipc/PaneHandler.h"

#include "window/WindowTabHandler.h"
#include "workspace/ProjectTab.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(PaneResolution, LeavesByIdOrIndex) {
    auto tab = ProjectTab::makeFreeTerminal(FreeTerminalTarget::folder("/tmp"));
    ASSERT_TRUE(tab->splitRoot);
    // The split comes before the leaves are read, and the new leaf takes the focus, which the
    // listing check on the second row relies on.
    ASSERT_TRUE(tab->splitFocused(SplitDirection::horizontal));
    auto leaves = tab->splitRoot->allLeaves();
    ASSERT_EQ(leaves.size(), 2u);
    auto first = leaves[0].id.uuidString(), second = leaves[1].id.uuidString();
    std::string lowerSecond = second;
    for (auto& c : lowerSecond) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
        JSONValue params;
        // A prefix for the parameter names: "target" reads "target_index", while an empty key
        // reads plain "index" and ignores "target_index".
        std::string key;
        std::optional<UUID> leaf;
        // Tells a pane that was named but not found from no pane named: index 2 of two leaves
        // gives none and true, an empty object gives none and false.
        bool names;
    };
    const auto none = std::optional<UUID>();
    for (const auto& c : std::vector<Case>{
             {{{"index", 1}}, "", leaves[1].id, true},
             {{{"id", lowerSecond}}, "", leaves[1].id, true},
             // A UUID of no leaf resolves to none, even with a good index beside it.
             {{{"id", UUID::random().uuidString()}, {"index", 0}}, "", none, true},
             // Text that is no UUID leaves the index to decide.
             {{{"id", "pane-one"}, {"index", 0}}, "", leaves[0].id, true},
             {{{"index", -1}}, "", none, true},
             {{{"index", 2}}, "", none, true},
             {{{"index", "1"}}, "", none, true},
             {{{"index", 1.0}}, "", none, true},
             {{{"id", nullptr}}, "", none, true},
             {{{"target_index", 0}}, "target", leaves[0].id, true},
             {{{"target_index", 0}}, "", none, false},
             {JSONValue::object(), "source", none, false},
         }) {
        EXPECT_EQ(PaneHandler::resolveTerminalLeafID(*tab, c.params, c.key), c.leaf) << c.params.dump();
        EXPECT_EQ(PaneHandler::namesAPane(c.params, c.key), c.names) << c.params.dump();
    }
    auto rows = PaneHandler::listTerminalPanes(*tab);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["neighbors"], (JSONValue{{"right", second}}));
    EXPECT_EQ(rows[1]["neighbors"], (JSONValue{{"left", first}}));
    EXPECT_EQ(rows[1]["focused"], true);
    EXPECT_EQ(rows[0]["kind"], "terminal");
    EXPECT_FALSE(rows[0].contains("spawnDepth"));
}

TEST(PaneResolution, DropZonesAndSSHTargets) {
    EXPECT_EQ(PaneHandler::parseDropZone("LEFT"), SplitNode::DropZone::left);
    EXPECT_EQ(PaneHandler::parseDropZone("Top"), SplitNode::DropZone::top);
    EXPECT_FALSE(PaneHandler::parseDropZone("up"));
    EXPECT_FALSE(PaneHandler::parseDropZone("centre"));

    // The last "@" and the last ":" divide the text once the outer blanks are gone, so earlier
    // ones stay in the user and the host.
    auto target = WindowTabHandler::parseSSHTarget("  a@b@host:22:2222 \n");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->user, "a@b");
    EXPECT_EQ(target->host, "host:22");
    EXPECT_EQ(target->port, 2222);
    // Ports 0 and 65536 lie just outside the valid range, and a leading dash could be taken for an
    // ssh option.
    for (const char* bad : {"", "-oProxyCommand=x", "me@-host", "host:", "host:0", "host:65536", "ho st", "@host"})
        EXPECT_FALSE(WindowTabHandler::parseSSHTarget(bad)) << bad;
}
