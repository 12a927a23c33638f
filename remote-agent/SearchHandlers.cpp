/*
 * Runs text searches in a child process and turns its output into JSON matches. startSearch checks
 * the parameters, builds the command line and hands a SearchJob to the server's background
 * threads, where runSearch collects lines through parseSearchLine. A search with an id also holds
 * a cancel token from the registry, which cancelSearch can trigger from another request while the
 * child runs. The background thread releases the id first and then writes the response.
 */
#include "SearchHandlers.h"

#include "Utf8.h"

#include "AgentConnection.h"
#include "ChildProcess.h"
#include "ParamReader.h"
#include "ProgramLookup.h"
#include "RemoteAgentServer.h"

namespace orvane::agent {
namespace {

// All that a search needs once its request is gone, held by value so that the background thread
// depends on no caller's storage.
struct SearchJob {
    std::string workspaceID;
    std::string query;
    std::string root;
    std::vector<std::string> argv;
    std::string backend;
    std::size_t limit = 500;
};

// Blocks until the child process ends, so it belongs on a background thread. A null cancel token
// means that the search cannot be stopped by request.
WireValue runSearch(const SearchJob& job, const CancelToken* cancel, bool& cancelled) {
    WireValue matches = WireValue::array();
    bool truncated = false;
    bool lineTooLong = false;
    std::string pending;
    ChildProcess::Options o;
    o.argv = job.argv;
    o.workingDirectory = job.root;
    o.errorOutput = ChildProcess::ErrorOutput::discarded;
    o.timeLimit = std::chrono::seconds(30);
    o.cancel = cancel;
    // Chunks can end in the middle of a line, so the incomplete tail stays in pending until a
    // later chunk completes it. "a:1:x\nb:2" yields one match and keeps "b:2".
    o.onOutput = [&](std::string_view chunk) {
        pending.append(chunk);
        std::size_t start = 0;
        for (;;) {
            auto nl = pending.find('\n', start);
            if (nl == std::string::npos) break;
            std::string_view line(pending.data() + start, nl - start);
            start = nl + 1;
            // Checked when a further line turns up, not when the limit is reached. With a limit of
            // 500, exactly 500 lines leave truncated false and the next one sets it.
            if (matches.size() >= job.limit) {
                truncated = true;
                return false;
            }
            if (auto m = SearchHandlers::parseSearchLine(line, job.root)) {
                WireValue item = WireValue::object();
                item["path"] = m->path;
                item["line_number"] = m->lineNumber;
                item["line_text"] = m->lineText;
                matches.push_back(std::move(item));
            }
        }
        // Erasing once per chunk, not once per line, avoids shifting the rest of the buffer for
        // each match.
        pending.erase(0, start);
        // What remains here has no newline, so this bounds the memory that a single endless line
        // can take.
        if (pending.size() > SearchHandlers::kMaxLineBytes) {
            lineTooLong = true;
            return false;
        }
        return true;
    };
    auto result = ChildProcess::run(o);
    if (!lineTooLong && !truncated && !result.cancelled && !pending.empty() && matches.size() < job.limit) {
        // The last line may come without a newline.
        if (auto m = SearchHandlers::parseSearchLine(pending, job.root)) {
            WireValue item = WireValue::object();
            item["path"] = m->path;
            item["line_number"] = m->lineNumber;
            item["line_text"] = m->lineText;
            matches.push_back(std::move(item));
        }
    }
    cancelled = result.cancelled;
    WireValue out = WireValue::object();
    out["workspace_id"] = job.workspaceID;
    out["query"] = job.query;
    // No matches are sent as null, not as an empty array, so a client must accept both forms.
    out["matches"] = matches.empty() ? WireValue(nullptr) : matches;
    out["truncated"] = truncated;
    out["backend"] = job.backend;
    return out;
}

} // namespace

std::optional<SearchHandlers::Match> SearchHandlers::parseSearchLine(std::string_view line,
                                                                     std::string_view root) {
    auto first = line.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = line.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    Match m;
    std::string_view path = line.substr(0, first);
    std::string_view number = line.substr(first + 1, second - first - 1);
    // Stops at the first character that is not a digit; an empty number field stays 0.
    for (char c : number) {
        if (c < '0' || c > '9') break;
        m.lineNumber = m.lineNumber * 10 + (c - '0');
    }
    std::string_view text = line.substr(second + 1);
    if (text.size() > 500)
        m.lineText = trimmed(std::string(Utf8::prefix(text, 500)) + "...");
    else
        m.lineText = trimmed(text);
    if (!root.empty() && path.starts_with(root)) {
        path.remove_prefix(root.size());
        if (path.starts_with("/")) path.remove_prefix(1);
    }
    m.path = std::string(path);
    return m;
}

// Checks run from cheap to costly, and the search id is claimed last, so a refused request leaves
// no id behind in the registry.
std::optional<HandlerResult> SearchHandlers::startSearch(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    SearchJob job;
    job.workspaceID = p.string("workspace_id");
    job.query = p.string("query");
    std::string glob = p.string("glob");
    std::int64_t maxResults = p.integer("max_results");
    bool regex = p.boolean("regex");
    std::string searchID = p.string("search_id");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    if (job.workspaceID.empty()) return invalidParams("workspace_id is required");
    if (job.query.empty()) return invalidParams("query is required");
    if (job.query.size() > kMaxQueryBytes) return invalidParams("query too long");
    if (glob.size() > kMaxGlobBytes) return invalidParams("glob pattern too long");
    auto ws = ctx.server.workspaces().get(job.workspaceID);
    if (!ws) return operationFailed("workspace not found");
    job.root = ws->rootPath();
    // Zero and negative values mean the default: 0 becomes 500, 20 stays 20 and 9000 becomes 5000.
    job.limit = maxResults <= 0 ? 500 : static_cast<std::size_t>(std::min<std::int64_t>(maxResults, 5000));

    if (auto rg = lookPath("rg")) {
        job.backend = "rg";
        job.argv = {*rg, "--line-number", "--no-heading", "--color", "never", "--max-count", "5"};
        if (!regex) job.argv.push_back("--fixed-strings");
        if (!glob.empty()) job.argv.insert(job.argv.end(), {"--glob", glob});
    } else {
        job.backend = "grep";
        job.argv = {lookPath("grep").value_or("/usr/bin/grep"), "-r", "-n", "--color=never", "-m", "5"};
        if (!glob.empty()) job.argv.push_back("--include=" + glob);
    }
    // "--" ends the options, so a query such as "-v" is searched for instead of being read as a
    // flag. The root is given as the search path, which is why parseSearchLine strips it from the
    // results.
    job.argv.insert(job.argv.end(), {"--", job.query, job.root});

    std::shared_ptr<CancelToken> token;
    if (!searchID.empty()) {
        token = ctx.server.searches().begin(searchID);
        if (!token) return operationFailed("search already running: " + searchID);
    }
    // Copies for the background thread, because ctx lives on the stack of dispatch and is gone by
    // the time the search ends.
    remote::RPCRequest request = ctx.request;
    auto connection = ctx.connection;
    auto& server = ctx.server;
    // The reference to the server stays valid because its destructor waits for this work.
    server.runInBackground([job = std::move(job), token, searchID, request, connection, &server] {
        bool cancelled = false;
        WireValue result = runSearch(job, token.get(), cancelled);
        // The id is released before the reply goes out, so a client that has seen the reply can
        // use the same id again at once.
        if (token) server.searches().end(searchID, token);
        remote::RPCResponse response;
        response.id = request.id;
        if (cancelled)
            response.error =
                remote::RPCError::make(remote::RPCErrorCode::operationFailed, "search cancelled");
        else
            response.result = std::move(result);
        if (connection) connection->writeResponse(response);
    });
    return std::nullopt;
}

HandlerResult SearchHandlers::cancelSearch(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string searchID = p.string("search_id");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    // Saying "cancelled" for a search that was not running would report success for nothing.
    bool found = !searchID.empty() && ctx.server.searches().cancel(searchID);
    return remote::sortedObject({{"status", found ? "cancelled" : "not_running"}});
}

} // namespace orvane::agent
