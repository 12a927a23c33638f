/*
 * Answers socket requests about the Claude hook. handle rejects unknown actions and bad parameters
 * at once, then moves to the main queue, where the hooks object is used. Status and change
 * requests share one reply callback.
 */
#include "agents/MulvoHandler.h"

#include "agents/ClaudeGlobalHooks.h"
#include "ipc/OrvaneIPCConnection.h"
#include "platform/MainQueue.h"

namespace orvane {

MulvoHandler::MulvoHandler(std::function<ClaudeGlobalHooks&()> hooks) : hooks_(std::move(hooks)) {}

void MulvoHandler::handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                          const IPCConnectionRef& connection) {
    if (action != "claude_hooks") {
        connection->send(IPCResponse::failure(requestID, IPCErrorCode::methodNotFound,
                                              OrvaneIPCRouter::methodNotFound("mulvo." + action)));
        return;
    }
    std::string what = "status";
    if (params.is_object() && params.contains("action")) {
        const auto& a = params["action"];
        // A value that is not a string becomes empty and fails the check below, while an absent
        // one means status.
        what = a.is_string() ? a.get<std::string>() : std::string();
    }
    if (what != "status" && what != "add" && what != "remove") {
        connection->send(
            IPCResponse::failure(requestID, IPCErrorCode::invalidParams, "action is status, add or remove"));
        return;
    }
    // Captures copies, so the task does not depend on this handler still existing.
    MainQueue::async([hooks = hooks_, what, requestID, connection] {
        auto& h = hooks();
        // May run long after this task, once the user has answered. It refers to the hooks object,
        // which must still exist then, and reads its state at reply time, so a success reports the
        // result of the change.
        auto answer = [&h, requestID, connection](const std::expected<void, std::string>& outcome) {
            if (!outcome) {
                connection->send(IPCResponse::failure(requestID, IPCErrorCode::internalError, outcome.error()));
                return;
            }
            connection->send(IPCResponse::success(requestID, JSONValue{{"installed", h.isInstalled()},
                                                                       {"settings", h.paths().settings.string()},
                                                                       {"script", h.paths().script.string()}}));
        };
        if (what == "status") {
            // Rereads the file so that edits made by other programs are reported.
            h.refresh();
            return answer({});
        }
        // A change of the user's own agent settings is made only after they agree in the application.
        h.requestChange(what == "add", answer);
    });
}

} // namespace orvane
