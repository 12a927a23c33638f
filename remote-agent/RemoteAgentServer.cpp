/*
 * Reads newline-ended requests from a socket, routes each by method name to a handler and writes
 * the reply. serveConnection cuts lines out of one fixed buffer, dispatch picks the handler from a
 * table, and answer turns its result into a response carrying the request's id. A search takes its
 * own branch, because it normally has no reply yet when dispatch returns; it finishes on a thread
 * from runInBackground and writes to the connection itself. The destructor waits until those
 * threads have done their work, since they still use the server's registries.
 */
#include "RemoteAgentServer.h"

#include "AgentConnection.h"
#include "FileHandlers.h"
#include "GitBranchHandlers.h"
#include "GitStatusHandlers.h"
#include "GitWorktreeHandlers.h"
#include "SearchHandlers.h"
#include "SessionHandlers.h"
#include "TmuxHandlers.h"
#include "WorkspaceHandlers.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <unordered_map>
#include <vector>

namespace orvane::agent {
namespace {

using Handler = HandlerResult (*)(HandlerContext&);

// One row of the dispatch table: the function to call and how its reply treats an absent id.
struct MethodEntry {
    Handler handler;
    // These answer "id":null when the request has none (their id is echoed as sent).
    bool echoesRawID = false;
};

// Built on the first call and shared by all connections; nothing changes it afterwards, so lookups
// need no lock. The keys are views of string literals, which live as long as the program. A key
// made from a temporary string would dangle. "search" has no row because dispatch handles it
// before looking here.
const std::unordered_map<std::string_view, MethodEntry>& methodTable() {
    static const std::unordered_map<std::string_view, MethodEntry> table = {
        {"hello", {&SessionHandlers::hello}},
        {"ping", {&SessionHandlers::ping}},
        {"shutdown", {&SessionHandlers::shutdown}},
        {"open_workspace", {&WorkspaceHandlers::openWorkspace}},
        {"build_snapshot", {&WorkspaceHandlers::buildSnapshot}},
        {"get_snapshot", {&WorkspaceHandlers::getSnapshot}},
        {"subscribe_snapshot", {&WorkspaceHandlers::subscribeSnapshot}},
        {"list_dir", {&FileHandlers::listDir}},
        {"read_file", {&FileHandlers::readFile}},
        {"write_file", {&FileHandlers::writeFile}},
        {"delete_file", {&FileHandlers::deleteFile}},
        {"stat", {&FileHandlers::stat}},
        {"fs_symlink", {&FileHandlers::fsSymlink, true}},
        {"git_snapshot", {&GitStatusHandlers::gitSnapshot}},
        {"git_read_blob", {&GitStatusHandlers::gitReadBlob}},
        {"git_ai_context", {&GitStatusHandlers::gitAIContext}},
        {"git_check_ignore", {&GitStatusHandlers::gitCheckIgnore, true}},
        {"git_branch_list", {&GitBranchHandlers::branchList}},
        {"git_branch_create", {&GitBranchHandlers::branchCreate}},
        {"git_branch_switch", {&GitBranchHandlers::branchSwitch}},
        {"git_branch_checkout_remote", {&GitBranchHandlers::branchCheckoutRemote}},
        {"git_commit", {&GitBranchHandlers::commit}},
        {"git_push", {&GitBranchHandlers::push}},
        {"git_worktree_list", {&GitWorktreeHandlers::list, true}},
        {"git_worktree_add", {&GitWorktreeHandlers::add, true}},
        {"git_worktree_remove", {&GitWorktreeHandlers::remove, true}},
        {"git_worktree_prune", {&GitWorktreeHandlers::prune, true}},
        {"cancel_search", {&SearchHandlers::cancelSearch}},
        {"tmux.list_sessions", {&TmuxHandlers::listSessions}},
        {"tmux.create_session", {&TmuxHandlers::createSession}},
        {"tmux.kill_session", {&TmuxHandlers::killSession}},
        {"tmux.session_info", {&TmuxHandlers::sessionInfo}},
        {"tmux.configure", {&TmuxHandlers::configure}},
    };
    return table;
}

// Fills exactly one of error, encodedResult and result. The error is checked first, since the
// result may be dereferenced only when there is none. A payload that is already encoded wins over
// the plain value.
remote::RPCResponse answer(const remote::RPCRequest& request, bool echoesRawID, HandlerResult result) {
    remote::RPCResponse response;
    response.id = request.id;
    response.nullWhenNoID = echoesRawID;
    if (!result)
        response.error = std::move(result.error());
    else if (result->encoded)
        response.encodedResult = std::move(result->encoded);
    else
        response.result = std::move(result->value);
    return response;
}

} // namespace

// Returns an owned copy without white space at either end, or an empty string when there is
// nothing else. For " ab\n" the first kept index is 1 and the last is 2, so substr(1, 2) gives
// "ab".
std::string trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    auto b = text.find_first_not_of(kSpace);
    if (b == std::string_view::npos) return {};
    auto e = text.find_last_not_of(kSpace);
    return std::string(text.substr(b, e - b + 1));
}

// The members are destroyed only after this body, so waiting here keeps the search registry, the
// mutex and the condition variable alive for work that is still running.
RemoteAgentServer::~RemoteAgentServer() {
    std::unique_lock lock(backgroundMu_);
    backgroundDone_.wait(lock, [this] { return backgroundRunning_ == 0; });
}

// The work must not throw: an exception that leaves a thread's function ends the process.
void RemoteAgentServer::runInBackground(std::function<void()> work) {
    {
        // Counted before the thread exists, so a destructor that runs right after this call cannot
        // see zero and leave too early.
        std::lock_guard lock(backgroundMu_);
        ++backgroundRunning_;
    }
    std::thread([this, work = std::move(work)] {
        work();
        // The lock is held through notify_all, so the destructor cannot return from its wait and
        // destroy the condition variable while it is being notified.
        std::lock_guard lock(backgroundMu_);
        if (--backgroundRunning_ == 0) backgroundDone_.notify_all();
    }).detach();
}

std::optional<remote::RPCResponse>
RemoteAgentServer::dispatch(const remote::RPCRequest& request,
                            const std::shared_ptr<AgentConnection>& connection) {
    // An early reply means the search was refused and is answered like any other request. None
    // means it has started and will write its own response later.
    if (request.method == "search") {
        HandlerContext ctx{*this, request, connection};
        auto early = SearchHandlers::startSearch(ctx);
        if (!early) return std::nullopt;
        return answer(request, false, std::move(*early));
    }
    const auto& table = methodTable();
    auto it = table.find(request.method);
    if (it == table.end()) {
        remote::RPCResponse response;
        response.id = request.id;
        response.error = remote::RPCError::make(remote::RPCErrorCode::methodNotFound,
                                                "method not found: " + request.method);
        return response;
    }
    HandlerContext ctx{*this, request, connection};
    auto result = it->second.handler(ctx);
    // The handler has sent its reply itself, so a second one for the same id must not follow.
    if (result && result->alreadyWritten) return std::nullopt;
    return answer(request, it->second.echoesRawID, std::move(result));
}

void RemoteAgentServer::serveConnection(const std::shared_ptr<AgentConnection>& connection,
                                        const ConnectionHooks& hooks) {
    auto log = [&](const std::string& line) {
        if (hooks.log) hooks.log(line);
    };
    // The buffer does not grow: a line that does not fit, newline included, ends the connection.
    std::vector<char> buffer(remote::kMaxLineBytes);
    // Bytes from start to end are unread input, and those before scanned are known to hold no
    // newline. A long line that arrives in pieces is therefore searched only once.
    std::size_t start = 0, end = 0, scanned = 0;
    for (;;) {
        auto* nl = static_cast<char*>(std::memchr(buffer.data() + scanned, '\n', end - scanned));
        if (!nl) {
            // Moves the unfinished line to the front so that the whole buffer is available to it.
            // With start 100 and end 130, the 30 bytes move to 0 and end becomes 30.
            if (start > 0) {
                std::memmove(buffer.data(), buffer.data() + start, end - start);
                end -= start;
                start = 0;
            }
            scanned = end;
            // This test must come before recv: with a full buffer the length asked for would be 0,
            // and the 0 returned would look like a closed connection.
            if (end == buffer.size()) {
                log("connection read error: line too long\n");
                return;
            }
            ssize_t n = ::recv(connection->fd(), buffer.data() + end, buffer.size() - end, 0);
            // A signal interrupted the call before data arrived; the connection is still good.
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) return;
            if (n < 0) {
                log(std::string("connection read error: ") + std::strerror(errno) + "\n");
                return;
            }
            end += static_cast<std::size_t>(n);
            continue;
        }
        std::size_t lineEnd = static_cast<std::size_t>(nl - buffer.data());
        // This is a view into the buffer, so it holds only until the next pass moves or overwrites
        // the bytes.
        std::string_view line(buffer.data() + start, lineEnd - start);
        start = scanned = lineEnd + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (hooks.onActivity) hooks.onActivity();

        auto request = remote::decodeRequest(line);
        if (!request) {
            // A line that cannot be decoded gets an error reply, and the connection stays open for
            // the next one.
            if (!connection->writeResponse(remote::parseErrorResponse())) return;
            continue;
        }
        if (request->method == "shutdown") {
            // The reply is written before the hook runs, so the client can receive it before the
            // hook begins to stop things. A failed write does not hold up the shutdown.
            if (auto response = dispatch(*request, connection)) connection->writeResponse(*response);
            if (hooks.onShutdown) hooks.onShutdown();
            return;
        }
        auto response = dispatch(*request, connection);
        if (response && !connection->writeResponse(*response)) {
            log("write error, closing connection\n");
            return;
        }
    }
}

} // namespace orvane::agent
