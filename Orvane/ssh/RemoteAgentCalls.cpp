// The typed calls of the remote agent client: params as the agent reads them, results read
// leniently (a missing field or one of another type takes its default).
#include "ssh/RemoteAgentConnection.h"

#include "platform/OrvaneLog.h"
#include "ssh/RemoteAgentJSON.h"

namespace orvane {

using RemoteAgentJSON::member;
using RemoteAgentJSON::objectsIn;

namespace {

// The error for an answer that arrived but is not the kind of JSON the call needs, as distinct
// from r.error(), which passes on a failed request unchanged.
const std::string kUnexpected = RemoteAgentConnection::rpcError("unexpected response");

// Nothing is decoded here: the caller must look at the encoding before using the content. An
// answer of {"content": "hi"} gives "hi", "utf8" and size 0, because size is the agent's own
// figure and is not measured from the content.
RemoteAgentConnection::FileContent fileContent(const JSONValue& r) {
    return {member<std::string>(r, "content", ""), member<std::string>(r, "encoding", "utf8"),
            member<std::int64_t>(r, "size", 0)};
}

} // namespace

// Reports false only when the request itself fails; an answer without capabilities, or one that is
// no object, still completes with true. The callback holds the connection weakly, so a pending
// request does not keep it alive through this capture, and capabilities are dropped if it has
// gone. The connection must be owned by a shared_ptr for the weak pointer to work.
void RemoteAgentConnection::hello(const std::string& clientVersion, std::function<void(bool)> completion) {
    std::weak_ptr<RemoteAgentConnection> weak = weak_from_this();
    request("hello", JSONValue{{"client_version", clientVersion}}, 10,
            [weak, completion = std::move(completion)](Result<JSONValue> r) {
                if (!r) return completion(false);
                if (r->is_object()) {
                    if (auto caps = r->find("capabilities"); caps != r->end() && caps->is_object())
                        if (auto self = weak.lock()) {
                            // The guard ends with this block, so stateLock_ is free again by the
                            // time completion runs.
                            std::lock_guard g(self->stateLock_);
                            self->capabilities_ = *caps;
                        }
                    // A newer agent is spoken to in protocol 1 all the same.
                    if (auto v = member<std::int64_t>(*r, "protocol_version", 0); v > 1)
                        OrvaneLog::console("[RemoteAgent] Warning: agent protocol " + std::to_string(v) +
                                           " > supported 1");
                }
                completion(true);
            });
}

// Any successful answer counts as alive; its body is not looked at.
void RemoteAgentConnection::ping(std::function<void(bool)> completion) {
    request("ping", std::nullopt, 10,
            [completion = std::move(completion)](Result<JSONValue> r) { completion(r.has_value()); });
}

// A workspace_id that is a string is required, since the later calls are addressed by it. The root
// is optional: opening "/srv/app" with an answer that has no root_path gives "/srv/app" back as
// the root.
void RemoteAgentConnection::openWorkspace(const std::string& path,
                                          std::function<void(Result<OpenedWorkspace>)> completion) {
    std::weak_ptr<RemoteAgentConnection> weak = weak_from_this();
    request("open_workspace", JSONValue{{"path", path}}, 10,
            [weak, path, completion = std::move(completion)](Result<JSONValue> r) {
                if (!r) return completion(std::unexpected(r.error()));
                // For an answer that is no object the iterator is only a placeholder; the next
                // test checks is_object() first and so never looks through it.
                auto id = r->is_object() ? r->find("workspace_id") : r->end();
                if (!r->is_object() || id == r->end() || !id->is_string())
                    return completion(std::unexpected(rpcError("missing workspace_id")));
                OpenedWorkspace opened{id->get<std::string>(), member<std::string>(*r, "root_path", path)};
                // Set before completion runs, so the callback already sees the agent's root on the
                // connection. The workspace id is not stored here; launchProxy() does that from
                // the result.
                if (auto self = weak.lock()) self->workspacePath = opened.rootPath;
                completion(opened);
            });
}

// The entries go to storeSnapshot() on the connection, and the caller gets just their number and
// the version. launchProxy() takes a count of zero as a sign that a snapshot must be built, so an
// object without entries is a success here and not an error.
void RemoteAgentConnection::getSnapshot(const std::string& workspaceID,
                                        std::function<void(Result<SnapshotCount>)> completion) {
    std::weak_ptr<RemoteAgentConnection> weak = weak_from_this();
    request("get_snapshot", JSONValue{{"workspace_id", workspaceID}}, 30,
            [weak, completion = std::move(completion)](Result<JSONValue> r) {
                if (!r) return completion(std::unexpected(r.error()));
                if (!r->is_object()) return completion(std::unexpected(kUnexpected));
                auto self = weak.lock();
                // Stored before completion is called, so a callback that goes on to use the
                // connection finds the snapshot handed over already. If the connection has gone,
                // the count is still reported.
                if (self) self->storeSnapshot(*r);
                completion(SnapshotCount{member<std::int64_t>(*r, "version", 0), objectsIn(*r, "entries").size()});
            });
}

// Works like getSnapshot(), except that an answer which is no object counts as a success with a
// default SnapshotCount, and nothing is stored.
void RemoteAgentConnection::buildSnapshot(const std::string& workspaceID, bool showHidden, int maxDepth,
                                          std::function<void(Result<SnapshotCount>)> completion) {
    JSONValue params{{"workspace_id", workspaceID}, {"show_hidden", showHidden}};
    // Zero or a negative depth means that no limit is sent: launchProxy() passes 4 and sends
    // "max_depth": 4, while 0 leaves the key out.
    if (maxDepth > 0) params["max_depth"] = maxDepth;
    std::weak_ptr<RemoteAgentConnection> weak = weak_from_this();
    request("build_snapshot", std::move(params), 60, [weak, completion = std::move(completion)](Result<JSONValue> r) {
        if (!r) return completion(std::unexpected(r.error()));
        if (!r->is_object()) return completion(SnapshotCount{});
        if (auto self = weak.lock()) self->storeSnapshot(*r);
        completion(SnapshotCount{member<std::int64_t>(*r, "version", 0), objectsIn(*r, "entries").size()});
    });
}

void RemoteAgentConnection::subscribeSnapshot(const std::string& workspaceID, bool showHidden,
                                              std::function<void(bool)> completion) {
    // Completion learns only whether the agent accepted the subscription; whatever else the answer
    // holds is ignored.
    request("subscribe_snapshot", JSONValue{{"workspace_id", workspaceID}, {"show_hidden", showHidden}}, 10,
            [completion = std::move(completion)](Result<JSONValue> r) { completion(r.has_value()); });
}

// The entries are passed on as raw JSON, so the caller has to read their fields and allow for
// absent ones.
void RemoteAgentConnection::listDir(const std::string& workspaceID, const std::string& path, bool showHidden,
                                    std::function<void(Result<std::vector<JSONValue>>)> completion) {
    request("list_dir", JSONValue{{"workspace_id", workspaceID}, {"path", path}, {"show_hidden", showHidden}}, 10,
            [completion = std::move(completion)](Result<JSONValue> r) {
                if (!r) return completion(std::unexpected(r.error()));
                completion(objectsIn(*r, "entries"));
            });
}

void RemoteAgentConnection::readFile(const std::string& workspaceID, const std::string& path, int length,
                                     std::function<void(Result<FileContent>)> completion) {
    JSONValue params{{"workspace_id", workspaceID}, {"path", path}};
    // A length of 4096 is sent as it is; zero or less leaves the key out and so states no limit.
    if (length > 0) params["length"] = length;
    request("read_file", std::move(params), 10, [completion = std::move(completion)](Result<JSONValue> r) {
        if (!r) return completion(std::unexpected(r.error()));
        if (!r->is_object()) return completion(std::unexpected(kUnexpected));
        completion(fileContent(*r));
    });
}

// The content must already be base64 when it comes in, for it is sent unchanged. In the result a
// size or mtime of 0 can also mean that the agent left the field out, so 0 alone does not prove an
// empty file.
void RemoteAgentConnection::writeFile(const std::string& workspaceID, const std::string& path,
                                      const std::string& contentBase64,
                                      std::function<void(Result<WrittenFile>)> completion) {
    request("write_file", JSONValue{{"workspace_id", workspaceID}, {"path", path}, {"content_base64", contentBase64}},
            15, [completion = std::move(completion)](Result<JSONValue> r) {
                if (!r) return completion(std::unexpected(r.error()));
                if (!r->is_object()) return completion(std::unexpected(kUnexpected));
                completion(WrittenFile{member<std::int64_t>(*r, "size", 0), member<std::int64_t>(*r, "mtime_ns", 0)});
            });
}

// Completion gets either an error or true, never a plain false, so the caller must test the Result
// and not just the value in it. The recursive key is sent only when it is asked for.
void RemoteAgentConnection::deleteFile(const std::string& workspaceID, const std::string& path, bool recursive,
                                       std::function<void(Result<bool>)> completion) {
    JSONValue params{{"workspace_id", workspaceID}, {"path", path}};
    if (recursive) params["recursive"] = true;
    request("delete_file", std::move(params), 10, [completion = std::move(completion)](Result<JSONValue> r) {
        if (!r) return completion(std::unexpected(r.error()));
        completion(true);
    });
}

// Has three outcomes, and the caller must tell them apart on two layers. An error means that the
// request failed, a Result holding text means that the agent skipped the link, and a Result
// holding an empty optional means that it reported no skip.
void RemoteAgentConnection::fsSymlink(const std::string& workspaceID, const std::string& source,
                                      const std::string& destination, const std::string& allowedRoot,
                                      std::function<void(Result<std::optional<std::string>>)> completion) {
    request("fs_symlink",
            JSONValue{{"workspace_id", workspaceID},
                      {"source", source},
                      {"destination", destination},
                      {"allowed_root", allowedRoot}},
            30, [completion = std::move(completion)](Result<JSONValue> r) {
                if (!r) return completion(std::unexpected(r.error()));
                // The presence of the key decides, not its value: {"skipped": "exists"} gives
                // "exists", and {"skipped": 5} still counts as skipped but with an empty text.
                // Testing the text for emptiness would therefore mistake the second case.
                if (r->is_object() && r->contains("skipped"))
                    return completion(std::optional<std::string>(member<std::string>(*r, "skipped", "")));
                completion(std::optional<std::string>());
            });
}

void RemoteAgentConnection::gitSnapshot(const std::string& workspaceID,
                                        std::function<void(Result<JSONValue>)> completion) {
    request("git_snapshot", JSONValue{{"workspace_id", workspaceID}}, 15,
            [completion = std::move(completion)](Result<JSONValue> r) {
                if (!r) return completion(std::unexpected(r.error()));
                // An answer of another type becomes an empty object, so on success the caller can
                // look up keys without checking the type first.
                completion(r->is_object() ? *r : JSONValue::object());
            });
}

// Shares fileContent() with readFile(), so a blob from a revision follows the same rules for
// encoding and defaults as a file from disk.
void RemoteAgentConnection::gitReadBlob(const std::string& workspaceID, const std::string& rev,
                                        const std::string& path, std::function<void(Result<FileContent>)> completion) {
    request("git_read_blob", JSONValue{{"workspace_id", workspaceID}, {"rev", rev}, {"path", path}}, 15,
            [completion = std::move(completion)](Result<JSONValue> r) {
                if (!r) return completion(std::unexpected(r.error()));
                if (!r->is_object()) return completion(std::unexpected(kUnexpected));
                completion(fileContent(*r));
            });
}

namespace {
// A call whose answer is an object with git's "output".
RemoteAgentConnection::Completion output(std::function<void(RemoteAgentConnection::Result<std::string>)> completion) {
    // Wraps a text completion into the form request() takes, for the branch, commit and push calls
    // that give back git's words. An object without "output" is a success with an empty string, so
    // an empty text does not signal failure.
    return [completion = std::move(completion)](RemoteAgentConnection::Result<JSONValue> r) {
        if (!r) return completion(std::unexpected(r.error()));
        if (!r->is_object()) return completion(std::unexpected(kUnexpected));
        completion(member<std::string>(*r, "output", ""));
    };
}

// Collects the strings of an array in their order and passes over everything else: ["main", 3,
// "dev"] gives "main" and "dev". An absent key or one that holds no array gives an empty list. The
// caller checks beforehand that o is an object.
std::vector<std::string> texts(const JSONValue& o, const char* key) {
    std::vector<std::string> out;
    if (auto it = o.find(key); it != o.end() && it->is_array())
        for (auto& e : *it)
            if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}
} // namespace

// An empty base ref is treated like none, and the key is then left out. Since absent texts read as
// empty, an empty status can mean that it was not requested, that there was nothing to report or
// that the agent omitted it.
void RemoteAgentConnection::gitAIContext(const std::string& workspaceID, const std::optional<std::string>& baseRef,
                                         bool includeStatus, bool includeLog,
                                         std::function<void(Result<AIContext>)> completion) {
    JSONValue params{{"workspace_id", workspaceID}, {"include_status", includeStatus}, {"include_log", includeLog}};
    if (baseRef && !baseRef->empty()) params["base_ref"] = *baseRef;
    request("git_ai_context", std::move(params), 30, [completion = std::move(completion)](Result<JSONValue> r) {
        if (!r) return completion(std::unexpected(r.error()));
        if (!r->is_object()) return completion(std::unexpected(kUnexpected));
        // The fields are filled by position, and the last four are all strings, so a changed order
        // in AIContext would compile and silently swap them.
        completion(AIContext{member<bool>(*r, "is_repo", false), member<std::string>(*r, "status", ""),
                             member<std::string>(*r, "diff", ""), member<std::string>(*r, "stat", ""),
                             member<std::string>(*r, "log", "")});
    });
}

void RemoteAgentConnection::gitBranchList(const std::string& workspaceID,
                                          std::function<void(Result<Branches>)> completion) {
    request("git_branch_list", JSONValue{{"workspace_id", workspaceID}}, 30,
            [completion = std::move(completion)](Result<JSONValue> r) {
                if (!r) return completion(std::unexpected(r.error()));
                if (!r->is_object()) return completion(std::unexpected(kUnexpected));
                // A list the agent leaves out comes back empty and does not fail the call.
                completion(Branches{texts(*r, "local"), texts(*r, "remote")});
            });
}

void RemoteAgentConnection::gitBranchCreate(const std::string& workspaceID, const std::string& name,
                                            std::function<void(Result<std::string>)> completion) {
    request("git_branch_create", JSONValue{{"workspace_id", workspaceID}, {"name", name}}, 30, output(std::move(completion)));
}

void RemoteAgentConnection::gitBranchSwitch(const std::string& workspaceID, const std::string& name,
                                            std::function<void(Result<std::string>)> completion) {
    request("git_branch_switch", JSONValue{{"workspace_id", workspaceID}, {"name", name}}, 30, output(std::move(completion)));
}

void RemoteAgentConnection::gitBranchCheckoutRemote(const std::string& workspaceID, const std::string& remoteBranch,
                                                    const std::optional<std::string>& localBranch,
                                                    std::function<void(Result<std::string>)> completion) {
    JSONValue params{{"workspace_id", workspaceID}, {"remote_branch", remoteBranch}};
    // An empty local name is handled as if none were given; the agent then sees only the remote
    // branch.
    if (localBranch && !localBranch->empty()) params["local_branch"] = *localBranch;
    request("git_branch_checkout_remote", std::move(params), 30, output(std::move(completion)));
}

void RemoteAgentConnection::gitCommit(const std::string& workspaceID, const std::string& message, bool addAll,
                                      std::function<void(Result<std::string>)> completion) {
    JSONValue params{{"workspace_id", workspaceID}, {"message", message}};
    // Sent only when true, so without the key the agent's own default applies. gitPush() does the
    // same with set_upstream.
    if (addAll) params["add_all"] = true;
    request("git_commit", std::move(params), 60, output(std::move(completion)));
}

void RemoteAgentConnection::gitPush(const std::string& workspaceID, const std::string& remote,
                                    const std::string& refspec, bool setUpstream,
                                    std::function<void(Result<std::string>)> completion) {
    JSONValue params{{"workspace_id", workspaceID}, {"remote", remote}, {"refspec", refspec}};
    if (setUpstream) params["set_upstream"] = true;
    request("git_push", std::move(params), 60, output(std::move(completion)));
}

// Only the path is required; without it the entry is useless and nullopt makes gitWorktreeList()
// drop it. The three tests run from object to key to type, each relying on the one before.
std::optional<WorktreeInfo> RemoteAgentConnection::worktreeInfo(const JSONValue& v) {
    if (!v.is_object() || !v.contains("path") || !v["path"].is_string()) return std::nullopt;
    WorktreeInfo w;
    w.path = v["path"].get<std::string>();
    // No default text is put in here: an entry whose branch is absent or null leaves the field as
    // WorktreeInfo initialises it.
    if (auto b = v.find("branch"); b != v.end() && b->is_string()) w.branch = b->get<std::string>();
    w.head = member<std::string>(v, "head", "");
    w.isBare = member<bool>(v, "bare", false);
    w.isDetached = member<bool>(v, "detached", false);
    w.isPrunable = member<bool>(v, "prunable", false);
    // A reason is read only for a locked entry. One that is locked without a reason gets an empty
    // string, and a lock_reason on an entry that is not locked is ignored.
    if (member<bool>(v, "locked", false)) w.lockReason = member<std::string>(v, "lock_reason", "");
    return w;
}

// Reads the list leniently: of three entries where one has no path, two are returned. An answer
// without a "worktrees" array is a success with an empty list, so an empty list does not prove
// that the agent found none.
void RemoteAgentConnection::gitWorktreeList(const std::string& workspaceID,
                                            std::function<void(Result<std::vector<WorktreeInfo>>)> completion) {
    request("git_worktree_list", JSONValue{{"workspace_id", workspaceID}}, 30,
            [completion = std::move(completion)](Result<JSONValue> r) {
                if (!r) return completion(std::unexpected(r.error()));
                std::vector<WorktreeInfo> out;
                if (r->is_object())
                    if (auto list = r->find("worktrees"); list != r->end() && list->is_array())
                        for (auto& e : *list)
                            if (auto w = worktreeInfo(e)) out.push_back(std::move(*w));
                completion(std::move(out));
            });
}

// use_existing_branch is sent whether true or false, while base_ref goes along only when it has
// text. The result is the path the agent reports, which need not be spelt like the one passed in,
// so callers should go on with the returned one.
void RemoteAgentConnection::gitWorktreeAdd(const std::string& workspaceID, const std::string& path,
                                           const std::string& allowedRoot, const std::string& branch,
                                           const std::optional<std::string>& baseRef, bool useExistingBranch,
                                           std::function<void(Result<std::string>)> completion) {
    JSONValue params{{"workspace_id", workspaceID},
                     {"path", path},
                     {"allowed_root", allowedRoot},
                     {"branch", branch},
                     {"use_existing_branch", useExistingBranch}};
    if (baseRef && !baseRef->empty()) params["base_ref"] = *baseRef;
    request("git_worktree_add", std::move(params), 120, [completion = std::move(completion)](Result<JSONValue> r) {
        if (!r) return completion(std::unexpected(r.error()));
        // The path is the whole result here, so unlike most fields it has no default, and an
        // answer without it is an error.
        if (!r->is_object() || !r->contains("path") || !(*r)["path"].is_string())
            return completion(std::unexpected(kUnexpected));
        completion((*r)["path"].get<std::string>());
    });
}

void RemoteAgentConnection::gitWorktreeRemove(const std::string& workspaceID, const std::string& path,
                                              const std::string& allowedRoot, bool force,
                                              std::function<void(Result<void>)> completion) {
    request("git_worktree_remove",
            JSONValue{{"workspace_id", workspaceID}, {"path", path}, {"allowed_root", allowedRoot}, {"force", force}},
            60, [completion = std::move(completion)](Result<JSONValue> r) {
                if (!r) return completion(std::unexpected(r.error()));
                // The empty braces build a successful Result<void>; the body of the answer is not
                // read.
                completion({});
            });
}

// Maps each path the agent answered for to one status. A path that was asked about but not
// answered has no entry, so the caller must allow for a failed lookup; if the agent names a path
// twice, the later entry wins.
void RemoteAgentConnection::gitCheckIgnore(
    const std::string& workspaceID, const std::vector<std::string>& paths,
    std::function<void(Result<std::map<std::string, SetupPathStatus>>)> completion) {
    request("git_check_ignore", JSONValue{{"workspace_id", workspaceID}, {"paths", paths}}, 30,
            [completion = std::move(completion)](Result<JSONValue> r) {
                if (!r) return completion(std::unexpected(r.error()));
                std::map<std::string, SetupPathStatus> out;
                for (auto& e : objectsIn(*r, "paths")) {
                    auto path = e.find("path");
                    if (path == e.end() || !path->is_string()) continue;
                    // The first true flag decides, in the order tracked, ignored, exists. A file
                    // that is both ignored and present is thus reported as ignored, and untracked
                    // is left for one that exists with neither of the other flags. An entry with
                    // no flags at all reads as missing.
                    auto status = member<bool>(e, "tracked", false)   ? SetupPathStatus::tracked
                                  : member<bool>(e, "ignored", false) ? SetupPathStatus::ignored
                                  : member<bool>(e, "exists", false)  ? SetupPathStatus::untracked
                                                                    : SetupPathStatus::missing;
                    out[path->get<std::string>()] = status;
                }
                completion(std::move(out));
            });
}

} // namespace orvane
