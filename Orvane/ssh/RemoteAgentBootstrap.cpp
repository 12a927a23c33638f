/*
 * Brings up the remote agent over SSH and hands back a connection with an open workspace.
 * connect() starts a detached thread that makes sure an agent program is there, then calls
 * launchProxy(), which talks to the agent in a fixed order: hello, open workspace, subscribe,
 * snapshot. The connection answers through callbacks, and a Cell turns one such answer into a
 * blocking wait with a time limit. Phases and the final result go back through the main queue, not
 * the worker thread.
 */
#include "ssh/RemoteAgentConnection.h"
#include "ssh/RemoteAgentInstaller.h"

#include "platform/MainQueue.h"
#include "platform/OrvaneLog.h"
#include "remote/RemoteAgentProtocol.h"
#include "ssh/RemoteShell.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/SSHDiagnostics.h"
#include "ssh/Subprocess.h"
#include "workspace/RemoteWorkspaceState.h"

#include <condition_variable>
#include <cstdlib>
#include <thread>

namespace orvane {

namespace {

void console(const std::string& line) { OrvaneLog::console("[RemoteAgent] " + line); }

// One answer waited for off the connection's queue; a late one lands in a cell nobody reads.
template <typename T>
class Cell {
public:
    void put(T v) {
        std::lock_guard g(s_->m);
        s_->value = std::move(v);
        s_->cv.notify_all();
    }
    // The predicate covers an answer that came before the wait began as well as spurious wake-ups.
    // Empty means that the time ran out; when T is itself a Result, the agent's own error sits one
    // layer further in, so callers test both.
    std::optional<T> wait(double seconds) {
        std::unique_lock g(s_->m);
        s_->cv.wait_for(g, std::chrono::duration<double>(seconds), [&] { return s_->value.has_value(); });
        return s_->value;
    }
    // The callback holds the shared state and not the Cell, so it may still run after a timed-out
    // caller has returned and its Cell is gone.
    auto setter() {
        return [s = s_](T v) {
            std::lock_guard g(s->m);
            s->value = std::move(v);
            s->cv.notify_all();
        };
    }

private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        std::optional<T> value;
    };
    std::shared_ptr<State> s_ = std::make_shared<State>();
};

RemoteAgentError bootstrapFailed(std::string message) {
    return RemoteAgentError{RemoteAgentError::Kind::bootstrapFailed, std::move(message)};
}

} // namespace

std::string RemoteAgentError::localizedDescription() const {
    // The disconnected and timeout kinds ignore text and use the connection's fixed messages.
    switch (kind) {
    case Kind::rpcError: return "Remote agent error: " + text;
    case Kind::unsupportedArchitecture: return "Unsupported remote architecture: " + text;
    case Kind::installFailed: return "Failed to install remote agent: " + text;
    case Kind::bootstrapFailed: return "Remote agent bootstrap failed: " + text;
    case Kind::disconnected: return RemoteAgentConnection::kDisconnected;
    case Kind::timeout: return RemoteAgentConnection::kTimedOut;
    }
    return text;
}

RemoteAgentBootstrap::RemoteAgentBootstrap(SSHConnectionInfo info, std::string projectPath)
    : info_(std::move(info)), projectPath_(std::move(projectPath)) {}

std::string RemoteAgentBootstrap::agentProgram() {
    // A variable that is set but empty counts as unset. connect() applies the same test before it
    // skips the installer; if the two differed, the program checked would not be the one launched.
    if (const char* p = std::getenv("ORVANE_REMOTE_AGENT"); p && *p) return p;
    return RemoteAgentInstaller::kRemoteAgentPath;
}

bool RemoteAgentBootstrap::isSupportedArchitecture(const std::string& machine) {
    return machine == "x86_64" || machine == "aarch64" || machine == "arm64" || machine == "amd64";
}

RemoteAgentBootstrap::Maker& RemoteAgentBootstrap::maker() {
    static Maker m;
    return m;
}

std::shared_ptr<RemoteAgentBootstrap> RemoteAgentBootstrap::make(const SSHConnectionInfo& info,
                                                                 const std::string& path) {
    // An empty maker, the initial state, falls through to the real class.
    if (auto& m = maker()) return m(info, path);
    return std::make_shared<RemoteAgentBootstrap>(info, path);
}

// Blocks the calling thread: the Cell waits alone can add up to 10 + 10 + 10 + 10 + 60 = 100
// seconds. A failed hello or open_workspace tears the connection down and returns an error, while
// a failed subscription or snapshot is only logged and the connection is still returned.
std::expected<std::shared_ptr<RemoteAgentConnection>, RemoteAgentError> RemoteAgentBootstrap::launchProxy() {
    auto agent = std::make_shared<RemoteAgentConnection>();
    agent->workspacePath = projectPath_;
    auto program = RemoteShell::quotePath(agentProgram());
    if (!agent->start(info_, program + " proxy --project " + RemoteShell::quote(projectPath_)))
        return std::unexpected(bootstrapFailed("Failed to launch SSH proxy: ssh could not run"));
    // A proxy that cannot run ends at once: say why, in ssh's or the shell's words.
    if (agent->waitForExit(2.0)) {
        auto err = agent->errorOutput();
        auto condensed = SSHDiagnostics::condense(err);
        SSHDiagnostics::log("agent-proxy host=" + info_.host + " exit=255 stderr=" +
                            (condensed.empty() ? "<empty>" : condensed));
        agent->teardown();
        return std::unexpected(
            bootstrapFailed("SSH proxy exited immediately: " + SSHDiagnostics::describe(err, info_.host)));
    }

    Cell<bool> hello;
    agent->hello(remote::kAgentVersion, hello.setter());
    // A refusal and a silence of 10 seconds end the same way, since value_or turns the empty
    // answer into false.
    if (!hello.wait(10).value_or(false)) {
        agent->teardown();
        return std::unexpected(bootstrapFailed("Hello handshake failed"));
    }
    Cell<RemoteAgentConnection::Result<RemoteAgentConnection::OpenedWorkspace>> opened;
    agent->openWorkspace(projectPath_, opened.setter());
    auto ws = opened.wait(10);
    if (!ws || !*ws) {
        agent->teardown();
        return std::unexpected(bootstrapFailed("open_workspace failed"));
    }
    // The calls below need this id, so the workspace has to be opened before any of them. The
    // agent's root path replaces the one that was asked for.
    agent->workspaceID = (*ws)->workspaceID;
    agent->workspacePath = (*ws)->rootPath;
    console("Workspace opened: " + agent->workspaceID + " root=" + agent->workspacePath);

    // Subscribed first, so no change between the first snapshot and the watch is missed.
    Cell<bool> subscribed;
    agent->subscribeSnapshot(agent->workspaceID, true, subscribed.setter());
    if (!subscribed.wait(10).value_or(false)) console("Warning: could not subscribe before the first snapshot");

    using Count = RemoteAgentConnection::Result<RemoteAgentConnection::SnapshotCount>;
    Cell<Count> stored;
    agent->getSnapshot(agent->workspaceID, stored.setter());
    // No answer, an error and a stored snapshot with zero entries all lead on to a fresh build.
    if (auto s = stored.wait(10); s && *s && (*s)->entryCount > 0) {
        console("Reused cached snapshot: " + std::to_string((*s)->entryCount) + " entries, version " +
                std::to_string((*s)->version));
        return agent;
    }
    Cell<Count> built;
    agent->buildSnapshot(agent->workspaceID, true, 4, built.setter());
    if (auto b = built.wait(60); b && *b)
        console("Initial snapshot built: " + std::to_string((*b)->entryCount) + " entries, version " +
                std::to_string((*b)->version));
    else
        console("Warning: initial snapshot build failed, proceeding without it");
    return agent;
}

// Returns at once. onPhase may be empty, but completion is called without a check and must be set.
// With reconnectOnly nothing is installed or verified and no phase is reported.
void RemoteAgentBootstrap::connect(
    Mode mode, std::function<void(RemoteWorkspaceBootstrapPhase)> onPhase,
    std::function<void(std::expected<std::shared_ptr<RemoteAgentConnection>, RemoteAgentError>)> completion) {
    auto phase = [onPhase](RemoteWorkspaceBootstrapPhase p) {
        if (onPhase) MainQueue::async([onPhase, p] { onPhase(p); });
    };
    auto finish = [completion](std::expected<std::shared_ptr<RemoteAgentConnection>, RemoteAgentError> r) {
        MainQueue::async([completion, r = std::move(r)] { completion(r); });
    };
    // The work carries its own copy of the target, whoever keeps this object.
    std::thread([work = RemoteAgentBootstrap(info_, projectPath_), mode, phase, finish]() mutable {
        // Points at the copy inside the thread's own closure, which lives until the thread body
        // ends.
        auto self = &work;
        if (mode == Mode::reconnectOnly) {
            console("Reconnecting to remote daemon...");
            return finish(self->launchProxy());
        }
        auto& info = self->info_;
        const char* override = std::getenv("ORVANE_REMOTE_AGENT");
        phase(RemoteWorkspaceBootstrapPhase::detecting);
        if (!(override && *override)) {
            // The agent the application carries, installed or upgraded in the remote home.
            phase(RemoteWorkspaceBootstrapPhase::installing);
            auto installed = RemoteAgentInstaller::ensureInstalled(info, self->projectPath_);
            if (!installed) {
                auto& m = installed.error().message;
                // Apart from the unsupported flag, the kind hangs on how the message begins:
                // "Unexpected uname ..." gives bootstrapFailed, other wording gives installFailed.
                // Rewording those installer messages changes the kind reported here.
                auto kind = installed.error().unsupported ? RemoteAgentError::Kind::unsupportedArchitecture
                            : m.starts_with("Failed to detect") || m.starts_with("Unexpected uname")
                                ? RemoteAgentError::Kind::bootstrapFailed
                                : RemoteAgentError::Kind::installFailed;
                console("Install failed: " + m);
                return finish(std::unexpected(RemoteAgentError{kind, m}));
            }
        } else {
            // A named agent program is used as it is: it must answer "version".
            phase(RemoteWorkspaceBootstrapPhase::installing);
            auto version = Subprocess::run(
                SSHCommandBuilder::overControlSocket(info, RemoteShell::quotePath(override) + " version").argv,
                std::chrono::seconds(30));
            // Only a clean exit counts; the version text itself is not compared with anything.
            if (!version.started || version.exitStatus != 0)
                return finish(std::unexpected(
                    RemoteAgentError{RemoteAgentError::Kind::installFailed, "The agent program did not answer"}));
        }
        console("Starting proxy...");
        phase(RemoteWorkspaceBootstrapPhase::starting);
        finish(self->launchProxy());
    }).detach();
}

} // namespace orvane
