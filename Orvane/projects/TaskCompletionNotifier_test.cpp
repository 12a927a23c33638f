/*
 * Drives the notifier against a throwaway store with one real tab and no window: a lambda stands
 * in for the session lookup, and an observer collects the toasts. The same tab is pointed at
 * different tasks in turn, so each refused call fails on one condition alone before the call that
 * must succeed.
 */
#include "projects/TaskCompletionNotifier.h"

#include "projects/OrvaneProjectStore.h"
#include "terminal/GhosttySession.h"
#include "workspace/ProjectTab.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace orvane;

// The notice comes once, for a task that asked for it, and clears the request.
TEST(TaskCompletionNotifier, TellsOnceForATaskThatAskedAndClearsTheRequest) {
    char tmpl[] = "/tmp/orvane-notifier-XXXXXX";
    fs::path base = ::mkdtemp(tmpl);
    OrvaneProjectStore store(base);
    auto project = store.createProject("P", base.string());
    auto asked = store.addTask(project.id, "Fix login", TaskKind::terminal, TaskWorkspace::projectPath(),
                               std::string("claude")).value();
    auto quiet = store.addTask(project.id, "Other", TaskKind::terminal, TaskWorkspace::projectPath()).value();
    store.setNotifyWhenDone(asked.id, project.id, true);

    // Has to come before makeProject: the tab's terminal must be a GhosttySession, or the cast
    // below yields null.
    GhosttySession::installAsPaneFactory();
    auto tab = ProjectTab::makeProject(base);
    tab->projectID = project.id;
    auto session = std::dynamic_pointer_cast<GhosttySession>(tab->terminal());
    ASSERT_TRUE(session);
    TaskCompletionNotifier notifier;
    notifier.tabOwningSession = [&](const UUID& id) { return id == session->id() ? tab : nullptr; };
    std::vector<JSONValue> toasts;
    OrvaneObservation o("orvane.aiNotificationToast", [&](const OrvaneNotification& n) { toasts.push_back(n.userInfo); });

    tab->taskID = quiet.id;
    notifier.agentFinished(session->id(), store);
    EXPECT_TRUE(toasts.empty()) << "a task without the request";

    tab->taskID = asked.id;
    notifier.agentFinished(UUID::random(), store);
    EXPECT_TRUE(toasts.empty()) << "a session no tab holds";

    notifier.agentFinished(session->id(), store);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0]["message"], "Fix login finished");
    EXPECT_EQ(toasts[0]["kind"], "finished");
    EXPECT_EQ(toasts[0]["tabID"], tab->id.uuidString());
    EXPECT_FALSE(store.project(project.id)->task(asked.id)->notifyWhenDone);
    // The tab still points at the same task and session, so only the cleared request can keep this
    // call silent.
    notifier.agentFinished(session->id(), store);
    EXPECT_EQ(toasts.size(), 1u) << "the request is one-shot";
    // The factory is shared by the whole process, so it is reset for tests that run later.
    TerminalPane::setFactory(nullptr);
    std::error_code ec;
    fs::remove_all(base, ec);
}
