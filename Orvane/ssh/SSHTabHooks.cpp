/*
 * Links SSH connections to the tabs that use them. install routes the tabs' reachability requests
 * to the shared watcher and copies the bookmark hosts into the recent hosts. A drop travels from a
 * connection key to the matching tabs, then to a detached thread that checks each control socket,
 * and back to the main queue, where the tabs still in use are told. Tabs cross threads as weak
 * pointers, so a slow check keeps no closed tab alive.
 */
#include "ssh/SSHTabHooks.h"

#include "platform/MainQueue.h"
#include "platform/OrvaneLog.h"
#include "shell/RecentStores.h"
#include "ssh/SSHBookmarkStore.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/SSHConnectionManager.h"
#include "ssh/SSHReachabilityWatcher.h"
#include "workspace/ProjectTab.h"
#include "workspace/TabModels.h"
#include "workspace/TerminalPane.h"

#include <map>
#include <thread>

namespace orvane::SSHTabHooks {

void install() {
    auto& services = TabServices::shared();
    services.watchReachability = [](const UUID& tabID, const std::string& host, const std::optional<std::string>& user,
                                    std::optional<int> port, std::function<void()> onBack) {
        SSHReachabilityWatcher::shared().watch(tabID, host, user, port, std::move(onBack));
    };
    services.stopReachabilityWatch = [](const UUID& tabID) { SSHReachabilityWatcher::shared().stopWatching(tabID); };
    feedRecentHosts(SSHBookmarkStore::shared());
}

void feedRecentHosts(SSHBookmarkStore& store) {
    // The observer holds the store by reference, so the store must live as long as it can notify.
    // The direct call fills the list without waiting for a first change.
    auto feed = [&store] { RecentStores::sshHosts().save(store.allHosts()); };
    feed();
    store.addObserver(feed);
}

void attachTmuxOnHost(ProjectTab& tab, const std::string& session) {
    auto pane = tab.terminal();
    if (!pane || !tab.sshConnection) return;
    // The pane keeps the plain name while the command gets the exact-match form: "web" here,
    // "=web" below.
    pane->tmuxSessionName = session;
    // "=" asks tmux for exactly that session, never one whose name merely begins with it.
    auto cmd = SSHCommandBuilder::tmuxAttachLaunchCommand(*tab.sshConnection, "=" + session,
                                                          tab.sshBootstrapEnvironment(pane->id));
    pane->launchCommand = cmd.commandLine();
    pane->launchArguments = cmd.argv;
}

namespace {
// An SSH pane whose process still runs keeps its tab: that ssh has its own connection.
bool runsSSHTerminal(const TerminalPane& pane) {
    // A core terminal, connected or still pending, rules the pane out even when sshHost is set.
    if (!pane.sshHost || pane.coreTerminalAddress || pane.coreTerminalPending) return false;
    bool running = pane.hasSurface() || !pane.canvasBacking.expired();
    return running && !pane.childExited();
}
} // namespace

std::vector<std::shared_ptr<ProjectTab>> tabsAffectedByDrop(const std::vector<std::shared_ptr<ProjectTab>>& tabs,
                                                            const std::string& connectionKey) {
    std::vector<std::shared_ptr<ProjectTab>> out;
    for (auto& tab : tabs) {
        if (!tab || !tab->sshConnection) continue;
        auto& c = *tab->sshConnection;
        // The key covers host, user and port only, so tabs in other folders or on other control
        // sockets of that host match too.
        if (SSHConnectionManager::connectionKey(c.host, c.user, c.port) != connectionKey) continue;
        // One running SSH pane is enough to leave the tab out. A tab without a split tree has none
        // and is listed.
        bool kept = false;
        if (tab->splitRoot)
            for (auto& pane : tab->splitRoot->allSessions())
                if (pane && runsSSHTerminal(*pane)) kept = true;
        if (!kept) out.push_back(tab);
    }
    return out;
}

void handleConnectionDropped(const std::vector<std::shared_ptr<ProjectTab>>& tabs, const std::string& connectionKey) {
    auto affected = tabsAffectedByDrop(tabs, connectionKey);
    if (affected.empty()) return;
    OrvaneLog::console("[SSHResolver] domain=transport resolution=broadcast key=" + connectionKey +
            " tabs=" + std::to_string(affected.size()) + " action=sshConnectionDropped");
    // One socket check per control socket, whatever the number of tabs on it.
    struct Group {
        SSHConnectionInfo info;
        std::vector<std::weak_ptr<ProjectTab>> tabs;
    };
    std::map<std::string, Group> groups;
    for (auto& tab : affected) {
        auto& g = groups[tab->sshConnection->controlSocketPath];
        // The first tab's connection stands for its group: three tabs on two sockets make two
        // groups and at most two checks.
        if (g.tabs.empty()) g.info = *tab->sshConnection;
        g.tabs.push_back(tab);
    }
    std::thread([groups = std::move(groups)] {
        std::vector<std::weak_ptr<ProjectTab>> dropped;
        for (auto& [path, g] : groups) {
            // Tabs with an empty socket path have nothing to check and count as dropped.
            if (!path.empty() && SSHConnectionManager::isSocketAlive(g.info)) continue; // back already
            dropped.insert(dropped.end(), g.tabs.begin(), g.tabs.end());
        }
        if (dropped.empty()) return;
        MainQueue::async([dropped = std::move(dropped)] {
            // The check took time, so each tab is tested again here: it may be gone, closing or
            // without a connection by now.
            for (auto& weak : dropped)
                if (auto tab = weak.lock(); tab && tab->sshConnection && !tab->isClosing)
                    tab->handleRemoteAgentDisconnect(true);
        });
    }).detach();
}

} // namespace orvane::SSHTabHooks
