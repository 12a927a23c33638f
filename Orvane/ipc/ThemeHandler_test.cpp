/*
 * Drives "theme.apply" end to end, through a real socket client against the shared server in a
 * private home. One test covers the mode words and the terminal theme, the other a preview lookup
 * that knows a single name. Both wait for the reply before reading the settings, since the handler
 * answers only after its changes are made.
 */
#include "ipc/IPCTestSupport.h"

#include "foundation/AppSettings.h"
#include "ipc/ThemeHandler.h"
#include "shell/AppearanceManager.h"

#include <gtest/gtest.h>
#include <signal.h>

using namespace orvane;
using namespace orvane::testing;

TEST(ThemeMethod, AppliesTheModeAndRefusesOtherWords) {
    ::signal(SIGPIPE, SIG_IGN);
    PrivateHome home;
    auto& server = OrvaneIPCServer::shared();
    // The paths are set before the start so that the server listens on the private socket the
    // client connects to.
    server.setStoragePaths(home.root(), home.socket());
    server.start();
    std::vector<AppAppearanceMode> applied;
    // The applier holds a reference to the local vector, so it has to be removed before this test
    // returns.
    AppearanceManager::shared().setApplier([&](AppAppearanceMode mode) { applied.push_back(mode); });
    RawClient client(home.socket());
    ASSERT_TRUE(client.authenticate());

    const char* invalid = "Invalid or missing 'mode'. Use: dark, light, system";
    // Wrong letter case, wrong type and a missing mode all get the same error.
    for (JSONValue params : {JSONValue{{"mode", "Dark"}}, JSONValue{{"mode", 1}}, JSONValue::object()}) {
        client.request(2, "theme.apply", params);
        EXPECT_EQ(errorOf(client.receive()), JSONValue({{"code", -32602}, {"message", invalid}}))
            << params.dump();
    }
    EXPECT_TRUE(applied.empty());

    // A terminal theme that does not exist does not fail the request, and the mode still changes.
    client.request(3, "theme.apply", JSONValue{{"mode", "light"}, {"terminal", "No Such Theme"}});
    EXPECT_EQ(*client.receive(), JSONValue::parse(R"({"jsonrpc":"2.0","id":3,"result":{"ok":true}})"));
    EXPECT_EQ(AppSettings::shared().appearanceMode(), AppAppearanceMode::light);
    // A terminal value that is not text is ignored in the same way as a missing one.
    client.request(4, "theme.apply", JSONValue{{"mode", "dark"}, {"terminal", 5}});
    EXPECT_EQ((*client.receive())["result"]["ok"], true);
    EXPECT_EQ(AppSettings::shared().appearanceMode(), AppAppearanceMode::dark);
    EXPECT_EQ(applied, (std::vector{AppAppearanceMode::light, AppAppearanceMode::dark}));
    AppearanceManager::shared().setApplier(nullptr);
    server.stop();
}

TEST(ThemeMethod, AnUnknownPreviewThemeChangesNothing) {
    ::signal(SIGPIPE, SIG_IGN);
    PrivateHome home;
    auto& server = OrvaneIPCServer::shared();
    server.setStoragePaths(home.root(), home.socket());
    auto handler = std::make_shared<ThemeHandler>();
    handler->setPreviewThemeLookup([](const std::string& name) -> std::optional<PreviewThemeColors> {
        if (name == "Known") return PreviewThemeColors::defaultLight();
        return std::nullopt;
    });
    server.router().setHandler("theme", handler);
    server.start();
    RawClient client(home.socket());
    ASSERT_TRUE(client.authenticate());
    auto& settings = AppSettings::shared();
    // Starting from light makes it visible if the refused request switched to dark after all.
    settings.setAppearanceMode(AppAppearanceMode::light);

    // "known" differs from the lookup's "Known" only in case, which is enough to refuse the whole
    // request, mode included.
    client.request(5, "theme.apply", JSONValue{{"mode", "dark"}, {"preview", "known"}});
    EXPECT_EQ(errorOf(client.receive()),
              JSONValue({{"code", -32602}, {"message", "Unknown preview theme: known"}}));
    EXPECT_EQ(settings.appearanceMode(), AppAppearanceMode::light);

    client.request(6, "theme.apply", JSONValue{{"mode", "dark"}, {"preview", "Known"}});
    EXPECT_EQ((*client.receive())["result"]["ok"], true);
    EXPECT_EQ(settings.previewThemeSelection(), ThemeSelection::preset("Known"));
    // The server is shared by the whole process, so a fresh handler replaces the one with the
    // test's lookup.
    server.router().setHandler("theme", std::make_shared<ThemeHandler>());
    server.stop();
}
