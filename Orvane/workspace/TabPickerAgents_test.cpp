#include "workspace/TabPickerAgents.h"

#include "terminal/GhosttySession.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

std::shared_ptr<GhosttySession> pane(std::optional<std::string> program) {
    auto s = GhosttySession::make(UUID::random());
    s->foregroundJobName = std::move(program);
    return s;
}

// A project tab whose panes run the given sessions, side by side.
std::shared_ptr<ProjectTab> tabWith(const std::string& name, const std::vector<std::shared_ptr<GhosttySession>>& panes) {
    auto tab = ProjectTab::make(TabKind::project);
    tab->name = name;
    auto tree = SplitNode::leaf(SplitNode::PaneContent::terminal(panes[0]));
    for (std::size_t i = 1; i < panes.size(); ++i)
        tree = SplitNode::split(SplitDirection::horizontal, 0.5, tree, SplitNode::leaf(SplitNode::PaneContent::terminal(panes[i])));
    tab->splitRoot = tree;
    return tab;
}

} // namespace

TEST(TabPickerAgents, StateComesFromTheSession) {
    auto s = pane("claude");
    EXPECT_EQ(tabPickerAgentState(*s), TabPickerAgentState::idle);
    s->hasUnreadNotification = true;
    EXPECT_EQ(tabPickerAgentState(*s), TabPickerAgentState::finished); // idle with an unread notice
    s->finishedUnseen = true;
    s->isAgentWorking = true;
    EXPECT_EQ(tabPickerAgentState(*s), TabPickerAgentState::working); // working wins over finished
    EXPECT_STREQ(tabPickerAgentStateLabel(TabPickerAgentState::waiting), "Waiting");
}

TEST(TabPickerAgents, OnePerAgentPaneByStateThenPlace) {
    auto idle = pane("claude"), done = pane("codex"), shell = pane("bash"), working = pane("claude");
    done->finishedUnseen = true;
    working->isAgentWorking = true;
    auto first = tabWith("api", {idle, shell, done});
    auto second = tabWith("web", {working});
    auto agents = tabPickerAgents({first, second});
    ASSERT_EQ(agents.size(), 3u); // the shell is no agent
    EXPECT_EQ(agents[0].session, working);
    EXPECT_EQ(agents[0].path, (std::vector<std::string>{"web"})); // a lone pane is named by its tab
    EXPECT_EQ(agents[1].session, done);
    EXPECT_EQ(agents[1].name, "Codex");
    EXPECT_EQ(agents[1].path, (std::vector<std::string>{"api", "Pane 3"}));
    EXPECT_EQ(agents[2].session, idle);
    EXPECT_EQ(agents[2].tabID, first->id);
    // Web tabs and tabs without panes list no agents.
    EXPECT_TRUE(tabPickerAgents({ProjectTab::make(TabKind::webBrowser), ProjectTab::make(TabKind::project)}).empty());
}
