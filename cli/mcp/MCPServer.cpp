/*
 * Answers an agent's JSON-RPC messages from the tool table. serve() reads a message per line and
 * replies to quick methods itself; tools/list and tools/call go to detached threads, which run
 * toolsList() and callTool(). Each thread owns an eventfd, handed down to the sockets it opens so
 * that a cancellation can break them off. The reading thread and the call threads share the
 * in-flight map and the running count under one mutex, and standard output under another. Consent
 * is asked of the application on each listing and each call, so nothing about it is remembered
 * here.
 */
#include "mcp/MCPServer.h"

#include "CLIError.h"
#include "IPCClient.h"
#include "OutputFormatter.h"
#include "mcp/MCPTool.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace {

constexpr const char* kServerVersion = "2026.11";

// Held for a whole line, because replies come from the reading thread and from call threads, and a
// long write may take several passes.
std::mutex writeMutex;

// One line per reply, straight to the descriptor; a closed pipe means the agent is gone.
void send(const JSONValue& reply) {
    std::string line;
    try {
        line = reply.dump();
    } catch (const std::exception&) {
        return;
    }
    line += '\n';
    std::lock_guard lock(writeMutex);
    const char* p = line.data();
    std::size_t left = line.size();
    // A pipe may take less than was offered: if 4096 of 10000 bytes go out, p moves on by 4096 and
    // the loop writes the other 5904.
    while (left > 0) {
        ssize_t w = ::write(STDOUT_FILENO, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) std::_Exit(0);
        p += w;
        left -= static_cast<std::size_t>(w);
    }
}

JSONValue resultReply(const JSONValue& id, JSONValue result) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

JSONValue errorReply(const JSONValue& id, int code, const std::string& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// A call in flight, found by its id when the agent cancels it.
struct InFlight {
    int cancelFd = -1;
    // Read and written under serve()'s mutex.
    bool cancelled = false;
};

} // namespace

JSONValue MCPServer::initializeResult(const JSONValue& params) {
    std::string version = kDefaultProtocolVersion;
    if (params.is_object()) {
        auto it = params.find("protocolVersion");
        if (it != params.end() && it->is_string()) {
            const std::string& asked = it->get_ref<const std::string&>();
            // A version from this list is echoed back; anything else gets the default. Asked for
            // "2025-03-26", the server answers the same, and asked for "2020-01-01" it answers
            // "2025-06-18".
            if (asked == "2025-06-18" || asked == "2025-03-26" || asked == "2024-11-05") version = asked;
        }
    }
    return {{"protocolVersion", version},
            {"capabilities", {{"tools", JSONValue::object()}}},
            {"serverInfo", {{"name", "orvane"}, {"version", kServerVersion}}}};
}

bool MCPServer::consentGranted(const std::string& key, int cancelFd) const {
    auto client = IPCClient::create(socketPath_, std::nullopt, cancelFd);
    if (!client) return false;
    auto value = (*client)->call("config.get", {{"key", key}});
    (*client)->close();
    // Anything but a literal true counts as no consent: a failed connection, a failed call, a null
    // or the string "true".
    return value && value->is_boolean() && value->get<bool>();
}

JSONValue MCPServer::toolsList(int cancelFd) const {
    JSONValue tools = JSONValue::array();
    for (const MCPTool& tool : MCPTools::all()) {
        if (tool.consentKey && !consentGranted(*tool.consentKey, cancelFd)) continue;
        tools.push_back({{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.schema}});
    }
    return {{"tools", tools}};
}

JSONValue MCPServer::callTool(const JSONValue& params, int cancelFd) const {
    auto nameIt = params.find("name");
    if (nameIt == params.end() || !nameIt->is_string()) return MCPArgs::toolError("Unknown tool: ?");
    const std::string& name = nameIt->get_ref<const std::string&>();
    const MCPTool* tool = nullptr;
    // The loop has no break, so of two rows with one name the later would win. The pointer stays
    // good because the table is never rebuilt.
    for (const MCPTool& row : MCPTools::all())
        if (row.name == name) tool = &row;
    if (!tool) return MCPArgs::toolError("Unknown tool: " + name);
    if (tool->consentKey && !consentGranted(*tool->consentKey, cancelFd))
        // Says who decides, never how: the agent must not go looking for the switch.
        return MCPArgs::toolError("Unknown tool: " + name +
                                  ". This tool is turned off in Orvane, and only the user can turn it on.");
    auto argsIt = params.find("arguments");
    JSONValue args = argsIt != params.end() && argsIt->is_object() ? *argsIt : JSONValue::object();

    auto client = IPCClient::create(socketPath_, std::nullopt, cancelFd);
    try {
        if (!client) {
            // Without the application, a row that has an offline handler still answers; the others
            // report an error. Both come back as normal results, the error marked by isError, not
            // as JSON-RPC errors.
            if (tool->offline) return MCPArgs::toolText(OutputFormatter::json(tool->offline(args)));
            return MCPArgs::toolError("Orvane is not running, so this tool has nothing to act on.");
        }
        JSONValue value = tool->invoke(**client, args);
        std::string text = OutputFormatter::json(value);
        // A row's own wrapper takes precedence over the general web fence. The page address is
        // asked for after the tool has run, so for a tool that navigates it is read from the state
        // the tool left behind.
        if (tool->untrustedWrapper)
            text = tool->untrustedWrapper(text, args);
        else if (tool->returnsUntrustedContent)
            text = MCPArgs::wrapUntrusted(text, MCPArgs::pageURL(**client, args));
        (*client)->close();
        return MCPArgs::toolText(text);
    } catch (const MCPToolError& e) {
        return MCPArgs::toolError(e.what());
    } catch (const CLIError& e) {
        return MCPArgs::toolError(e.description());
    } catch (const std::exception& e) {
        return MCPArgs::toolError(e.what());
    }
}

void MCPServer::serve() {
    std::mutex mutex;
    std::condition_variable idle;
    std::map<std::string, std::shared_ptr<InFlight>> inFlight;
    // Counted apart from the map: a reused id replaces the earlier entry, and an entry is erased
    // before its reply goes out, so the map's size would come out too low.
    int running = 0;

    auto runConcurrently = [&](JSONValue id, std::function<JSONValue(int)> work) {
        auto call = std::make_shared<InFlight>();
        call->cancelFd = ::eventfd(0, EFD_CLOEXEC);
        // The dumped form keeps the number 1 and the string "1" apart as keys.
        std::string key = id.dump();
        {
            std::lock_guard lock(mutex);
            inFlight[key] = call;
            ++running;
        }
        std::thread([&, id = std::move(id), key, call, work = std::move(work)] {
            JSONValue result = work(call->cancelFd);
            bool cancelled;
            {
                std::lock_guard lock(mutex);
                // The flag is read and the entry erased under one lock. A cancellation therefore
                // lands before this point and silences the reply, or finds no entry; it cannot
                // write to the descriptor once that is closed below.
                cancelled = call->cancelled;
                auto it = inFlight.find(key);
                // Compares the call as well as the key, so that a finished call leaves alone a
                // newer one that reused its id.
                if (it != inFlight.end() && it->second == call) inFlight.erase(it);
            }
            // A cancelled request gets no reply: the agent has stopped waiting for it.
            if (!cancelled) send(resultReply(id, std::move(result)));
            ::close(call->cancelFd);
            // Counted down after the reply is sent, so serve() cannot return while an answer is
            // still on its way.
            std::lock_guard lock(mutex);
            if (--running == 0) idle.notify_all();
        }).detach();
    };

    auto cancel = [&](const std::string& key) {
        std::lock_guard lock(mutex);
        auto it = inFlight.find(key);
        if (it == inFlight.end()) return;
        it->second->cancelled = true;
        std::uint64_t one = 1;
        [[maybe_unused]] auto w = ::write(it->second->cancelFd, &one, sizeof one);
    };

    std::string line;
    while (std::getline(std::cin, line)) {
        auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        auto last = line.find_last_not_of(" \t\r");
        // Trims the carriage return of a CRLF ending too: "  {}\r" has first 2 and last 3, which
        // leaves the two characters "{}".
        auto message = parseJSON(std::string_view(line).substr(first, last - first + 1));
        if (!message || !message->is_object()) {
            send(errorReply(nullptr, -32700, "Parse error"));
            continue;
        }
        bool hasID = message->contains("id");
        JSONValue id = hasID ? (*message)["id"] : JSONValue();
        auto methodIt = message->find("method");
        if (methodIt == message->end() || !methodIt->is_string()) {
            if (hasID) send(errorReply(id, -32600, "Invalid request"));
            continue;
        }
        std::string method = methodIt->get<std::string>();
        auto paramsIt = message->find("params");
        JSONValue params = paramsIt != message->end() && paramsIt->is_object() ? *paramsIt : JSONValue::object();
        // Without an id the message is a notification and gets no answer, whatever its method. An
        // id that is present but null still counts as a request.
        if (!hasID) {
            if (method == "notifications/cancelled" && params.contains("requestId"))
                cancel(params["requestId"].dump());
            continue;
        }
        if (method == "initialize")
            send(resultReply(id, initializeResult(params)));
        else if (method == "ping")
            send(resultReply(id, JSONValue::object()));
        else if (method == "tools/list")
            runConcurrently(id, [this](int cancelFd) { return toolsList(cancelFd); });
        else if (method == "tools/call")
            runConcurrently(id, [this, params](int cancelFd) { return callTool(params, cancelFd); });
        else
            send(errorReply(id, -32601, "Method not found: " + method));
    }
    // The end of input ends no call: a client that wrote its requests and closed its end
    // still reads the answers.
    std::unique_lock lock(mutex);
    // The detached threads hold references to the mutex, the map and the count on this stack
    // frame, so returning earlier would leave them pointing at dead variables.
    idle.wait(lock, [&] { return running == 0; });
}

} // namespace orvane
