#include "ssh/SSHConnectionManager.h"

#include "OrvaneStoragePaths.h"
#include "OrvaneUUID.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/Subprocess.h"

#include <fmt/format.h>

#include <cstdio>
#include <thread>

namespace orvane {

namespace fs = std::filesystem;

SSHConnectionManager& SSHConnectionManager::shared() {
    static SSHConnectionManager* m = new SSHConnectionManager();
    return *m;
}

std::string SSHConnectionManager::connectionKey(const std::string& host,
                                                const std::optional<std::string>& user,
                                                std::optional<int> port) {
    std::string key;
    if (user && !user->empty()) key = *user + "@";
    return key + host + ":" + std::to_string(port.value_or(22));
}

std::string SSHConnectionManager::uniqueSocketPath(const fs::path& folder, const std::string& connectionKey) {
    OrvaneStoragePaths::ensurePrivateFolder(folder);
    auto hash = std::hash<std::string>{}(connectionKey);
    auto unique = UUID::random().uuidString().substr(0, 8);
    return (folder / fmt::format("cm-{:08x}-{}.sock", static_cast<unsigned>(hash & 0xffffffffu), unique))
        .string();
}

std::string SSHConnectionManager::uniqueSocketPath(const std::string& connectionKey) {
    return uniqueSocketPath(OrvaneStorageIdentity::storageRoot() / "ssh", connectionKey);
}

bool SSHConnectionManager::isSocketAlive(const SSHConnectionInfo& info) {
    std::error_code ec;
    if (info.controlSocketPath.empty() || !fs::exists(info.controlSocketPath, ec)) return false;
    std::vector<std::string> argv = {SSHCommandBuilder::sshProgram()};
    auto o = SSHCommandBuilder::connectionOptions(info);
    argv.insert(argv.end(), o.begin(), o.end());
    argv.insert(argv.end(), {"-O", "check", "--", SSHCommandBuilder::destination(info)});
    auto r = Subprocess::run(argv, std::chrono::seconds(10));
    return r.started && r.exitStatus == 0;
}

void SSHConnectionManager::removeSocketIfPresent(const std::string& path) {
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
}

void SSHConnectionManager::closeMaster(const SSHConnectionInfo& info) {
    std::vector<std::string> argv = {SSHCommandBuilder::sshProgram()};
    auto o = SSHCommandBuilder::connectionOptions(info);
    argv.insert(argv.end(), o.begin(), o.end());
    argv.insert(argv.end(), {"-O", "exit", "--", SSHCommandBuilder::destination(info)});
    Subprocess::run(argv, std::chrono::seconds(10));
}

void SSHConnectionManager::teardownAll() {
    teardownAll(OrvaneStorageIdentity::storageRoot() / "ssh");
}

void SSHConnectionManager::teardownAll(const fs::path& folder) {
    std::error_code ec;
    std::vector<std::thread> exits;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_socket(ec)) continue;
        auto socket = it->path().string();
        exits.emplace_back([socket] {
            // The control socket alone reaches the master; the destination is only a placeholder.
            Subprocess::run({SSHCommandBuilder::sshProgram(), "-o", "ControlPath=" + socket, "-O", "exit", "--",
                             "orvane-control"},
                            std::chrono::seconds(3));
            removeSocketIfPresent(socket);
        });
    }
    for (auto& t : exits)
        t.join();
    if (!exits.empty())
        std::printf("[SSH] closed %zu shared connection(s)\n", exits.size());
    std::fflush(stdout);
    std::lock_guard g(lock_);
    uses_.clear();
    bootstrapDone_.clear();
}

std::optional<std::string> SSHConnectionManager::diagnoseFailure(const SSHConnectionInfo& info,
                                                                 double timeoutSeconds) {
    SSHConnectionInfo probe = info;
    probe.controlSocketPath = "none";
    std::vector<std::string> argv = {SSHCommandBuilder::sshProgram()};
    auto o = SSHCommandBuilder::connectionOptions(probe);
    argv.insert(argv.end(), o.begin(), o.end());
    int connect = std::max(1, static_cast<int>(timeoutSeconds) - 2);
    argv.insert(argv.end(), {"-o", "BatchMode=yes", "-o", "ControlMaster=no", "-o",
                             "ConnectTimeout=" + std::to_string(connect), "--",
                             SSHCommandBuilder::destination(info), "true"});
    auto r = Subprocess::run(argv, std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000)));
    if (!r.started) return "ssh could not be started on this computer.";
    if (r.timedOut || r.standardError.find("timed out") != std::string::npos)
        return fmt::format("{} did not answer in time.", info.host);
    if (r.exitStatus == 0) return std::nullopt;
    auto& e = r.standardError;
    if (e.find("Permission denied") != std::string::npos || e.find("passphrase") != std::string::npos ||
        e.find("Too many authentication") != std::string::npos)
        return fmt::format("{} answers, but the connection could not sign in on its own: enter the key's "
                           "passphrase or the password in the terminal.",
                           info.host);
    if (e.find("Connection refused") != std::string::npos ||
        e.find("Could not resolve") != std::string::npos || e.find("No route") != std::string::npos)
        return fmt::format("{} could not be reached.", info.host);
    return std::nullopt;
}

void SSHConnectionManager::ensureRemoteShellBootstrapInstalled(const SSHConnectionInfo& info) {
    auto key = connectionKey(info.host, info.user, info.port);
    {
        std::lock_guard g(lock_);
        if (!bootstrapDone_.insert(key).second) return;
    }
    // The shell bootstrap makes the pane's variables visible to remote programs that start
    // later; our shell line already exports them, so only a readable home is needed.
    std::thread([this, info, key] {
        auto c = SSHCommandBuilder::overControlSocket(info, "test -d \"$HOME\"");
        auto r = Subprocess::run(c.argv, std::chrono::seconds(20));
        if (!(r.started && r.exitStatus == 0)) {
            std::lock_guard g(lock_);
            bootstrapDone_.erase(key); // tried again on the next call
        }
    }).detach();
}

void SSHConnectionManager::retain(const std::string& key) {
    std::lock_guard g(lock_);
    uses_[key]++;
}

void SSHConnectionManager::release(const std::string& key) {
    std::lock_guard g(lock_);
    auto it = uses_.find(key);
    if (it == uses_.end()) return;
    if (--it->second <= 0) uses_.erase(it);
}

int SSHConnectionManager::useCount(const std::string& key) const {
    std::lock_guard g(lock_);
    auto it = uses_.find(key);
    return it == uses_.end() ? 0 : it->second;
}

} // namespace orvane
