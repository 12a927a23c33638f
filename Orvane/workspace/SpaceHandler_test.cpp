/*
 * Sends space requests through a real socket to the shared server and checks both the replies and
 * the space a window shows. The window is an app state coordinator whose two handlers read and
 * write a local variable, so each switch can be seen directly. The steps build on each other:
 * spaces created early are later found by name, cycled through, edited and removed, so their order
 * matters.
 */
#include "ipc/IPCTestSupport.h"

#include "platform/OrvaneNotificationCenter.h"
#include "shell/OrvaneAppStateCoordinator.h"
#include "workspace/SpaceHandler.h"
#include "workspace/SpaceStore.h"

#include <gtest/gtest.h>
#include <signal.h>

using namespace orvane;
using namespace orvane::testing;

TEST(SpaceMethods, OverTheSocketAgainstAWindowOfItsOwn) {
    ::signal(SIGPIPE, SIG_IGN);
    PrivateHome home;
    auto& server = OrvaneIPCServer::shared();
    // The paths are set before start(), so the server works inside the test's private home and the
    // client finds its socket there.
    server.setStoragePaths(home.root(), home.socket());
    SpaceHandler::install();
    server.start();
    RawClient client(home.socket());
    ASSERT_TRUE(client.authenticate());
    // Sends one request and waits for its reply. Only one request is open at a time, so the same
    // ID can serve for all of them.
    auto call = [&](const std::string& method, JSONValue params = JSONValue::object()) {
        client.request(7, method, params);
        return *client.receive();
    };
    auto& store = OrvaneSpaceStore::shared();
    auto first = store.defaultSpace().id;

    auto list = call("space.list")["result"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["active"], false) << "no window: nothing is active";
    EXPECT_EQ(list[0]["icon"], "sf:square.stack");

    // A window that shows one space at a time.
    std::optional<UUID> shown = first;
    // Both handlers capture shown by reference: the server's view of the window and the test's
    // checks use the same variable. An unknown space is refused and leaves shown as it was.
    auto window = std::make_shared<OrvaneAppStateCoordinator>(UUID::random());
    window->activeSpaceID = [&] { return *shown; };
    window->switchSpace = [&](const UUID& id) {
        if (!store.contains(id)) return false;
        shown = id;
        return true;
    };
    server.registerProvider(window, window->ipcWindowID());

    auto work = call("space.new", {{"name", "Work"}, {"icon", "🚀"}, {"color", "#FF3B30"}})["result"];
    EXPECT_EQ(work["active"], true);
    EXPECT_EQ(work["icon"], "🚀");
    EXPECT_EQ(work["color"], "#FF3B30");
    EXPECT_EQ(shown->uuidString(), work["id"]) << "the front window goes to the new space";
    // Default and Work exist at this point, so the unnamed space becomes "Space 3". With the
    // switch turned off, the window must stay on Work.
    auto third = call("space.new", {{"switch", false}, {"icon", "sf:star"}})["result"];
    EXPECT_EQ(third["name"], "Space 3");
    EXPECT_EQ(third["icon"], "sf:star");
    EXPECT_EQ(third["active"], true) << "the answer marks the new space even without a switch";
    EXPECT_EQ(shown->uuidString(), work["id"]);

    auto noSpace = JSONValue({{"code", -2}, {"message", "No such space"}});
    EXPECT_EQ(call("space.switch", {{"space", 1}})["error"], noSpace) << "a number is no position";
    EXPECT_EQ(call("space.switch", {{"space", ""}})["error"], noSpace);
    // The lower-cased ID shows that IDs match in any letter case, and it still reaches this space
    // once its name is ambiguous.
    std::string lower = work["id"];
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_EQ(call("space.switch", {{"space", "space 3"}})["result"]["name"], "Space 3");
    EXPECT_EQ(call("space.switch", {{"space", lower}})["result"]["name"], "Work");
    // The name differs from "Work" only in letter case, so from here on neither space can be found
    // by name.
    std::string second = call("space.new", {{"name", "work"}, {"switch", false}})["result"]["id"];
    EXPECT_EQ(call("space.switch", {{"space", "WORK"}})["error"], noSpace) << "two names match";
    // The space itself resolves by ID, so the error can only come from the window ID, which
    // belongs to no registered window.
    EXPECT_EQ(call("space.switch", {{"space", lower}, {"windowID", UUID::random().uuidString()}})["error"],
              JSONValue({{"code", -32603}, {"message", "No window"}}));

    // Cycling answers where the request's window is afterwards, and stops at the ends. Each
    // window moves itself on the notification, as the sidebar does.
    OrvaneObservation cycling("orvane.cycleSpace", [&](const OrvaneNotification& n) {
        auto list = store.ordered();
        int step = *std::any_cast<int>(&n.object);
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].id == *shown) {
                // The position is computed as a signed number, so one step back from the first
                // space gives -1 and fails the range check instead of wrapping round to a huge
                // index.
                long to = static_cast<long>(i) + step;
                if (to >= 0 && to < static_cast<long>(list.size())) shown = list[static_cast<std::size_t>(to)].id;
                return;
            }
    });
    // Starts from Default. A step of 3 arrives as 1 and leads to Work, -5 arrives as -1 and leads
    // back, and a further step back finds no place to go.
    shown = first;
    EXPECT_EQ(call("space.cycle", {{"step", 3}})["result"]["name"], "Work") << "one place forward";
    EXPECT_EQ(call("space.cycle", {{"step", -5}})["result"]["name"], "Default") << "one place back";
    EXPECT_EQ(call("space.cycle", {{"step", -1}})["result"]["name"], "Default") << "no wrap";

    auto profile = UUID::random().uuidString();
    // The new name is expected back without its surrounding blanks and line feed.
    auto edited = call("space.edit", {{"space", "Space 3"}, {"name", "  Docs\n"}, {"browser_profile", profile}});
    EXPECT_EQ(edited["result"]["name"], "Docs");
    EXPECT_EQ(edited["result"]["browser_profile_id"], profile);
    // An empty profile clears the one just set, so its key disappears from the reply.
    EXPECT_FALSE(call("space.edit", {{"space", "Docs"}, {"browser_profile", ""}})["result"].contains(
        "browser_profile_id"));

    // Removing a space that is not shown still moves the window to the first other space.
    shown = store.space(UUID::parse(lower))->id;
    // Work is shown while Docs is removed, yet the window ends on Default, the first space that is
    // not the removed one.
    EXPECT_EQ(call("space.rm", {{"space", "Docs"}})["result"], JSONValue({{"ok", true}}));
    EXPECT_EQ(*shown, first);
    // "Work" and "work" both still exist, so the name stays ambiguous and the two are removed by
    // ID instead.
    EXPECT_EQ(call("space.rm", {{"space", "work"}})["error"], noSpace);
    call("space.rm", {{"space", second}});
    call("space.rm", {{"space", lower}});
    // Only Default is left now, so it resolves but meets the check for the last space.
    EXPECT_EQ(call("space.rm", {{"space", "Default"}})["error"],
              JSONValue({{"code", -32602}, {"message", "The last space cannot be removed"}}));
    EXPECT_EQ(call("space.delete")["error"]["message"], "Method not found: space.delete");
    // The server is shared and the window's handlers refer to locals of this test, so the window
    // is taken off before those go out of scope.
    server.unregisterProvider(window->ipcWindowID());
    server.stop();
}
