/*
 * Keeps ssh control masters running so that several users of one destination can share a login. A
 * destination is reduced to a key, the key to a short socket path, and establishHeadless either
 * reuses the master on that path or starts one, counts the user in headless_ and makes sure the
 * health thread runs. That thread forgets masters that stop answering, and releaseHeadless closes
 * a master when its last user leaves. The counts in uses_ are separate and close nothing. lock_
 * guards the maps and healthLock_ the thread's state; the two are not held together, and neither
 * is held while ssh runs.
 */
#include "ssh/SSHConnectionManager.h"

#include "OrvaneStoragePaths.h"
#include "OrvaneUUID.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneNotificationCenter.h"
#include "ssh/RemoteShellBootstrap.h"
#include "ssh/SSHAskpass.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/SSHCredentials.h"
#include "ssh/SSHDiagnostics.h"
#include "ssh/SSHProcessEnvironment.h"
#include "ssh/Subprocess.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include <cstdio>
#include <thread>

namespace orvane {

namespace fs = std::filesystem;

// The instance is allocated once and not deleted, so a detached thread that captured it can still
// use it while the process exits.
SSHConnectionManager& SSHConnectionManager::shared() {
    static SSHConnectionManager* m = new SSHConnectionManager();
    return *m;
}

SSHConnectionManager::~SSHConnectionManager() { stopHealthMonitoring(); }

// Paths are collected first and checked afterwards, so the folder is not changed while it is being
// iterated. A folder that can't be opened gives no paths and a result of 0. The checks run one
// after another, each with its own ssh process, so the time grows with the number of sockets.
int SSHConnectionManager::removeStaleSockets(const fs::path& folder) {
    std::vector<std::string> sockets;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_socket(ec)) sockets.push_back(it->path().string());
    int removed = 0;
    for (auto& path : sockets) {
        // The control check needs only the socket; the destination is a placeholder.
        SSHConnectionInfo probe;
        probe.host = "orvane-stale-check";
        probe.controlSocketPath = path;
        if (isSocketAlive(probe)) continue;
        removeSocketIfPresent(path);
        ++removed;
    }
    return removed;
}

int SSHConnectionManager::removeStaleSockets() {
    auto preferred = OrvaneStorageIdentity::storageRoot() / "ssh";
    int removed = removeStaleSockets(preferred);
    // The short folder is scanned only when it differs from the preferred one; otherwise the same
    // sockets would be checked twice.
    if (auto folder = socketFolder(preferred); folder != preferred) removed += removeStaleSockets(folder);
    return removed;
}

// Works on a copy of the entries, because each isSocketAlive call may block for up to 10 seconds
// and lock_ must stay free for other callers meanwhile. The price is that an entry can change
// between the copy and the verdict, so it is looked up again before it is dropped.
std::vector<std::string> SSHConnectionManager::checkAllConnections() {
    std::vector<std::pair<std::string, SSHConnectionInfo>> entries;
    {
        std::lock_guard g(lock_);
        for (auto& [key, e] : headless_)
            entries.emplace_back(key, e.info);
    }
    std::vector<std::string> dropped;
    for (auto& [key, info] : entries) {
        if (isSocketAlive(info)) continue;
        {
            std::lock_guard g(lock_);
            auto it = headless_.find(key);
            // Replaced meanwhile by a new master on another socket: not this one's death.
            if (it == headless_.end() || it->second.info.controlSocketPath != info.controlSocketPath) continue;
            // The entry goes whatever its user count is. Users who call releaseHeadless later find
            // no key, and that call then does nothing.
            headless_.erase(it);
        }
        removeSocketIfPresent(info.controlSocketPath);
        SSHDiagnostics::log(fmt::format("health host={} master gone, socket removed", info.host));
        dropped.push_back(key);
        // The values are captured by copy, since the block runs on the main thread after this
        // loop's variables may be gone.
        MainQueue::async([key, host = info.host, path = info.controlSocketPath] {
            OrvaneNotificationCenter::shared().post(kConnectionDroppedNotification, {},
                                                    JSONValue{{"connectionKey", key}, {"host", host}, {"socketPath", path}});
        });
    }
    return dropped;
}

// Does nothing when the thread already runs, so establishHeadless can call it after each success.
// The first pass comes one full interval after the start, 30 seconds by default.
void SSHConnectionManager::startHealthMonitoring() {
    std::lock_guard g(healthLock_);
    if (healthRunning_) return;
    if (health_.joinable()) health_.join();
    healthRunning_ = true;
    health_ = std::thread([this] {
        std::unique_lock l(healthLock_);
        while (healthRunning_) {
            // The wait returns true only when a stop was asked for, which ends the loop at once; a
            // plain time-out returns false and leads to a pass.
            if (healthWake_.wait_for(l, healthInterval_, [this] { return !healthRunning_; })) break;
            // Released during the pass so that stopHealthMonitoring can set its flag without
            // waiting for ssh.
            l.unlock();
            checkAllConnections();
            l.lock();
        }
    });
}

// Takes the thread out of health_ under the lock but joins it outside, because the loop needs
// healthLock_ to wake up and leave. The join can wait for a pass under way, and that pass takes
// lock_, so a caller must not hold lock_ here or both threads would block for good.
void SSHConnectionManager::stopHealthMonitoring() {
    std::thread done;
    {
        std::lock_guard g(healthLock_);
        healthRunning_ = false;
        done = std::move(health_);
    }
    healthWake_.notify_all();
    // A thread can't join itself, so a call that arrives on the health thread detaches it instead
    // and lets the loop end on its own.
    if (done.joinable() && done.get_id() != std::this_thread::get_id()) done.join();
    else if (done.joinable()) done.detach();
}

// Spells out the default port and treats an empty user like none, so equal destinations share a
// key: user "me", host "box" and no port gives "me@box:22", the same as with port 22.
std::string SSHConnectionManager::connectionKey(const std::string& host,
                                                const std::optional<std::string>& user,
                                                std::optional<int> port) {
    std::string key;
    if (user && !user->empty()) key = *user + "@";
    return key + host + ":" + std::to_string(port.value_or(22));
}

std::string SSHConnectionManager::digestHex(const std::string& key, std::size_t bytes) {
    // The checksum text is 64 characters long and belongs to the caller, hence the g_free. Two
    // characters stand for one byte, so bytes may be at most 32; a value of 8 gives 16 characters.
    gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.data(), static_cast<gssize>(key.size()));
    std::string out(hex, bytes * 2);
    g_free(hex);
    return out;
}

// Tries the preferred folder, then one under XDG_RUNTIME_DIR, then one under /tmp, and takes the
// first that fits. The limit works out at 58 bytes for the folder: 107 less 17 for ssh's temporary
// suffix and 32 for the slash and file name. When neither replacement qualifies, the preferred
// path is returned although it is over the limit.
fs::path SSHConnectionManager::socketFolder(const fs::path& preferred) {
    // ssh binds "<path>.<16 random characters>" before it renames the socket into place, and
    // a socket address holds at most 107 bytes: the longest name here is 31 bytes.
    constexpr std::size_t kLimit = 107 - 17 - 32;
    if (preferred.string().size() <= kLimit) return preferred;
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt == '/') {
        fs::path p = fs::path(rt) / "orvane-ssh";
        if (p.string().size() <= kLimit) return p;
    }
    // A shared folder is used only when it is a real folder of ours that nobody else can enter.
    fs::path tmp = fs::path("/tmp") / fmt::format("orvane-ssh-{}", ::getuid());
    ::mkdir(tmp.c_str(), 0700);
    // The result of mkdir is ignored because the folder usually exists from an earlier run; what
    // counts is the state found here. lstat does not follow a symbolic link, so a link planted
    // under this name fails the directory test. The mask 077 rejects a folder with any group or
    // other permission.
    struct stat st {};
    if (::lstat(tmp.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 077) == 0)
        return tmp;
    return preferred;
}

fs::path SSHConnectionManager::socketFolder() {
    return socketFolder(OrvaneStorageIdentity::storageRoot() / "ssh");
}

// The same key gives the same path as long as the folder choice stays the same, which lets
// establishHeadless find a master that an earlier call started. The file name has 21 characters:
// 16 of digest and ".sock".
std::string SSHConnectionManager::socketPath(const std::string& connectionKey) {
    auto folder = socketFolder();
    OrvaneStoragePaths::ensurePrivateFolder(folder);
    return (folder / (digestHex(connectionKey, 8) + ".sock")).string();
}

// The random part makes two calls with the same key give different paths. The name takes 12 digest
// characters, a dash, 8 random ones and ".sock", 26 in all, which stays within the room
// socketFolder reserves.
std::string SSHConnectionManager::uniqueSocketPath(const fs::path& folder, const std::string& connectionKey) {
    auto chosen = socketFolder(folder);
    OrvaneStoragePaths::ensurePrivateFolder(chosen);
    auto unique = UUID::random().uuidString().substr(0, 8);
    return (chosen / fmt::format("{}-{}.sock", digestHex(connectionKey, 6), unique)).string();
}

std::string SSHConnectionManager::uniqueSocketPath(const std::string& connectionKey) {
    return uniqueSocketPath(OrvaneStorageIdentity::storageRoot() / "ssh", connectionKey);
}

// An empty path or a missing file answers false without starting ssh. Otherwise "-O check" asks
// the master behind the socket, and only exit status 0 counts as alive. The "--" keeps a
// destination that begins with a dash from being read as an option.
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

// The outcome is ignored, and the socket file is left for the master to remove. Callers that must
// not block run this on another thread, as it can take up to 10 seconds.
void SSHConnectionManager::closeMaster(const SSHConnectionInfo& info) {
    std::vector<std::string> argv = {SSHCommandBuilder::sshProgram()};
    auto o = SSHCommandBuilder::connectionOptions(info);
    argv.insert(argv.end(), o.begin(), o.end());
    argv.insert(argv.end(), {"-O", "exit", "--", SSHCommandBuilder::destination(info)});
    Subprocess::run(argv, std::chrono::seconds(10));
}

void SSHConnectionManager::teardownAll() {
    // Connections opened without a pane may live in the short socket folder, outside the root.
    releaseAllHeadless(true);
    teardownAll(OrvaneStorageIdentity::storageRoot() / "ssh");
}

// Each socket gets its own thread, so the 3-second limits overlap instead of adding up: five
// silent masters cost about 3 seconds, not 15. The socket file is removed whether or not its
// master answered.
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
    // With the masters gone, the use counts and the bootstrap marks no longer describe anything.
    // Clearing the marks lets the bootstrap be installed again on a new connection.
    std::lock_guard g(lock_);
    uses_.clear();
    bootstrapDone_.clear();
}

std::optional<std::string> SSHConnectionManager::diagnoseFailure(const SSHConnectionInfo& info,
                                                                 double timeoutSeconds) {
    SSHConnectionInfo probe = info;
    probe.controlSocketPath = "none"; // never through a control master
    // ssh keeps the first value it gets for an option, so BatchMode, ControlPath and
    // ConnectTimeout stand before the shared options and win over them.
    std::vector<std::string> argv = {SSHCommandBuilder::sshProgram(), "-o", "BatchMode=yes", "-o",
                                     "ControlPath=none", "-o", "ConnectTimeout=10"};
    auto o = SSHCommandBuilder::connectionOptions(probe);
    argv.insert(argv.end(), o.begin(), o.end());
    argv.insert(argv.end(), {"-o", "ControlMaster=no", "--", SSHCommandBuilder::destination(info), "true"});
    // No password helper is ever asked: the probe only finds out what stands in the way.
    auto env = SSHProcessEnvironment::current();
    env.push_back("SSH_ASKPASS_REQUIRE=never");
    auto r = Subprocess::run(argv, std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000)),
                             std::nullopt, std::nullopt, &env);
    if (!r.started) return "Could not run ssh: " + std::string(std::strerror(ENOENT));
    if (r.timedOut) {
        SSHDiagnostics::log(fmt::format("probe host={} timed out after {}s", info.host,
                                        static_cast<int>(timeoutSeconds)));
        return info.host + " did not answer in time.";
    }
    // The host let ssh in without any question, so nothing stands in the way and there is no
    // sentence to show.
    if (r.exitStatus == 0) return std::nullopt;
    auto condensed = SSHDiagnostics::condense(r.standardError);
    SSHDiagnostics::log(fmt::format("probe host={} exit={} stderr={}", info.host, r.exitStatus,
                                    condensed.empty() ? "<empty>" : condensed));
    std::string lower = r.standardError;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Tested before describe, which would call the credentials rejected; here a refusal only means
    // that no prompt was allowed. A failed host key is excluded because typing a password would
    // not cure it, and it falls through to describe.
    if (lower.find("host key verification failed") == std::string::npos &&
        (lower.find("permission denied") != std::string::npos || lower.find("authentication") != std::string::npos))
        return info.host + " is reachable but the connection could not authenticate on its own. It needs the key "
                           "or passphrase you enter in the terminal.";
    return SSHDiagnostics::describe(r.standardError, info.host);
}

void SSHConnectionManager::ensureRemoteShellBootstrapInstalled(const SSHConnectionInfo& info) {
    auto key = connectionKey(info.host, info.user, info.port);
    {
        std::lock_guard g(lock_);
        // The key is marked before the work starts, so a second call during the install returns
        // here. The thread takes the mark away again if the install fails.
        if (!bootstrapDone_.insert(key).second) return;
    }
    // Installed once per connection; a failed or impossible install is tried again next time.
    std::thread([this, info, key] {
        bool ok = fs::exists(info.controlSocketPath) && isSocketAlive(info) && RemoteShellBootstrap::install(info);
        if (!ok) {
            std::lock_guard g(lock_);
            bootstrapDone_.erase(key);
        }
    }).detach();
}

// Reuses a live master or logs in with a new one; both ways end by counting one more user, which
// the caller gives back through releaseHeadless. A failed login returns before the count, so it
// needs no release.
std::expected<std::string, std::string> SSHConnectionManager::establishHeadless(SSHConnectionInfo info) {
    auto key = connectionKey(info.host, info.user, info.port);
    if (info.controlSocketPath.empty()) info.controlSocketPath = socketPath(key);
    if (!isSocketAlive(info)) {
        // A leftover file at this path would keep ssh from putting its master socket there, and it
        // would carry on without sharing.
        removeSocketIfPresent(info.controlSocketPath);
        std::vector<std::string> argv = {SSHCommandBuilder::sshProgram()};
        auto o = SSHCommandBuilder::connectionOptions(info);
        argv.insert(argv.end(), o.begin(), o.end());
        // A saved password or passphrase reaches ssh only through the askpass helper.
        std::optional<std::string> askpass;
        if (SSHCredentials::hasSecret(info.user, info.host)) askpass = SSHAskpass::ensureHelper();
        // "-f" sends ssh to the background only after login, so the exit status tells whether
        // authentication worked, and "-N" runs no remote command. ControlPersist keeps the master
        // up without clients. Four unanswered probes 15 seconds apart end it after about a minute.
        // BatchMode must be off for the askpass helper to be asked; without a helper it is on, so
        // ssh fails rather than waits for input.
        argv.insert(argv.end(), {"-o", "ControlMaster=yes", "-o", "ControlPersist=yes", "-o",
                                 askpass ? "BatchMode=no" : "BatchMode=yes", "-o", "ConnectTimeout=10", "-o",
                                 "ServerAliveInterval=15", "-o", "ServerAliveCountMax=4", "-fN", "--",
                                 SSHCommandBuilder::destination(info)});
        auto env = SSHProcessEnvironment::current(askpass);
        if (askpass) {
            env.push_back(std::string(SSHCredentials::kAskpassAccountVariable) + "=" +
                          SSHCredentials::account(info.user, info.host));
        }
        auto r = Subprocess::run(argv, std::chrono::seconds(30), std::nullopt, std::nullopt, &env);
        if (!r.started || r.exitStatus != 0) {
            auto condensed = SSHDiagnostics::condense(r.standardError);
            SSHDiagnostics::log(fmt::format("control-master host={} exit={} stderr={}", info.host, r.exitStatus,
                                            condensed.empty() ? "<empty>" : condensed));
            return std::unexpected(SSHDiagnostics::describe(r.standardError, info.host));
        }
    }
    {
        std::lock_guard g(lock_);
        // Creates the entry or updates the existing one, keeping its count: after two calls users
        // is 2, and the master survives the first release.
        auto& e = headless_[key];
        e.headless = {info.host, info.user, key, info.controlSocketPath};
        e.info = info;
        e.users++;
    }
    startHealthMonitoring();
    return info.controlSocketPath;
}

// Reports what is recorded without asking ssh, so a master that has just died is still listed
// until the next health pass.
std::optional<std::string> SSHConnectionManager::activeSocketPath(const std::string& key) const {
    std::lock_guard g(lock_);
    auto it = headless_.find(key);
    if (it == headless_.end()) return std::nullopt;
    return it->second.headless.socketPath;
}

void SSHConnectionManager::releaseHeadless(const std::string& key) {
    SSHConnectionInfo info;
    bool empty = false;
    {
        std::lock_guard g(lock_);
        auto it = headless_.find(key);
        // The decrement happens inside the test: from 2 to 1 it returns and the master stays, from
        // 1 to 0 it goes on and closes it. An unknown key returns before anything is counted.
        if (it == headless_.end() || --it->second.users > 0) return;
        info = it->second.info;
        headless_.erase(it);
        empty = headless_.empty();
    }
    if (empty) stopHealthMonitoring();
    // Closing can block for up to 10 seconds, so it runs apart from the caller with its own copy
    // of the connection data.
    std::thread([info] { closeMaster(info); }).detach();
}

void SSHConnectionManager::releaseAllHeadless(bool wait) {
    // Must come before lock_ is taken, since a pass under way needs that lock to finish. User
    // counts are disregarded from here on.
    stopHealthMonitoring();
    std::vector<SSHConnectionInfo> all;
    {
        std::lock_guard g(lock_);
        for (auto& [k, e] : headless_)
            all.push_back(e.info);
        headless_.clear();
    }
    std::thread closer([all] {
        for (auto& info : all)
            closeMaster(info);
    });
    if (wait)
        closer.join();
    else
        closer.detach();
}

std::vector<SSHConnectionManager::Headless> SSHConnectionManager::activeConnections() const {
    std::lock_guard g(lock_);
    std::vector<Headless> out;
    for (auto& [k, e] : headless_)
        out.push_back(e.headless);
    return out;
}

// Ownership means an entry in headless_ and is decided by comparing path text. uses_ is not
// consulted, so a listed socket may still have a living master; check it with isSocketAlive before
// removing it.
std::vector<std::string> SSHConnectionManager::orphanedSocketPaths() const {
    std::set<std::string> owned;
    {
        std::lock_guard g(lock_);
        for (auto& [k, e] : headless_)
            owned.insert(e.headless.socketPath);
    }
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(socketFolder(), ec)) {
        auto p = entry.path().string();
        if (p.ends_with(".sock") && !owned.count(p)) out.push_back(p);
    }
    return out;
}

void SSHConnectionManager::retain(const std::string& key) {
    std::lock_guard g(lock_);
    uses_[key]++;
}

// An unknown key is ignored, and a count that reaches zero is erased, so useCount gives 0 in both
// cases.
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
