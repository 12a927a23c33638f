#include "agents/AgentServices.h"

#include "agents/AINotificationHandler.h"
#include "agents/AIHookInstaller.h"
#include "agents/AgentStateEvents.h"
#include "ipc/EventHandler.h"
#include "ipc/OrvaneIPCServer.h"

namespace orvane {

void AgentServices::install() {
    auto& router = OrvaneIPCServer::shared().router();
    router.setHandler("ai", std::make_shared<AINotificationHandler>());
    router.eventHandler().setAgentStateSnapshotSource([] { return AgentStateEvents::shared().snapshot(); });
    AgentStateEvents::shared().start();
    AIHookInstaller::installOnce();
}

} // namespace orvane
