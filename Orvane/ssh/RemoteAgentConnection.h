#pragma once

#include "JSONValue.h"
#include "platform/SerialQueue.h"
#include "projects/worktrees/LocalGitWorktreeService.h"
#include "ssh/RemoteWorktreeSnapshot.h"
#include "ssh/SSHConnectionInfo.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

enum class RemoteWorkspaceBootstrapPhase;

// The remote agent's JSON-RPC client: one line per message over an ssh session that runs
// the agent's proxy through the tab's control connection.
class RemoteAgentConnection : public std::enable_shared_from_this<RemoteAgentConnection> {
public:
    // Failures are the error's description ("Remote agent disconnected" and the like).
    using Completion = std::function<void(std::expected<JSONValue, std::string>)>;
    template <typename T>
    using Result = std::expected<T, std::string>;

    static constexpr const char* kDisconnected = "Remote agent disconnected";
    static constexpr const char* kTimedOut = "Remote agent request timed out";
    static std::string rpcError(const std::string& message) { return "Remote agent error: " + message; }

    RemoteAgentConnection();
    virtual ~RemoteAgentConnection();

    std::string workspaceID;
    std::string workspacePath;
    bool isConnected() const { return connected_.load(); }
    SerialQueue& queue() { return *queue_; }
    RemoteWorktreeSnapshot& worktreeSnapshot() { return snapshot_; }
    // The hello answer's "capabilities"; empty until then.
    JSONValue capabilities() const;
    bool hasCapability(const std::string& key) const;
    // Run on the main queue: after a pushed snapshot was stored, and once when the connection
    // ends (unless cleared first).
    std::function<void(const std::vector<JSONValue>& entries, std::int64_t version)> onSnapshotUpdated;
    std::function<void()> onDisconnected;

    // Starts the ssh process that carries the connection; false when it cannot run.
    bool start(const SSHConnectionInfo& info, const std::string& remoteCommand);
    // Waits up to the seconds for the process to end; true when it has.
    bool waitForExit(double seconds);
    // What ssh wrote to its error output so far.
    std::string errorOutput() const;
    virtual void teardown();
    // Completion on the connection's queue. No params: the message carries no "params".
    virtual void request(const std::string& method, std::optional<JSONValue> params, double timeoutSeconds,
                         Completion completion);
    // A blocking request for callers off the connection's queue.
    Result<JSONValue> requestSync(const std::string& method, std::optional<JSONValue> params,
                                  double timeoutSeconds, double waitSeconds);

    // The typed calls; every completion runs once, on the connection's queue.
    void hello(const std::string& clientVersion, std::function<void(bool)> completion);
    virtual void ping(std::function<void(bool)> completion);
    struct OpenedWorkspace {
        std::string workspaceID, rootPath;
    };
    void openWorkspace(const std::string& path, std::function<void(Result<OpenedWorkspace>)> completion);
    struct SnapshotCount {
        std::int64_t version = 0;
        std::size_t entryCount = 0;
    };
    void getSnapshot(const std::string& workspaceID, std::function<void(Result<SnapshotCount>)> completion);
    void buildSnapshot(const std::string& workspaceID, bool showHidden, int maxDepth,
                       std::function<void(Result<SnapshotCount>)> completion);
    void subscribeSnapshot(const std::string& workspaceID, bool showHidden, std::function<void(bool)> completion);
    void listDir(const std::string& workspaceID, const std::string& path, bool showHidden,
                 std::function<void(Result<std::vector<JSONValue>>)> completion);
    struct FileContent {
        std::string content, encoding;
        std::int64_t size = 0;
    };
    void readFile(const std::string& workspaceID, const std::string& path, int length,
                  std::function<void(Result<FileContent>)> completion);
    struct WrittenFile {
        std::int64_t size = 0, mtimeNs = 0;
    };
    void writeFile(const std::string& workspaceID, const std::string& path, const std::string& contentBase64,
                   std::function<void(Result<WrittenFile>)> completion);
    void deleteFile(const std::string& workspaceID, const std::string& path, bool recursive,
                    std::function<void(Result<bool>)> completion);
    // The skip reason when the agent left the destination alone, else none (linked).
    void fsSymlink(const std::string& workspaceID, const std::string& source, const std::string& destination,
                   const std::string& allowedRoot, std::function<void(Result<std::optional<std::string>>)> completion);
    void gitSnapshot(const std::string& workspaceID, std::function<void(Result<JSONValue>)> completion);
    void gitReadBlob(const std::string& workspaceID, const std::string& rev, const std::string& path,
                     std::function<void(Result<FileContent>)> completion);
    struct AIContext {
        bool isRepo = false;
        std::string status, diff, stat, log;
    };
    void gitAIContext(const std::string& workspaceID, const std::optional<std::string>& baseRef, bool includeStatus,
                      bool includeLog, std::function<void(Result<AIContext>)> completion);
    struct Branches {
        std::vector<std::string> local, remote;
    };
    void gitBranchList(const std::string& workspaceID, std::function<void(Result<Branches>)> completion);
    // These hand on git's "output".
    void gitBranchCreate(const std::string& workspaceID, const std::string& name,
                         std::function<void(Result<std::string>)> completion);
    void gitBranchSwitch(const std::string& workspaceID, const std::string& name,
                         std::function<void(Result<std::string>)> completion);
    void gitBranchCheckoutRemote(const std::string& workspaceID, const std::string& remoteBranch,
                                 const std::optional<std::string>& localBranch,
                                 std::function<void(Result<std::string>)> completion);
    void gitCommit(const std::string& workspaceID, const std::string& message, bool addAll,
                   std::function<void(Result<std::string>)> completion);
    void gitPush(const std::string& workspaceID, const std::string& remote, const std::string& refspec,
                 bool setUpstream, std::function<void(Result<std::string>)> completion);
    void gitWorktreeList(const std::string& workspaceID,
                         std::function<void(Result<std::vector<WorktreeInfo>>)> completion);
    void gitWorktreeAdd(const std::string& workspaceID, const std::string& path, const std::string& allowedRoot,
                        const std::string& branch, const std::optional<std::string>& baseRef,
                        bool useExistingBranch, std::function<void(Result<std::string>)> completion);
    void gitWorktreeRemove(const std::string& workspaceID, const std::string& path, const std::string& allowedRoot,
                           bool force, std::function<void(Result<void>)> completion);
    void gitCheckIgnore(const std::string& workspaceID, const std::vector<std::string>& paths,
                        std::function<void(Result<std::map<std::string, SetupPathStatus>>)> completion);

    // One element of "worktrees", or none when it has no text "path".
    static std::optional<WorktreeInfo> worktreeInfo(const JSONValue& value);

private:
    void readLoop(int fd);
    void drainInbound();
    void processIncomingData(const std::string& chunk);
    void handleLine(std::string_view line, std::optional<JSONValue>& setAside);
    void handleServerEvent(const JSONValue& message);
    void reap();
    void storeSnapshot(const JSONValue& result);

    std::unique_ptr<SerialQueue> queue_;
    RemoteWorktreeSnapshot snapshot_;
    // Owned by the queue.
    std::map<std::int64_t, Completion> pending_;
    std::int64_t nextID_ = 1;
    std::string lineBuffer_;
    // Hand-over from the reading thread.
    std::mutex inboundLock_;
    std::string inbound_;
    bool drainScheduled_ = false;

    mutable std::mutex stateLock_;
    JSONValue capabilities_ = JSONValue::object();
    std::string errorOutput_;
    std::mutex aliveLock_;
    bool alive_ = false;
    std::atomic<bool> connected_{false};
    std::atomic<bool> exited_{false};
    std::mutex exitLock_;
    std::condition_variable exitChanged_;
    int toAgent_ = -1;
    int pid_ = -1;
    std::thread reader_, errorReader_;
};

struct RemoteAgentError {
    enum class Kind { rpcError, unsupportedArchitecture, installFailed, bootstrapFailed, disconnected, timeout };
    Kind kind = Kind::bootstrapFailed;
    std::string text; // the architecture, or the message
    std::string localizedDescription() const;
};

// Prepares the remote agent for a project on the host, through the control socket.
class RemoteAgentBootstrap {
public:
    enum class Mode { full, reconnectOnly };
    RemoteAgentBootstrap(SSHConnectionInfo info, std::string projectPath);
    virtual ~RemoteAgentBootstrap() = default;

    // Phases and completion arrive on the main queue.
    virtual void
    connect(Mode mode, std::function<void(RemoteWorkspaceBootstrapPhase)> onPhase,
            std::function<void(std::expected<std::shared_ptr<RemoteAgentConnection>, RemoteAgentError>)>
                completion);
    // Blocks (never on the main thread): the proxy started and the first exchanges made.
    std::expected<std::shared_ptr<RemoteAgentConnection>, RemoteAgentError> launchProxy();

    // The agent program on the host ("ORVANE_REMOTE_AGENT" overrides the default name).
    static std::string agentProgram();
    // Hosts the agent is built for.
    static bool isSupportedArchitecture(const std::string& machine);

    // Replaces the bootstrap for every tab (tests of other parts, the phone mirror).
    using Maker =
        std::function<std::shared_ptr<RemoteAgentBootstrap>(const SSHConnectionInfo&, const std::string&)>;
    static Maker& maker();
    static std::shared_ptr<RemoteAgentBootstrap> make(const SSHConnectionInfo& info, const std::string& path);

protected:
    SSHConnectionInfo info_;
    std::string projectPath_;
};

} // namespace orvane
