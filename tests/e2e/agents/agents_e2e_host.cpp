// The application's agents share around one real terminal pane, for the end-to-end test and the
// benchmark: the socket server, the hook receiver, the agent-state events and the hook
// installation run exactly as orvane-app starts them, and one project tab whose terminal runs the
// user's shell on a real pseudo-terminal. The main window of this build shows no terminal tabs
// yet, so this host holds the tab and prints what the pane's views would show.
//
// Standard input: "type <text>" types the text and Return into the pane; "split" adds a second
// pane beside it without moving the focus; "activate" makes the application the one in front; "focus <leaf id>" focuses a pane; "quit" ends.
// Standard output: "ready pane=<session id> leaf=<split leaf id>", then one line per change of what the pane shows.
#include "agents/AgentServices.h"
#include "agents/AgentStateEvents.h"
#include "agents/AIHookInstaller.h"
#include "foundation/OrvaneConfigFile.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneNotificationCenter.h"
#include "shell/OrvaneAppStateCoordinator.h"
#include "terminal/GhosttyApp.h"
#include "terminal/GhosttySession.h"
#include "terminal/GhosttySurfaceView.h"
#include "workspace/ProjectTab.h"

#include <glib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

using namespace orvane;

namespace {
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}
} // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    OrvaneConfigFile::shared();
    GhosttyApp::shared().initialize();
    // The user is looking elsewhere: attention goes to the desktop.
    // "activate" brings the user back.
    static bool active = false;
    GhosttyApp::shared().isApplicationActive = [] { return active; };
    GhosttySession::installAsPaneFactory();
    AgentServices::install();
    OrvaneIPCServer::shared().start();

    const char* home = std::getenv("HOME");
    std::filesystem::path folder = std::filesystem::path(home ? home : "/tmp") / "shop";
    std::filesystem::create_directories(folder);
    auto tab = ProjectTab::makeProject(folder, std::string("shop"));
    auto provider = std::make_shared<OrvaneAppStateCoordinator>(UUID::random());
    provider->tabs = [tab] { return std::vector<OrvaneAppStateProvider::TabRef>{tab}; };
    provider->tabIDs = [tab] { return std::vector<UUID>{tab->id}; };
    provider->activeTabID = [tab]() -> std::optional<UUID> { return tab->id; };
    OrvaneIPCServer::shared().registerProvider(provider, provider->ipcWindowID());

    auto session = std::dynamic_pointer_cast<GhosttySession>(tab->terminal());
    if (!session) {
        say("no terminal session");
        return 1;
    }
    HeadlessSurfaceView view({.cols = 120, .rows = 40});
    session->surfaceContext().nsView = &view;
    session->start();

    // What the pane's badge and attention pill show, printed whenever it changes.
    auto shown = std::make_shared<std::string>();
    session->addChangeObserver([session, shown] {
        std::string line = "pane state=" + std::string(toRaw(session->agentActivityState())) +
                           " unread=" + (session->hasUnreadNotification ? "1" : "0") +
                           " source=" + session->notificationSource.value_or("") +
                           " message=" + session->notificationMessage.value_or("");
        if (line == *shown) return;
        *shown = line;
        say(line);
    });
    AgentStateEvents::shared().addObserver(
        [](const UUID& pane, const std::string& state) { say("published pane=" + pane.uuidString() + " state=" + state); });
    OrvaneObservation toast("orvane.aiNotificationToast", [](const OrvaneNotification& n) {
        say("toast kind=" + n.userInfo.value("kind", "") + " source=" + n.userInfo.value("source", "") +
            " message=" + n.userInfo.value("message", ""));
    });
    OrvaneObservation clicked("orvane.activateSession", [](const OrvaneNotification& n) {
        say("activated session=" + n.userInfo.value("sessionID", ""));
    });
    OrvaneObservation failed("orvane.hookInstallationFailed", [](const OrvaneNotification& n) {
        say("installation failed: " + n.userInfo.dump());
    });

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread([loop, session, tab] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.rfind("type ", 0) == 0) {
                std::string text = line.substr(5) + "\r";
                MainQueue::async([session, text] { session->sendInputRaw(text); });
            } else if (line == "screen") {
                MainQueue::async([session] {
                    auto text = session->visibleScreenText();
                    say("screen:\n" + text.value_or("") + "\nend of screen");
                });
            } else if (line == "activate") {
                MainQueue::async([] { active = true; });
            } else if (line == "split") {
                MainQueue::async([tab] {
                    auto leaf = tab->splitFocused(SplitDirection::vertical, std::nullopt, std::nullopt, std::nullopt,
                                                  0, std::nullopt, false);
                    say("split leaf=" + (leaf ? leaf->uuidString() : std::string("none")));
                });
            } else if (line.rfind("focus ", 0) == 0) {
                auto id = UUID::parse(line.substr(6));
                MainQueue::async([tab, id] {
                    if (id) tab->setFocusedLeafID(*id);
                });
            } else if (line == "quit") {
                break;
            }
        }
        MainQueue::async([loop] { g_main_loop_quit(loop); });
    }).detach();
    // Ready once the hooks are installed and the socket listens.
    UUID leaf = tab->splitRoot->allLeaves().front().id;
    std::thread([session, leaf] {
        AIHookInstaller::installationGate().wait(30);
        MainQueue::async([session, leaf] {
            say("ready pane=" + session->id().uuidString() + " leaf=" + leaf.uuidString());
        });
    }).detach();
    g_main_loop_run(loop);
    session->stop();
    OrvaneIPCServer::shared().stop();
    return 0;
}
