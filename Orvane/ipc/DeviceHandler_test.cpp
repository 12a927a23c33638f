/*
 * Runs one scenario through the device methods over a real socket, with three devices put into the
 * shared pairing list and a recorder in place of the function that closes connections. The steps
 * build on each other, so the order of the calls matters to the later checks.
 */
#include "ipc/IPCTestSupport.h"

#include "remote/RemoteControlPairing.h"
#include "remote/RemoteControlServer.h"

#include <gtest/gtest.h>
#include <signal.h>

using namespace orvane;
using namespace orvane::testing;

TEST(DeviceMethods, ListRemoveAndDisconnectByIdOrName) {
    ::signal(SIGPIPE, SIG_IGN);
    PrivateHome home;
    auto& server = OrvaneIPCServer::shared();
    server.setStoragePaths(home.root(), home.socket());
    server.start();
    RawClient client(home.socket());
    ASSERT_TRUE(client.authenticate());
    auto call = [&](const std::string& method, JSONValue params) {
        client.request(7, method, params);
        return *client.receive();
    };
    EXPECT_EQ(call("device.list", JSONValue::object())["result"], JSONValue::array());

    using namespace std::chrono;
    auto at = [](std::int64_t s) { return system_clock::time_point(seconds(s)); };
    auto& pairing = RemoteControlPairing::shared();
    pairing.add({"dev-a", "Kim's Phone", "ios", at(1710700200), at(1710700200), {}});
    pairing.add({"dev-b", "Kim's Phone", "android", at(1710700200), at(1710800000), {"mac.local"}});
    pairing.add({"dev-c", "Tablet", "ios", at(1710700200), at(1710600000), {}});
    // Marks only dev-b as connected, by hand; no phone takes part.
    RemoteControlPresence::shared().entries["dev-b"] = {"Kim's Phone", 1};
    std::vector<std::string> closed;
    RemoteControlServer::shared().setConnectionCloser(
        [&](const std::string& id, RemoteControlServer::CloseReason) { closed.push_back(id); });

    auto list = call("device.list", JSONValue::object())["result"];
    ASSERT_EQ(list.size(), 3u);
    // dev-b was added second but comes first; it has the latest last-seen time of the three.
    EXPECT_EQ(list[0], JSONValue::parse(R"({"id":"dev-b","name":"Kim's Phone","platform":"android",
        "paired_at":"2024-03-17T18:30:00Z","last_seen_at":"2024-03-18T22:13:20Z","connected":true,
        "hosts":["mac.local"]})"));
    EXPECT_FALSE(list[1].contains("hosts"));
    EXPECT_EQ(list[1]["connected"], false);

    // Two phones share a name: only their ids name them.
    for (JSONValue named : {JSONValue("Kim's Phone"), JSONValue(""), JSONValue(3), JSONValue("dev")})
        EXPECT_EQ(call("device.rm", {{"device", named}})["error"],
                  JSONValue({{"code", -2}, {"message", "No such device"}}));
    // The name matches "Tablet" without regard to case, and no other device has it. No presence
    // entry exists, hence false.
    EXPECT_EQ(call("device.disconnect", {{"device", "TABLET"}})["result"],
              JSONValue({{"ok", true}, {"id", "dev-c"}, {"was_connected", false}}));
    EXPECT_EQ(call("device.disconnect", {{"device", "dev-b"}})["result"]["was_connected"], true);
    // The id works where the shared name was refused above.
    EXPECT_EQ(call("device.rm", {{"device", "dev-a"}})["result"],
              JSONValue({{"ok", true}, {"id", "dev-a"}, {"name", "Kim's Phone"}}));
    // The refused requests closed nothing, while dev-c was passed on although it was not
    // connected.
    EXPECT_EQ(closed, (std::vector<std::string>{"dev-c", "dev-b", "dev-a"}));
    // Disconnecting keeps a pairing; only the one "rm" that succeeded took a device away, 3 - 1 =
    // 2.
    EXPECT_EQ(pairing.listDevices().size(), 2u);
    EXPECT_EQ(call("device.rename", JSONValue::object())["error"]["message"],
              "Method not found: device.rename");
    // The recorder refers to a local list, so it must leave the shared server before this test
    // ends.
    RemoteControlServer::shared().setConnectionCloser(nullptr);
    server.stop();
}
