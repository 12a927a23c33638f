#include "ssh/RemoteAgentConnection.h"
#include "ssh/RemoteAgentInstaller.h"

#include "platform/MainQueue.h"
#include "ssh/RemoteShell.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/Subprocess.h"
#include "workspace/RemoteWorkspaceState.h"

#include <fmt/format.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane {

RemoteAgentConnection::RemoteAgentConnection()
    : queue_(std::make_unique<SerialQueue>("dev.orvane.RemoteAgentConnection")) {}

RemoteAgentConnection::~RemoteAgentConnection() {
    onDisconnected = nullptr;
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    if (toAgent_ >= 0) ::close(toAgent_);
    if (reader_.joinable()) {
        if (reader_.get_id() == std::this_thread::get_id())
            reader_.detach();
        else
            reader_.join();
    }
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

bool RemoteAgentConnection::start(const SSHConnectionInfo& info, const std::string& remoteCommand) {
    auto cmd = SSHCommandBuilder::overControlSocket(info, remoteCommand);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : cmd.argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return false;
    }
    pid_ = pid;
    toAgent_ = in[1];
    connected_ = true;
    reader_ = std::thread([this, fd = out[0]] { readLoop(fd); });
    return true;
}

void RemoteAgentConnection::readLoop(int fd) {
    std::string buffer;
    char chunk[8192];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
            auto line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            auto msg = parseJSON(line);
            if (!msg || !msg->is_object() || !msg->contains("id") || !(*msg)["id"].is_number_integer())
                continue;
            long id = (*msg)["id"].get<long>();
            Completion done;
            {
                std::lock_guard g(lock_);
                auto it = pending_.find(id);
                if (it == pending_.end()) continue;
                done = std::move(it->second);
                pending_.erase(it);
            }
            std::expected<JSONValue, std::string> result;
            if (msg->contains("error")) {
                auto& e = (*msg)["error"];
                result = std::unexpected(e.is_object() && e.contains("message") && e["message"].is_string()
                                             ? e["message"].get<std::string>()
                                             : std::string("request failed"));
            } else {
                result = msg->value("result", JSONValue());
            }
            queue_->async([done = std::move(done), result = std::move(result)] { done(result); });
        }
    }
    ::close(fd);
    finish();
}

void RemoteAgentConnection::failAll(const std::string& why) {
    std::map<long, Completion> all;
    {
        std::lock_guard g(lock_);
        all.swap(pending_);
    }
    for (auto& [id, done] : all)
        queue_->async([done, why] { done(std::unexpected(why)); });
}

void RemoteAgentConnection::finish() {
    if (finished_.exchange(true)) return;
    connected_ = false;
    failAll("the remote agent connection ended");
    std::weak_ptr<RemoteAgentConnection> weak = weak_from_this();
    MainQueue::async([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto cb = std::move(self->onDisconnected)) {
            self->onDisconnected = nullptr;
            cb();
        }
    });
}

void RemoteAgentConnection::teardown() {
    connected_ = false;
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    {
        std::lock_guard g(lock_);
        if (toAgent_ >= 0) {
            ::close(toAgent_);
            toAgent_ = -1;
        }
    }
    failAll("the remote agent connection was closed");
    if (!finished_.exchange(true))
        if (auto cb = std::move(onDisconnected)) {
            onDisconnected = nullptr;
            cb();
        }
}

void RemoteAgentConnection::request(const std::string& method, JSONValue params, double timeoutSeconds,
                                    Completion completion) {
    long id;
    std::string line;
    {
        std::lock_guard g(lock_);
        if (toAgent_ < 0) {
            queue_->async([completion] { completion(std::unexpected(std::string("not connected"))); });
            return;
        }
        id = nextID_++;
        pending_[id] = std::move(completion);
        JSONValue msg = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
        line = msg.dump(-1, ' ', false, JSONValue::error_handler_t::replace) + "\n";
        const char* p = line.data();
        std::size_t n = line.size();
        while (n > 0) {
            ssize_t w = ::write(toAgent_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    std::weak_ptr<RemoteAgentConnection> weak = weak_from_this();
    queue_->after(timeoutSeconds, [weak, id] {
        auto self = weak.lock();
        if (!self) return;
        Completion done;
        {
            std::lock_guard g(self->lock_);
            auto it = self->pending_.find(id);
            if (it == self->pending_.end()) return;
            done = std::move(it->second);
            self->pending_.erase(it);
        }
        done(std::unexpected(std::string("the request timed out")));
    });
}

void RemoteAgentConnection::ping(std::function<void(bool)> completion) {
    request("ping", JSONValue::object(), 10.0,
            [completion = std::move(completion)](auto result) { completion(result.has_value()); });
}

std::expected<JSONValue, std::string> RemoteAgentConnection::requestSync(const std::string& method,
                                                                         JSONValue params,
                                                                         double timeoutSeconds,
                                                                         double waitSeconds) {
    struct Box {
        std::mutex m;
        std::condition_variable cv;
        std::optional<std::expected<JSONValue, std::string>> result;
    };
    auto box = std::make_shared<Box>();
    request(method, std::move(params), timeoutSeconds, [box](auto r) {
        std::lock_guard g(box->m);
        box->result = std::move(r);
        box->cv.notify_all();
    });
    std::unique_lock g(box->m);
    if (!box->cv.wait_for(g, std::chrono::milliseconds(static_cast<long>(waitSeconds * 1000)),
                          [&] { return box->result.has_value(); }))
        return std::unexpected(std::string("no answer in time"));
    return *box->result;
}

std::string RemoteAgentError::localizedDescription() const {
    switch (kind) {
    case Kind::unsupportedArchitecture:
        return fmt::format("The host's architecture ({}) is not supported.", text);
    case Kind::notInstalled:
        return "The remote agent is not installed on the host.";
    case Kind::failed:
        return text;
    }
    return text;
}

RemoteAgentBootstrap::RemoteAgentBootstrap(SSHConnectionInfo info, std::string projectPath)
    : info_(std::move(info)), projectPath_(std::move(projectPath)) {}

std::string RemoteAgentBootstrap::agentProgram() {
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
    if (auto& m = maker()) return m(info, path);
    return std::make_shared<RemoteAgentBootstrap>(info, path);
}

void RemoteAgentBootstrap::connect(
    Mode mode, std::function<void(RemoteWorkspaceBootstrapPhase)> onPhase,
    std::function<void(std::expected<std::shared_ptr<RemoteAgentConnection>, RemoteAgentError>)> completion) {
    auto phase = [onPhase](RemoteWorkspaceBootstrapPhase p) {
        if (onPhase) MainQueue::async([onPhase, p] { onPhase(p); });
    };
    auto finish = [completion](std::expected<std::shared_ptr<RemoteAgentConnection>, RemoteAgentError> r) {
        MainQueue::async([completion, r = std::move(r)] { completion(r); });
    };
    std::thread([mode, phase, finish, info = info_, path = projectPath_] {
        auto program = RemoteShell::quotePath(agentProgram());
        const char* override = std::getenv("ORVANE_REMOTE_AGENT");
        if (mode == Mode::full && !(override && *override)) {
            // The agent the application carries, installed or upgraded in the remote home.
            phase(RemoteWorkspaceBootstrapPhase::detecting);
            phase(RemoteWorkspaceBootstrapPhase::installing);
            auto installed = RemoteAgentInstaller::ensureInstalled(info, path);
            if (!installed)
                return finish(std::unexpected(RemoteAgentError{installed.error().unsupported
                                                                   ? RemoteAgentError::Kind::unsupportedArchitecture
                                                                   : RemoteAgentError::Kind::failed,
                                                               installed.error().message}));
            phase(RemoteWorkspaceBootstrapPhase::starting);
        } else if (mode == Mode::full) {
            phase(RemoteWorkspaceBootstrapPhase::detecting);
            auto uname = Subprocess::run(SSHCommandBuilder::overControlSocket(info, "uname -m").argv,
                                         std::chrono::seconds(30));
            if (!uname.started || uname.exitStatus != 0)
                return finish(std::unexpected(RemoteAgentError{RemoteAgentError::Kind::failed,
                                                               "The host could not be reached over SSH."}));
            auto machine = uname.standardOutput;
            while (!machine.empty() && (machine.back() == '\n' || machine.back() == '\r'))
                machine.pop_back();
            if (!isSupportedArchitecture(machine))
                return finish(std::unexpected(
                    RemoteAgentError{RemoteAgentError::Kind::unsupportedArchitecture, machine}));
            phase(RemoteWorkspaceBootstrapPhase::installing);
            auto version =
                Subprocess::run(SSHCommandBuilder::overControlSocket(info, program + " version").argv,
                                std::chrono::seconds(30));
            if (!version.started || version.exitStatus != 0)
                return finish(std::unexpected(RemoteAgentError{RemoteAgentError::Kind::notInstalled, ""}));
            phase(RemoteWorkspaceBootstrapPhase::starting);
        }
        auto agent = std::make_shared<RemoteAgentConnection>();
        if (!agent->start(info, program + " proxy --project " + RemoteShell::quotePath(path)))
            return finish(
                std::unexpected(RemoteAgentError{RemoteAgentError::Kind::failed, "ssh could not run."}));
        auto opened = agent->requestSync("open_workspace", JSONValue{{"path", path}}, 30, 35);
        if (!opened || !opened->is_object()) {
            agent->teardown();
            return finish(std::unexpected(RemoteAgentError{
                RemoteAgentError::Kind::failed,
                opened ? std::string("The remote agent gave no workspace.") : opened.error()}));
        }
        agent->workspaceID = opened->value("workspace_id", std::string());
        agent->workspacePath = opened->value("root_path", std::string());
        finish(agent);
    }).detach();
}

} // namespace orvane
