/*
 * Drives the config methods over a real socket: each test sends requests through a raw client to
 * the shared server, whose "config" handler works on a configuration file in a private home. Tests
 * also reach past the socket to the file object or the disk, to prepare a state or to check what a
 * request left behind. The server outlives each test, so the fixture starts it, installs its own
 * handler and undoes both afterwards.
 */
#include "ipc/ConfigHandler.h"
#include "ipc/IPCTestSupport.h"

#include "foundation/OrvaneConfigFile.h"
#include "platform/MainLoopTestHelper.h"
#include "platform/OrvaneUserDefaults.h"

#include <gtest/gtest.h>
#include <signal.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

// The handler's function captures this fixture, so the handler must not stay in the shared router
// after the test.
class ConfigMethodsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        // Created before the configuration file, which is constructed with a reference to it.
        defaults = std::make_unique<OrvaneUserDefaults>(home.home() / "defaults.json");
        config = std::make_unique<OrvaneConfigFile>(home.root() / "config.json", *defaults);
        handler = std::make_shared<ConfigHandler>([this]() -> OrvaneConfigFile& { return *config; });
        auto& server = OrvaneIPCServer::shared();
        // The paths are set before the start, so the server listens on the private socket that the
        // client connects to.
        server.setStoragePaths(home.root(), home.socket());
        server.start();
        server.router().setHandler("config", handler);
        client = std::make_unique<RawClient>(home.socket());
        ASSERT_TRUE(client->authenticate());
    }
    void TearDown() override {
        // The client goes first, then the server stops, and only then is the handler exchanged for
        // a default one that holds no pointer to this fixture.
        client.reset();
        auto& server = OrvaneIPCServer::shared();
        server.stop();
        server.router().setHandler("config", std::make_shared<ConfigHandler>());
    }
    std::optional<JSONValue> call(const std::string& method, std::optional<JSONValue> params = std::nullopt) {
        // Each request gets a fresh number, the first being 11, and the reply must carry the same
        // one. A late answer to an earlier request would thus fail the test.
        client->request(++id, method, std::move(params));
        auto reply = client->receive();
        EXPECT_TRUE(reply && (*reply)["id"] == id) << method;
        return reply;
    }
    // An error reply gives a marker text instead of null, because null is a valid result of
    // reading an unset key and the two must not be confused.
    JSONValue result(const std::string& method, std::optional<JSONValue> params = std::nullopt) {
        auto reply = call(method, std::move(params));
        return reply && reply->contains("result") ? (*reply)["result"] : JSONValue("<no result>");
    }

    PrivateHome home;
    std::unique_ptr<OrvaneUserDefaults> defaults;
    std::unique_ptr<OrvaneConfigFile> config;
    std::shared_ptr<ConfigHandler> handler;
    std::unique_ptr<RawClient> client;
    std::int64_t id = 10;
};

} // namespace

TEST_F(ConfigMethodsTest, GetSetAndRemove) {
    // An unset key succeeds with null.
    EXPECT_EQ(result("config.get", JSONValue{{"key", "orvane.test.unset"}}), nullptr);
    EXPECT_EQ(result("config.set", JSONValue{{"key", "orvane.test.n"}, {"value", 1.5}}),
              JSONValue({{"ok", true}}));
    EXPECT_EQ(result("config.get", JSONValue{{"key", "orvane.test.n"}}), 1.5);

    // Null members of objects are left out; null elements of arrays keep their place.
    result("config.set", JSONValue{{"key", "orvane.test.obj"}, {"value", {{"a", 1}, {"b", nullptr}}}});
    EXPECT_EQ(result("config.get", JSONValue{{"key", "orvane.test.obj"}}), JSONValue({{"a", 1}}));
    result("config.set", JSONValue::parse(R"({"key":"orvane.test.arr","value":[1,null,"x"]})"));
    EXPECT_EQ(result("config.get", JSONValue{{"key", "orvane.test.arr"}}),
              JSONValue::parse(R"([1,null,"x"])"));

    // Null as the value removes the key. Reading it back as null would also fit a stored null, so
    // the file is checked below for the key itself.
    result("config.set", JSONValue{{"key", "orvane.test.n"}, {"value", nullptr}});
    EXPECT_EQ(result("config.get", JSONValue{{"key", "orvane.test.n"}}), nullptr);
    // Brings the file up to date before it is read directly.
    config->synchronize();
    auto onDisk = parseJSON(*readWholeFile(config->fileURL()));
    ASSERT_TRUE(onDisk);
    EXPECT_FALSE(onDisk->contains("orvane.test.n"));
    EXPECT_EQ((*onDisk)["orvane.test.arr"], JSONValue::parse(R"([1,null,"x"])"));
}

// Errors are compared whole, code and message. The key 5 is present but not a string, and gets the
// same answer as no key.
TEST_F(ConfigMethodsTest, ParameterErrors) {
    struct Case {
        std::string method;
        JSONValue params;
        JSONValue error;
    };
    const Case cases[] = {
        {"config.get", JSONValue::object(), {{"code", -32602}, {"message", "Missing 'key'"}}},
        {"config.get", {{"key", 5}}, {{"code", -32602}, {"message", "Missing 'key'"}}},
        {"config.set", {{"value", 1}}, {{"code", -32602}, {"message", "Missing 'key'"}}},
        {"config.set", {{"key", "orvane.x"}}, {{"code", -32602}, {"message", "Missing 'value'"}}},
        {"config.nope",
         JSONValue::object(),
         {{"code", -32601}, {"message", "Method not found: config.nope"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(call(c.method, c.params)), c.error) << c.params.dump();
}

TEST_F(ConfigMethodsTest, AgentConsentsCanBeReadButNotChanged) {
    // Set through the object and not the socket, which would refuse it. The stored false lets the
    // end of the test show that no request changed it.
    config->set(JSONValue(false), "orvane.agentTools.allowPaneSend");
    for (const char* key : {"orvane.agentTools.allowPaneSend", "orvane.agentTools.allowAgentSpawn",
                            "orvane.agentTools.allowBrowserEval", "orvane.agentTools.allowBrowserHistory"}) {
        // True would grant the consent, null would remove the key and the text "true" is a value
        // of the wrong type; each is refused, twelve requests in all.
        for (JSONValue value : {JSONValue(true), JSONValue(nullptr), JSONValue("true")}) {
            auto error = errorOf(call("config.set", JSONValue{{"key", key}, {"value", value}}));
            EXPECT_EQ(error["code"], -4) << key;
            const std::string message = error.value("message", "");
            // The refusal must not hand an agent the way around it.
            EXPECT_EQ(message.find("config set"), std::string::npos) << message;
            EXPECT_EQ(message.find(key), std::string::npos) << message;
            EXPECT_EQ(message.find("orvane"), std::string::npos) << message;
        }
    }
    // The refused requests left no trace: the stored value is still false, and a key that was
    // never set has not come into being.
    EXPECT_EQ(config->object("orvane.agentTools.allowPaneSend"), JSONValue(false));
    EXPECT_FALSE(config->object("orvane.agentTools.allowAgentSpawn"));
    // Reading stays open for the same key.
    EXPECT_EQ(result("config.get", JSONValue{{"key", "orvane.agentTools.allowPaneSend"}}), false);
    // Other agent-tool settings are ordinary keys.
    EXPECT_EQ(result("config.set", JSONValue{{"key", "orvane.agentTools.mcpEnabled"}, {"value", false}}),
              JSONValue({{"ok", true}}));
}

TEST_F(ConfigMethodsTest, ListReadsTheFileAndPathNamesIt) {
    EXPECT_EQ(result("config.list"), JSONValue::object()) << "no file yet";
    EXPECT_EQ(result("config.path"), (home.root() / "config.json").string());
    // Written behind the configuration object's back, so the listing can show these values only by
    // reading the disk.
    ASSERT_TRUE(AtomicFileWriter::write(home.root() / "config.json", R"({"a":1,"b":true,"c":1.5,"d":2.0})"));
    auto listed = result("config.list");
    EXPECT_TRUE(sameJSONValue(listed, JSONValue::parse(R"({"a":1,"b":true,"c":1.5,"d":2})")))
        << listed.dump();
    // The type is checked by itself because the JSON library's own comparison treats 2 and 2.0 as
    // equal. The file holds 2.0 and the listing must give the integer 2.
    EXPECT_TRUE(listed["d"].is_number_integer());
    // Valid JSON, but an array has no keys to list.
    ASSERT_TRUE(AtomicFileWriter::write(home.root() / "config.json", "[1,2]"));
    EXPECT_EQ(result("config.list"), JSONValue::object());
}

// Both reappliers record what they are offered under their own prefix, so the list shows who was
// asked and in which order. The first takes only remoteDevices keys, the second takes none.
TEST_F(ConfigMethodsTest, ChangedKeyIsOfferedToTheFirstSettingsObjectThatTakesIt) {
    std::vector<std::string> offered;
    handler->addReapplier([&](const std::string& key) {
        offered.push_back("remote:" + key);
        return key.starts_with("orvane.remoteDevices.");
    });
    handler->addReapplier([&](const std::string& key) {
        offered.push_back("awake:" + key);
        return false;
    });
    result("config.set", JSONValue{{"key", "orvane.remoteDevices.serverEnabled"}, {"value", true}});
    ASSERT_TRUE(runMainLoopUntil([&] { return !offered.empty(); }));
    // Lets the main loop run a little longer, so that a wrong second offer would have time to show
    // up.
    runMainLoopFor(0.1);
    EXPECT_EQ(offered, std::vector<std::string>{"remote:orvane.remoteDevices.serverEnabled"});
    offered.clear();
    result("config.set", JSONValue{{"key", "orvane.other"}, {"value", 1}});
    // Nobody takes this key, so both are asked. Waiting for two entries also makes sure the task
    // has used the local list before it goes out of scope.
    ASSERT_TRUE(runMainLoopUntil([&] { return offered.size() == 2; }));
}
