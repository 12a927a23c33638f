/*
 * Checks the row texts, badges, connection tags and tooltips against tabs built through the
 * ProjectTab factories. The fixture gives each test its own temporary home folder and points HOME
 * at it, so expected paths can be written with a tilde. Branch tests run the git command there,
 * which must be installed. Tests change one tab step by step, so the order of their statements
 * matters.
 */
#include "workspace/ProjectTabStripDecorations.h"

#include "browser/WebBrowserViewModel.h"
#include "workspace/ProjectTab.h"
#include "ssh/SSHConnectionInfo.h"
#include "workspace/SavedSplitNode.h"
#include "workspace/TerminalPane.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

class DecorationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random name also keeps tests apart inside the process: the code under test caches
        // checkouts and HEAD by path in statics, and a reused path could bring back an earlier
        // test's answer.
        home = fs::temp_directory_path() / ("orvane-deco-" + UUID::random().uuidString());
        fs::create_directories(home / "plain");
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    // Runs in the temporary home and expects exit status 0. A failed ASSERT here leaves only this
    // helper, so the calling test records the failure and carries on.
    void sh(const std::string& command) {
        ASSERT_EQ(std::system(("cd '" + home.string() + "' && " + command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
    fs::path home;
};

TEST(HomeRelative, Cases) {
    struct Case { const char* folder; const char* shown; };
    // The anne case shares its leading characters with the home folder but is a sibling, so it
    // must stay unshortened.
    for (auto c : {Case{"/home/ann", "~"}, Case{"/home/ann/src/x", "~/src/x"}, Case{"/home/anne/x", "/home/anne/x"},
                   Case{"/tmp", "/tmp"}})
        EXPECT_EQ(homeRelative(c.folder, "/home/ann"), c.shown) << c.folder;
}

// Branches come from real repositories: a main checkout and a linked worktree.
TEST_F(DecorationsTest, BranchChipsFromCheckouts) {
    // The branch name and identity are given outright so that the result does not hang on the
    // machine's git settings. The empty commit gives the worktree something to branch from, and
    // ../wt lands beside repo in the home folder.
    sh("git init -q -b trunk repo && cd repo && git -c user.name=a -c user.email=a@b commit -q --allow-empty -m one"
       " && git worktree add -q -b feature ../wt");
    auto main = ProjectTab::makeProject(home / "repo");
    EXPECT_EQ(sidebarSubtitle(*main), (SidebarSubtitle{"trunk", true, false}));
    EXPECT_EQ(sidebarBranch(*main), "trunk");
    // The worktree mark of a row belongs to task tabs; the reader still knows the checkout is linked.
    auto linked = ProjectTab::makeProject(home / "wt");
    EXPECT_EQ(sidebarSubtitle(*linked).text, "feature");
    EXPECT_TRUE(cachedIsLinkedWorktree(home / "wt"));
    EXPECT_FALSE(cachedIsLinkedWorktree(home / "repo"));

    // A branch switch shows at the next render: HEAD is never cached.
    sh("cd repo && git checkout -q -b other");
    // The cached checkout still holds; the new name appears because the switch rewrote HEAD and
    // changed its modification time.
    EXPECT_EQ(sidebarSubtitle(*main).text, "other");
    // A detached HEAD has no branch: the folder is shown.
    sh("cd repo && git checkout -q --detach");
    // Both branch lookups fail on the bare commit id, so the subtitle ends at homeRelative and
    // isBranch stays false.
    EXPECT_EQ(sidebarSubtitle(*main), (SidebarSubtitle{"~/repo"}));
}

TEST_F(DecorationsTest, SubtitlesAndBadgesByKind) {
    auto plain = ProjectTab::makeProject(home / "plain");
    EXPECT_EQ(sidebarSubtitle(*plain), (SidebarSubtitle{"~/plain"}));
    EXPECT_EQ(tabKindBadge(*plain), "PROJECT");

    auto web = ProjectTab::makeWebBrowser("W");
    EXPECT_EQ(sidebarSubtitle(*web).text, "Web");
    web->webBrowser->currentURL = "https://www.example.org:8443/a?b";
    EXPECT_EQ(sidebarSubtitle(*web).text, "example.org");
    EXPECT_EQ(tabKindBadge(*web), "WEB");
    web->splitWebFocused(SplitDirection::horizontal);
    web->webBrowser->currentURL = "https://www.example.org/";
    EXPECT_EQ(sidebarSubtitle(*web).text, "example.org \u00D72");
    EXPECT_EQ(tabKindBadge(*web), "WEB \u00D72");

    auto welcome = ProjectTab::makeWelcome();
    EXPECT_EQ(sidebarSubtitle(*welcome).text, "New tab");
    EXPECT_EQ(tabKindBadge(*welcome), "NEW TAB");

    auto canvas = ProjectTab::makeCanvas(home / "plain" / "sketch.excalidraw");
    EXPECT_EQ(sidebarSubtitle(*canvas).text, "sketch.excalidraw");
    EXPECT_EQ(tabKindBadge(*canvas), "CANVAS");
}

// A frozen tab tells how many panes it will wake with; one pane gets no count.
TEST_F(DecorationsTest, FrozenPaneCounts) {
    // One and three lie on either side of the threshold of two from which a count is shown.
    for (int panes : {1, 3}) {
        auto live = ProjectTab::makeProject(home / "plain");
        // Starts at 1 because a new project tab already has one pane; three panes take two splits.
        for (int i = 1; i < panes; ++i) live->splitFocused(SplitDirection::horizontal);
        SavedTabState state;
        state.splitTree = SavedSplitNode::from(*live->splitRoot);
        auto tab = ProjectTab::makeFrozenPlaceholder(state, UUID::random(), "F", std::nullopt);
        auto subtitle = sidebarSubtitle(*tab).text;
        auto badge = tabKindBadge(*tab);
        if (panes == 1) {
            EXPECT_EQ(badge, "PROJECT");
            EXPECT_EQ(subtitle.find("panes"), std::string::npos) << subtitle;
        } else {
            EXPECT_EQ(badge, "PROJECT \u00D73");
            EXPECT_NE(subtitle.find(" \u00B7 3 panes"), std::string::npos) << subtitle;
        }
    }
}

// The connection a row is tagged with: tmux before the multiplexer before SSH; "mvk" only for core
// terminals without a named session; web tabs are tagged only where every kind is.
TEST_F(DecorationsTest, ConnectionTagsAndHelpText) {
    auto tab = ProjectTab::makeProject(home / "plain");
    tab->splitFocused(SplitDirection::horizontal);
    auto panes = tab->splitRoot->allSessions();
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(tabConnection(*tab), std::nullopt);
    // From here each step adds a stronger signal and leaves the weaker ones set, so every
    // expectation also proves the precedence. The signals sit on different panes, which shows that
    // the whole tab is searched.
    tab->sshConnection = SSHConnectionInfo{};
    tab->sshConnection->host = "box";
    EXPECT_EQ(tabConnection(*tab), (TabConnection{TabConnection::Kind::ssh, "SSH"}));
    panes[1]->coreTerminalAddress = "term-1";
    EXPECT_EQ(tabConnection(*tab), (TabConnection{TabConnection::Kind::mulvo, "mvk"}));
    panes[0]->mulvoSessionName = "work";
    EXPECT_EQ(tabConnection(*tab), (TabConnection{TabConnection::Kind::mulvo, "mulvo"}));
    panes[1]->tmuxSessionName = "main";
    EXPECT_EQ(tabConnection(*tab), (TabConnection{TabConnection::Kind::tmux, "tmux"}));

    auto web = ProjectTab::makeWebBrowser("W");
    web->sshConnection = SSHConnectionInfo{};
    EXPECT_EQ(tabConnection(*web), std::nullopt);
    // The same tab gets its SSH tag once the kind restriction is lifted.
    EXPECT_EQ(tabConnection(*web, true), (TabConnection{TabConnection::Kind::ssh, "SSH"}));

    EXPECT_EQ(tabHelpText(*web), "Web \u00B7 ");
    web->webBrowser->currentURL = "https://example.org/a";
    EXPECT_EQ(tabHelpText(*web), "Web \u00B7 https://example.org/a");
    auto scratch = ProjectTab::makeProject(home / "plain");
    scratch->isScratch = true;
    EXPECT_EQ(tabHelpText(*scratch), "Terminal \u00B7 " + (home / "plain").string());
    EXPECT_EQ(tabHelpText(*ProjectTab::makeWelcome()), "New Tab");
}

} // namespace
