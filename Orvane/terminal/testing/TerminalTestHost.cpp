// A window-less host of real terminal panes behind the socket, for end-to-end tests and
// benchmarks of the terminal methods while no application window can be driven. It opens one
// project tab on the folder given as its argument with a bash in its pane, serves the storage
// root that the command-line tool finds from HOME / ORVANE_PROFILE, prints "ready <socket>"
// and one "pane <leaf id> <session id>" line per pane, and reads commands from standard input:
//   split                 adds a pane running bash beside the focused one (prints its pane line)
//   label <leaf> <name>   gives a pane a label, as the user does from its title bar
//   focus <leaf>          focuses a pane
//   quit                  stops (so do end of input and SIGTERM)
// Typing into other panes is allowed while "orvane.agentTools.allowPaneSend" in the config
// file beside the socket is true (the "config" methods set it).
#include "ipc/ConfigHandler.h"
#include "ipc/OrvaneAppStateProvider.h"
#include "ipc/OrvaneIPCRouter.h"
#include "ipc/OrvaneIPCServer.h"
#include "terminal/GhosttyApp.h"
#include "terminal/GhosttySession.h"
#include "terminal/GhosttySurfaceView.h"
#include "terminal/TerminalProcessServices.h"
#include "terminal/TerminalHandler.h"
#include "workspace/ProjectTab.h"

#include "OrvaneStoragePaths.h"
#include "foundation/OrvaneConfigFile.h"
#include "platform/OrvaneUserDefaults.h"

#include "ipc/testing/ProfileServer.h"
#include "ipc/testing/StdinLines.h"

#include <cstdio>
#include <glib-unix.h>
#include <glib.h>
#include <list>
#include <signal.h>
#include <string>

using namespace orvane;

namespace {

GMainLoop* loop = nullptr;
std::shared_ptr<ProjectTab> tab;
std::list<HeadlessSurfaceView> views;

struct HostWindow : OrvaneAppStateProvider {
    UUID windowID = UUID::random();
    UUID ipcWindowID() const override { return windowID; }
    std::vector<TabRef> tabsGetter() override { return {tab}; }
    std::vector<UUID> tabIDsGetter() override { return {tab->id}; }
    std::optional<UUID> activeTabIDGetter() override { return tab->id; }
};

// Bash without the user's start-up files, telling its folder after each command as shells
// with integration do.
void startShell(const std::shared_ptr<GhosttySession>& s) {
    s->launchArguments = {"bash", "--norc", "--noprofile", "-i"};
    s->launchEnvironment = {{"PS1", "READY> "},
                            {"PROMPT_COMMAND", "printf '\\033]7;file://%s%s\\007' \"$HOSTNAME\" \"$PWD\""},
                            {"HISTFILE", "/dev/null"}};
    views.emplace_back(SurfaceGridMetrics{});
    s->surfaceContext().nsView = &views.back();
    s->start();
}

void printPane(const UUID& leaf) {
    auto l = tab->splitRoot->findLeaf(leaf);
    auto s = l ? std::dynamic_pointer_cast<GhosttySession>(l->content.sessionPtr()) : nullptr;
    if (!s) return;
    std::printf("pane %s %s %d\n", leaf.uuidString().c_str(), s->id().uuidString().c_str(),
                s->surface() ? int(s->surface()->childPID()) : -1);
}

void handleLine(const std::string& line) {
    auto space = line.find(' ');
    std::string command = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (command == "split") {
        if (auto leaf = tab->splitFocused(SplitDirection::horizontal)) {
            auto l = tab->splitRoot->findLeaf(*leaf);
            if (auto s = std::dynamic_pointer_cast<GhosttySession>(l->content.sessionPtr())) {
                if (!s->surface()) startShell(s);
            }
            printPane(*leaf);
        }
    } else if (command == "label" || command == "focus") {
        auto restSpace = rest.find(' ');
        auto leaf = UUID::parse(rest.substr(0, restSpace));
        if (leaf && command == "label")
            tab->setPaneName(*leaf, restSpace == std::string::npos ? std::nullopt
                                                                   : std::optional(rest.substr(restSpace + 1)));
        if (leaf && command == "focus") tab->setFocusedLeafID(*leaf);
        std::printf("%s\n", leaf ? "done" : "bad pane");
    } else if (command == "quit") {
        g_main_loop_quit(loop);
    } else if (!command.empty()) {
        std::printf("unknown %s\n", command.c_str());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvane-terminal-test-host FOLDER\n");
        return 64;
    }
    loop = g_main_loop_new(nullptr, FALSE);
    GhosttyApp::shared().initialize();
    GhosttySession::installAsPaneFactory();

    auto* configFile = testing::startProfileServer();
    if (!configFile) return 1;
    auto& server = OrvaneIPCServer::shared();
    auto terminal = std::make_shared<TerminalHandler>();
    terminal->setConsentSource([configFile] { return configFile->boolValue("orvane.agentTools.allowPaneSend"); });
    server.router().setHandler("terminal", terminal);

    tab = ProjectTab::makeProject(argv[1]);
    auto first = std::dynamic_pointer_cast<GhosttySession>(tab->terminal());
    if (!first) {
        std::fprintf(stderr, "the tab has no terminal pane\n");
        return 1;
    }
    startShell(first);
    auto window = std::make_shared<HostWindow>();
    server.registerProvider(window, window->windowID);
    TerminalActivityMonitor::shared().start();

    std::printf("ready %s\n", server.socketPath().c_str());
    printPane(tab->focusedLeafID());
    std::fflush(stdout);

    testing::StdinLines{loop, handleLine}.run();

    for (auto& s : tab->allSessions()) s->stop();
    server.stop();
    configFile->synchronize();
    g_main_loop_unref(loop);
    return 0;
}
