#include "OrvaneVersion.h"
#include "ipc/SocketEventOutlet.h"
#include "agents/AgentServices.h"
#include "agents/views/ClaudeHooksDialogs.h"
#include "platform/OrvaneResources.h"
#include "foundation/OrvaneConfigFile.h"
#include "foundation/OrvaneEventBus.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "ipc/OrvaneIPCRouter.h"
#include "ipc/OrvaneIPCServer.h"
#include "ipc/OrvaneInstanceHandshake.h"
#include "observability/OrvaneAnalytics.h"
#include "platform/ui/X11HotKey.h"
#include "plugins/PluginManager.h"
#include "settings/SettingsReapplier.h"
#include "shell/AgentMarkers.h"
#include "shell/StartupTrace.h"
#include "shell/views/OrvaneApplication.h"
#include "terminal/GhosttySession.h"
#include "window/views/WindowRenderer.h"
#include "workspace/SessionMigration.h"
#include "workspace/SpaceMigration.h"

#include <fontconfig/fontconfig.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

using namespace orvane;

namespace {

// Fonts that ship with the application are registered for this process only.
void registerBundledFonts() {
    auto folder = resourcesDirectory() / "fonts";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::printf("Orvane: fonts directory not found in bundle\n");
        return;
    }
    std::filesystem::recursive_directory_iterator it(folder, ec), end;
    if (ec) {
        std::printf("Orvane: could not enumerate fonts directory\n");
        return;
    }
    int count = 0;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        auto ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".ttf" && ext != ".otf")) continue;
        if (FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(it->path().c_str())))
            ++count;
        else
            std::printf("Orvane: failed to register font %s: unknown\n", it->path().filename().c_str());
    }
    std::printf("Orvane: registered %d bundled font(s)\n", count);
}

// Hands the launch over to the running instance, or takes the instance lock. None when this
// process is the instance; else the exit status. A process without the lock never runs the
// application: it would write the same files beside the running one.
std::optional<int> handOffOrClaimInstance() {
    using Clock = std::chrono::steady_clock;
    const auto socket = OrvaneStorageIdentity::ipcSocketPath();
    const auto token = OrvaneStorageIdentity::storageRoot() / "auth-token";
    const auto deadline = Clock::now() + std::chrono::milliseconds(1200);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() > 0 && OrvaneInstanceHandshake::attempt(socket, token, left) ==
                                    OrvaneInstanceHandshake::Outcome::handedOff)
            return 0;
        if (OrvaneIPCServer::shared().claimInstance()) return std::nullopt;
        // Another process holds the lock; it may still be starting and not yet listening.
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto pid = OrvaneIPCServer::shared().instanceHolderPID();
    std::fprintf(stderr,
                 "Orvane is already running for %s%s and did not answer in time; this launch stops "
                 "without opening a window.\n",
                 OrvaneStorageIdentity::storageRoot().c_str(),
                 pid ? (" (process " + std::to_string(*pid) + ")").c_str() : "");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> items;
    for (const auto& a : args) {
        if (a == "--version") {
            std::printf("orvane %s\n", kOrvaneVersion);
            return 0;
        }
        if (!a.empty() && a[0] != '-') items.push_back(a);
    }

    // Writing to a closed socket or pipe returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    auto removed = AgentMarkers::scrubEnvironment();
    if (!removed.empty()) std::printf("%s\n", AgentMarkers::reportLine(removed).c_str());
    std::fflush(stdout);

    // A running instance takes over: nothing below runs and no file is written.
    startupTrace("begins");
    if (auto status = handOffOrClaimInstance()) return *status;

    startupTrace("hand-off checked");
    installSettingsServices();
    OrvaneConfigFile::shared();
    // Sessions of an older version move into the window session store once.
    SessionMigration::runIfNeeded();
    // Windows saved with their own tabs become the spaces of one window, once.
    SpaceMigration::runIfNeeded();
    OrvaneCrashReporter::shared().configure();
    OrvaneAnalytics::shared().configure();
    startupTrace("configuration loaded");
    // Every terminal pane a tab makes from here on is a real terminal session.
    GhosttySession::installAsPaneFactory();
    registerBundledFonts();
    startupTrace("fonts registered");

    PluginSafeMode::markStartupBegan(args, X11HotKey::onlyShiftHeld());
    if (auto reason = PluginSafeMode::reason())
        std::printf("[Orvane] %s\n", PluginSafeMode::sentence(*reason).c_str());
    std::fflush(stdout);
    PluginManager::shared().discoverPlugins();
    OrvaneIPCServer::shared().router().setSafeModeReasonSource([]() -> std::optional<std::string> {
        if (auto r = PluginSafeMode::reason()) return PluginSafeMode::sentence(*r);
        return std::nullopt;
    });

    startupTrace("plug-ins decided");
    // Handlers first: a hand-off that arrives as soon as the socket listens is answered.
    OrvaneApplication::installSocketHandlers();
    // The hook receiver and the agent-state events are in place before the first request.
    AgentServices::install();
    AgentViews::install();
    OrvaneIPCServer::shared().start();
    // The event bus publishes through the socket server, so it starts after it.
    OrvaneEventBus::shared().startObserving(socketEventOutlet(OrvaneIPCServer::shared()));
    startupTrace("socket server and event bus started");

    // Before the toolkit opens the display; canvas terminal panes need GL.
    chooseWindowRenderer(OrvaneConfigFile::shared().string("orvane.terminal.engine") == "canvas");
    auto app = OrvaneApplication::create(items);
    char* runArgv[] = {argv[0], nullptr};
    return app->run(1, runArgv);
}
