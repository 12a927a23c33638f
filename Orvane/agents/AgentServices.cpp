#include "agents/AgentServices.h"

#include "agents/AINotificationHandler.h"
#include "agents/AINotifyBridge.h"
#include "agents/AIHookInstaller.h"
#include "agents/AgentStateEvents.h"
#include "agents/AgentToolsSettings.h"
#include "agents/ClaudeGlobalHooks.h"
#include "agents/HandoffStore.h"
#include "agents/MulvoHandler.h"
#include "platform/OrvaneNotificationCenter.h"
#include "remote/RemoteControlServer.h"
#include "workspace/TabModels.h"

#include <thread>
#include "ipc/EventHandler.h"
#include "ipc/OrvaneIPCServer.h"

namespace orvane {

void AgentServices::install() {
    auto& router = OrvaneIPCServer::shared().router();
    router.setHandler("ai", std::make_shared<AINotificationHandler>());
    router.setHandler("mulvo", std::make_shared<MulvoHandler>([]() -> ClaudeGlobalHooks& { return ClaudeGlobalHooks::shared(); }));
    AINotifyBridge::shared().start(RemoteControlServer::shared().router());
    AINotifyBridge::serveOverSocket(router);
    router.eventHandler().setAgentStateSnapshotSource([] { return AgentStateEvents::shared().snapshot(); });
    AgentStateEvents::shared().start();
    // Old hand-off files go when a project tab opens.
    TabModelFactory::shared().sweepHandoff = [](const std::filesystem::path& stateRoot) {
        HandoffStore::sweep(stateRoot, std::filesystem::file_time_type::clock::now());
    };
    // A pane focused within its tab is announced at once, not at the next scan.
    TabServices::shared().checkFocus = [] { AgentStateEvents::shared().checkFocus(); };
    AIHookInstaller::installOnce();
    // The MCP switch adds or removes the agents' entries at once, off the main thread.
    static OrvaneObservation mcpSwitch(AgentToolsSettings::mcpEnabledDidChange, [](const OrvaneNotification&) {
        std::thread([] { AIHookInstaller::syncMcpServerEntries(AIHookInstaller::Context::ofApplication()); }).detach();
    });
}

} // namespace orvane
