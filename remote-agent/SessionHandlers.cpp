/*
 * Answers the handshake, the time query and the shutdown request without keeping any state between
 * calls.
 */
#include "SessionHandlers.h"

#include "ParamReader.h"
#include "ProgramLookup.h"

#include <ctime>

namespace orvane::agent {

HandlerResult SessionHandlers::hello(HandlerContext& ctx) {
    std::string clientVersion;
    const auto& params = ctx.request.params;
    // The parameters are optional here: without them the version stays empty and the update notice
    // is left out.
    if (params && !params->is_null()) {
        ParamReader p(params);
        std::string v = p.string("client_version");
        if (p.ok()) clientVersion = v; // a malformed hello still gets an answer
    }
    WireValue capabilities = WireValue::object();
    capabilities["watch_mode"] = "polling";
    // Looked up on each hello, so the reply follows what is installed at that moment.
    capabilities["search_backend"] = lookPath("rg") ? "rg" : "grep";
    capabilities["write_file"] = true;
    capabilities["reconnect"] = true;
    capabilities["git_snapshot"] = true;
    capabilities["git_read_blob"] = true;
    capabilities["git_worktree"] = true;

    WireValue result = WireValue::object();
    result["agent_version"] = remote::kAgentVersion;
    result["protocol_version"] = remote::kProtocolVersion;
    result["capabilities"] = std::move(capabilities);
    // The notice appears only when the client is older than the agent; an equal or newer client
    // gets no such field.
    if (!clientVersion.empty() && remote::isVersionOlder(clientVersion, remote::kAgentVersion)) {
        WireValue update = WireValue::object();
        update["agent_version"] = remote::kAgentVersion;
        update["message"] = std::string("Orvane ") + remote::kAgentVersion +
                            " is available. Update the app to get the latest features.";
        result["update_available"] = std::move(update);
    }
    return result;
}

// Whole seconds since the Unix epoch, by the host's clock.
HandlerResult SessionHandlers::ping(HandlerContext&) {
    return remote::sortedObject({{"time", static_cast<std::int64_t>(std::time(nullptr))}});
}

// Only builds the reply. serveConnection recognises the method name, runs the shutdown hook and
// ends the connection.
HandlerResult SessionHandlers::shutdown(HandlerContext&) {
    return remote::sortedObject({{"status", "shutting_down"}});
}

} // namespace orvane::agent
