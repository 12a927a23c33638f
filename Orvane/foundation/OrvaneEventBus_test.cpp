/*
 * Runs notifications through the event bus, the socket server and a real client connection, and
 * compares the JSON that arrives. The fixture brings up the shared server in a private home,
 * subscribes one client to everything, registers two windows and starts the bus last. Each test
 * then posts notifications by name and reads the client's next message, or waits to see that none
 * comes. The bus, server, notification center and window registry are shared by the whole process,
 * so teardown has to undo what setup registered before the next test starts.
 */
#include "foundation/OrvaneEventBus.h"
#include "ipc/SocketEventOutlet.h"

#include "ipc/IPCTestSupport.h"
#include "ipc/OrvaneAppStateProvider.h"
#include "shell/OrvaneWindowLifecycle.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

// A window that holds the given tabs, as far as the server's owner lookup asks.
class WindowWithTabs : public OrvaneAppStateProvider {
public:
    WindowWithTabs(UUID window, std::vector<UUID> tabs) : window_(window), tabs_(std::move(tabs)) {}
    UUID ipcWindowID() const override { return window_; }
    // Events about a tab in this list should carry this window's identifier; for a tab that no
    // provider lists, the cases below expect the key window's.
    std::vector<UUID> tabIDsGetter() override { return tabs_; }

private:
    UUID window_;
    std::vector<UUID> tabs_;
};

class EventBusTest : public ::testing::Test {
protected:
    // SIGPIPE is ignored first, so that a write to a connection the other side has closed returns
    // an error instead of ending the test process.
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        server().setStoragePaths(home.root(), home.socket());
        server().start();
        ASSERT_TRUE(server().isListening());
        client = std::make_unique<RawClient>(home.socket());
        ASSERT_TRUE(client->authenticate());
        client->request(2, "event.subscribe", JSONValue{{"pattern", "*"}});
        // The reply to the subscription is consumed here. Left unread, it would be taken for the
        // first event by the first receive() of a test.
        ASSERT_TRUE(client->receive());
        OrvaneWindowLifecycle::registerWindow(keyWindowID, &keyWindowHandle);
        OrvaneWindowLifecycle::registerWindow(otherWindowID, &otherWindowHandle);
        // The first window is made key, and only the second gets a provider with a tab. An event
        // that names the second window can therefore only have found it through its tab.
        OrvaneWindowLifecycle::setKeyWindow(&keyWindowHandle);
        server().registerProvider(
            std::make_shared<WindowWithTabs>(otherWindowID, std::vector<UUID>{otherTab}), otherWindowID);
        // Started after the subscription and the window setup, so whatever the bus sends already
        // has a subscriber and windows to look up.
        OrvaneEventBus::shared().startObserving(socketEventOutlet(server()));
    }
    void TearDown() override {
        // The bus is stopped while the server still runs, since its outlet sends through that
        // server. The window handles are unregistered before the fixture's members, whose
        // addresses they are, go away.
        OrvaneEventBus::shared().stopObserving();
        server().unregisterProvider(otherWindowID);
        OrvaneWindowLifecycle::unregister(&keyWindowHandle);
        OrvaneWindowLifecycle::unregister(&otherWindowHandle);
        client.reset();
        server().stop();
    }
    static OrvaneIPCServer& server() { return OrvaneIPCServer::shared(); }
    static void post(const std::string& name, std::any object = {}, JSONValue info = JSONValue::object()) {
        OrvaneNotificationCenter::shared().post(name, std::move(object), std::move(info));
    }

    PrivateHome home;
    std::unique_ptr<RawClient> client;
    // Only the addresses of these two integers matter: they stand in for window handles in the
    // registry, and their values are not used.
    int keyWindowHandle = 0, otherWindowHandle = 0;
    UUID keyWindowID = UUID::random(), otherWindowID = UUID::random();
    UUID otherTab = UUID::random();
};

// The expected JSON-RPC message. Without params the key is left out altogether, which is not equal
// to an empty object.
JSONValue event(const std::string& method, std::optional<JSONValue> params) {
    JSONValue j{{"jsonrpc", "2.0"}, {"method", method}};
    if (params) j["params"] = *params;
    return j;
}

} // namespace

TEST_F(EventBusTest, NotificationsBecomeEventsWithTheirWindow) {
    const auto key = keyWindowID.uuidString(), other = otherWindowID.uuidString();
    // No window holds the tab made here, unlike otherTab, so the pane.extracted case expects the
    // key window while pane.merged expects the other one.
    const UUID id = UUID::random(), project = UUID::random(), tab = UUID::random(), leaf = UUID::random();
    const UUID session = UUID::random(), taskWindow = UUID::random();
    struct Case {
        std::string name;
        std::any object;
        JSONValue info;
        JSONValue expected;
    };
    const JSONValue taskInfo{
        {"projectID", project.uuidString()}, {"kind", "feature"}, {"tabID", tab.uuidString()}};
    const JSONValue taskParams{{"id", id.uuidString()},
                               {"project_id", project.uuidString()},
                               {"kind", "feature"},
                               {"tab_id", tab.uuidString()},
                               {"windowID", key}};
    // A window named in the notification itself wins over the key window. taskWindow is registered
    // nowhere, so the event can have it only from the notification's info.
    JSONValue openedParams = taskParams;
    openedParams["windowID"] = taskWindow.uuidString();
    JSONValue openedInfo = taskInfo;
    openedInfo["windowID"] = taskWindow.uuidString();
    const std::vector<Case> cases = {
        {"orvane.project.created", id, JSONValue{{"name", "Demo"}},
         event("project.created", JSONValue{{"id", id.uuidString()}, {"name", "Demo"}, {"windowID", key}})},
        // An identifier given as text where an identifier value belongs is left out.
        {"orvane.project.removed", id.uuidString(), JSONValue::object(),
         event("project.removed", JSONValue{{"windowID", key}})},
        {"orvane.task.created", id, taskInfo, event("task.created", taskParams)},
        {"orvane.task.opened", id, openedInfo, event("task.opened", openedParams)},
        {"orvane.task.closed", id, taskInfo, event("task.closed", taskParams)},
        {"orvane.task.deleted", id, taskInfo, event("task.deleted", taskParams)},
        {"orvane.toggleSplitVertical",
         {},
         JSONValue::object(),
         event("pane.created", JSONValue{{"direction", "vertical"}, {"windowID", key}})},
        {"orvane.toggleSplitHorizontal",
         {},
         JSONValue::object(),
         event("pane.created", JSONValue{{"direction", "horizontal"}, {"windowID", key}})},
        {"orvane.closeSplitPane",
         {},
         JSONValue::object(),
         event("pane.closed", JSONValue{{"windowID", key}})},
        {"orvane.requestCloseWebPane", otherTab, JSONValue{{"leafID", leaf.uuidString()}},
         event("pane.close-requested", JSONValue{{"tabID", otherTab.uuidString()},
                                                 {"leafID", leaf.uuidString()},
                                                 {"windowID", other}})},
        {"orvane.extractWebPaneToTab", tab, JSONValue{{"leafID", leaf.uuidString()}},
         event("pane.extracted",
               JSONValue{{"tabID", tab.uuidString()}, {"leafID", leaf.uuidString()}, {"windowID", key}})},
        {"orvane.mergeWebTabIntoTab", otherTab, JSONValue{{"targetTabID", tab.uuidString()}},
         event("pane.merged", JSONValue{{"sourceTabID", otherTab.uuidString()},
                                        {"targetTabID", tab.uuidString()},
                                        {"windowID", other}})},
        {"orvane.editorSetMode",
         {},
         JSONValue{{"mode", "edit"}},
         event("editor.mode-changed", JSONValue{{"mode", "edit"}, {"windowID", key}})},
        {"orvane.ghostty.pwdChanged",
         {},
         JSONValue{{"pwd", "/tmp/x"}},
         event("terminal.cwd-changed", JSONValue{{"path", "/tmp/x"}, {"windowID", key}})},
        {"orvane.shellDidExit",
         {},
         JSONValue{{"sessionID", session.uuidString()}},
         event("terminal.shell-exited", JSONValue{{"sessionID", session.uuidString()}, {"windowID", key}})},
    };
    // One message is read for each post. A notification that produced two events would leave the
    // second in the stream, and the next case would then fail its comparison.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        post(c.name, c.object, c.info);
        auto received = client->receive();
        ASSERT_TRUE(received);
        EXPECT_EQ(*received, c.expected);
    }
}

TEST_F(EventBusTest, RequestsForTabsAnnounceNoTab) {
    // The window announces the tabs it really opens, closes and activates, with their ids.
    for (const char* name : {"orvane.newTab", "orvane.newWebTab", "orvane.closeActiveTab", "orvane.switchTab"})
        post(name);
    // Silence can only be shown by waiting, so this passes after half a second without a message.
    EXPECT_EQ(client->receive(0.5), std::nullopt);
}

TEST_F(EventBusTest, WithoutAKeyWindowEventsCarryNoWindow) {
    OrvaneWindowLifecycle::setKeyWindow(nullptr);
    post("orvane.task.created");
    // With no window and no details to report, the event has no params member at all.
    EXPECT_EQ(client->receive(), event("task.created", std::nullopt));
    // An unregistered key window counts as none.
    int stray = 0;
    // The address of stray was never registered, so the key window has a handle but no identifier,
    // and the event must again come without a window.
    OrvaneWindowLifecycle::setKeyWindow(&stray);
    post("orvane.closeSplitPane");
    EXPECT_EQ(client->receive(), event("pane.closed", std::nullopt));
}

TEST_F(EventBusTest, NothingIsSentAfterStopping) {
    // TearDown stops the bus again after this test, so stopping must work twice in a row.
    OrvaneEventBus::shared().stopObserving();
    for (const char* name :
         {"orvane.task.created", "orvane.closeSplitPane", "orvane.task.opened", "orvane.shellDidExit"})
        post(name);
    // The names posted above do produce events while the bus runs, as the first test shows, so
    // silence here comes from stopping.
    EXPECT_EQ(client->receive(0.5), std::nullopt);
}
