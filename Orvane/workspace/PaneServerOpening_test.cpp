/*
 * Runs the opening of a server against a real project tab in a temporary home directory. The
 * fixture starts with one terminal pane, and webPane() adds browser panes beside it. The tests
 * then look at three things: how many panes exist, which one has the focus and which address each
 * shows.
 */
#include "workspace/PaneServerOpening.h"

#include "browser/WebBrowserViewModel.h"
#include "workspace/ProjectTab.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

class ServerOpeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = fs::temp_directory_path() / ("orvane-server-" + UUID::random().uuidString());
        fs::create_directories(home / "proj");
        // HOME must point to the temporary directory before the project is made, so that lookups
        // through it stay inside.
        setenv("HOME", home.c_str(), 1);
        tab = ProjectTab::makeProject(home / "proj");
        terminal = tab->focusedLeafID();
    }
    void TearDown() override {
        // With an error code, a failed cleanup doesn't throw.
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    // A web pane beside the terminal showing the address; answers its leaf.
    UUID webPane(const std::string& url) {
        // The terminal is focused again first, so that every web pane splits the terminal and not
        // the previous web pane.
        tab->setFocusedLeafID(terminal);
        tab->splitFocusedWithWebPane(SplitDirection::horizontal, url);
        return tab->focusedLeafID();
    }
    // The leaf must be a web pane with an address, since nothing here is checked for null.
    std::string urlOf(const UUID& leaf) { return *tab->splitRoot->findLeaf(leaf)->content.webModel()->currentURL; }

    fs::path home;
    std::shared_ptr<ProjectTab> tab;
    UUID terminal;
};

DevServerWatcher::Server server(int port, std::string scheme = "http") { return {port, std::move(scheme), "/", 1}; }

TEST_F(ServerOpeningTest, AWebPaneOnTheServersLoopbackPortIsReused) {
    struct Case {
        std::string shown;
        DevServerWatcher::Server server;
    };
    // Two addresses carry no port: https then means 443 and http means 80. The others cover an
    // upper-case host name and the IPv6 loopback address.
    for (auto& c : std::vector<Case>{{"http://127.0.0.1:5173/app", server(5173)},
                                     {"https://localhost/", server(443, "https")},
                                     {"http://LOCALHOST/x", server(80)},
                                     {"http://[::1]:8080/", server(8080)}}) {
        // Each case needs a fresh tab. The old directory is removed first because SetUp()
        // overwrites `home`.
        TearDown();
        SetUp();
        auto other = webPane("http://localhost:9999/");
        auto web = webPane(c.shown);
        int leaves = tab->splitRoot->leafCount();
        // The focus leaves the web pane, so finding it there afterwards proves that the call moved
        // it.
        tab->setFocusedLeafID(terminal);
        openServerBesidePane(*tab, terminal, c.server);
        EXPECT_EQ(tab->splitRoot->leafCount(), leaves) << c.shown;
        EXPECT_EQ(tab->focusedLeafID(), web) << c.shown;
        EXPECT_EQ(urlOf(web), c.server.url()) << c.shown;
        EXPECT_EQ(urlOf(other), "http://localhost:9999/");
    }
}

TEST_F(ServerOpeningTest, TheFirstMatchingPaneInTreeOrderWins) {
    // Both panes match port 3000, and the second has the focus before the call, so only tree order
    // can explain the first one winning.
    auto first = webPane("http://localhost:3000/a");
    tab->setFocusedLeafID(first);
    tab->splitFocusedWithWebPane(SplitDirection::vertical, std::string("http://localhost:3000/b"));
    auto second = tab->focusedLeafID();
    openServerBesidePane(*tab, terminal, server(3000));
    EXPECT_EQ(tab->focusedLeafID(), first);
    EXPECT_EQ(urlOf(second), "http://localhost:3000/b");
}

TEST_F(ServerOpeningTest, AnotherHostOrPortOpensANewWebPaneBesideTheTerminal) {
    // One pane has the right port on a host that is not loopback, the other is loopback on the
    // wrong port. Neither matches, so a third is opened.
    webPane("http://192.168.1.20:5173/");
    webPane("http://localhost:4000/");
    openServerBesidePane(*tab, terminal, server(5173));
    EXPECT_EQ(tab->splitRoot->webLeafCount(), 3);
    auto opened = tab->focusedLeafID();
    ASSERT_TRUE(tab->splitRoot->findLeaf(opened)->content.webModel());
    EXPECT_EQ(tab->splitRoot->nextLeaf(terminal)->id, opened);
}

TEST_F(ServerOpeningTest, AtTheWebPaneCapTheTerminalStillTakesTheFocus) {
    for (int i = 0; i < 4; ++i)
        webPane("https://example.org/" + std::to_string(i));
    ASSERT_TRUE(tab->isAtWebPaneCap());
    auto other = tab->focusedLeafID();
    ASSERT_NE(other, terminal);
    // No split happens at four web panes, but the focus was already moved to the terminal.
    openServerBesidePane(*tab, terminal, server(5173));
    EXPECT_EQ(tab->splitRoot->webLeafCount(), 4);
    EXPECT_EQ(tab->focusedLeafID(), terminal);
}

} // namespace
