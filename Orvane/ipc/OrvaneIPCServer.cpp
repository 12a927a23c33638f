#include "ipc/OrvaneIPCServer.h"

#include "ipc/OrvaneIPCRouter.h"
#include "ipc/OrvaneIPCSocket.h"

#include "AtomicFileWriter.h"
#include "Base64.h"
#include "OrvaneStoragePaths.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneLog.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace asio = boost::asio;

namespace {

// How long the I/O thread keeps polling after a request before it sleeps. A client that
// has just read its answer usually sends the next request within a few microseconds; a
// thread that is still awake takes it without the sleep and cross-CPU wake-up that
// otherwise cost more than the request itself. Bounded, so an idle server sleeps.
constexpr auto kBusyPollWindow = std::chrono::microseconds(50);
// Connections still to authenticate, at most; each holds buffers until its time-out.
constexpr std::size_t kMaxUnauthenticatedConnections = 256;

} // namespace

struct OrvaneIPCServer::Impl final : OrvaneIPCConnectionOwner {
    // One thread runs it; other threads only post.
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
    std::thread::id threadID;

    // Server queue only.
    std::unique_ptr<asio::local::stream_protocol::acceptor> listener;
    std::map<UUID, std::shared_ptr<OrvaneIPCConnection>> connections;
    std::string authToken;

    OrvaneIPCRouter router;
    std::atomic<bool> listening{false};

    // Main thread (start and stop).
    std::filesystem::path storageRoot;
    std::filesystem::path socketPath;
    bool pathsChosen = false;
    int lockFD = -1;

    // Server queue only: set whenever a frame came in, cleared by the loop.
    bool sawRequest = false;

    Impl() {
        thread = std::thread([this] { run(); });
        threadID = thread.get_id();
    }

    void run() {
        using Clock = std::chrono::steady_clock;
        while (!io.stopped()) {
            io.run_one();
            if (!sawRequest) continue;
            sawRequest = false;
            auto deadline = Clock::now() + kBusyPollWindow;
            while (!io.stopped()) {
                io.poll();
                const auto now = Clock::now();
                if (sawRequest) {
                    sawRequest = false;
                    deadline = now + kBusyPollWindow;
                } else if (now >= deadline) {
                    break;
                }
            }
        }
    }

    bool onQueue() const { return std::this_thread::get_id() == threadID; }

    void sync(const std::function<void()>& fn) {
        if (onQueue()) {
            fn();
            return;
        }
        std::promise<void> done;
        asio::post(io, [&] {
            fn();
            done.set_value();
        });
        done.get_future().wait();
    }

    bool tokenMatches(const std::string& token) const override {
        if (authToken.empty() || token.size() != authToken.size()) return false;
        // Constant time, so the answer's timing says nothing about how much of a guess was right.
        unsigned char diff = 0;
        for (std::size_t i = 0; i < token.size(); ++i)
            diff |= static_cast<unsigned char>(token[i] ^ authToken[i]);
        return diff == 0;
    }

    void route(const IPCRequest& request, const std::shared_ptr<OrvaneIPCConnection>& connection) override {
        router.handle(request, connection);
    }

    void noteRequest() override { sawRequest = true; }

    void forget(const std::shared_ptr<OrvaneIPCConnection>& connection) override {
        connections.erase(connection->id());
    }

    void accept() {
        if (!listener) return;
        listener->async_accept([this](const boost::system::error_code& ec, UnixSocket socket) {
            if (!listener) return;
            if (ec) {
                if (ec == asio::error::operation_aborted) return;
                if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space) {
                    // Out of descriptors: try again shortly rather than stop listening for good.
                    auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(100));
                    timer->async_wait([this, timer](const boost::system::error_code&) { accept(); });
                    return;
                }
                OrvaneLog::console(fmt::format("Orvane IPC: listener failed: {}", ec.message()));
                closeListener();
                return;
            }
            if (unauthenticatedCount() >= kMaxUnauthenticatedConnections) {
                boost::system::error_code ignored;
                socket.close(ignored);
                accept();
                return;
            }
            auto connection = std::make_shared<OrvaneIPCConnection>(
                std::make_unique<OrvaneIPCConnection::Impl>(std::move(socket), io, *this));
            connections[connection->id()] = connection;
            connection->impl().startReading(connection);
            accept();
        });
    }

    std::size_t unauthenticatedCount() const {
        std::size_t n = 0;
        for (const auto& [id, connection] : connections)
            if (!connection->isAuthenticated()) ++n;
        return n;
    }

    void closeListener() {
        if (listener) {
            boost::system::error_code ignored;
            listener->close(ignored);
            listener.reset();
        }
        listening = false;
    }
};

namespace {

std::string newToken() {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::abort(); // no secure randomness: never fall back to a guessable token
        }
        filled += static_cast<std::size_t>(n);
    }
    return Base64::encode(std::span<const std::uint8_t>(bytes));
}

// True when a process holds the instance lock of this socket; the lock is ours afterwards
// otherwise. The kernel releases it when a holder dies, so a crash never leaves it taken.
bool takeInstanceLock(const std::filesystem::path& socketPath, int& lockFD) {
    if (lockFD >= 0) return true;
    auto lockPath = socketPath;
    lockPath += ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFD = fd;
    // Names the holder for a later launch that has to give up.
    auto pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    return true;
}

} // namespace

OrvaneIPCServer& OrvaneIPCServer::shared() {
    // Never destroyed: connections and pending handlers may outlive static destruction.
    static OrvaneIPCServer* server = new OrvaneIPCServer();
    return *server;
}

OrvaneIPCServer::OrvaneIPCServer() : impl_(std::make_unique<Impl>()) {}
OrvaneIPCServer::~OrvaneIPCServer() = default;

OrvaneIPCRouter& OrvaneIPCServer::router() {
    return impl_->router;
}

void OrvaneIPCServer::dispatchOnQueue(std::function<void()> fn) {
    asio::post(impl_->io, std::move(fn));
}
bool OrvaneIPCServer::isOnQueue() const {
    return impl_->onQueue();
}
bool OrvaneIPCServer::isListening() const {
    return impl_->listening.load();
}

void OrvaneIPCServer::setStoragePaths(std::filesystem::path storageRoot, std::filesystem::path socketPath) {
    impl_->storageRoot = std::move(storageRoot);
    impl_->socketPath = std::move(socketPath);
    impl_->pathsChosen = true;
}

std::filesystem::path OrvaneIPCServer::socketPath() const {
    if (!impl_->pathsChosen) return OrvaneStorageIdentity::ipcSocketPath();
    return impl_->socketPath;
}

std::filesystem::path OrvaneIPCServer::tokenFilePath() const {
    auto root = impl_->pathsChosen ? impl_->storageRoot : OrvaneStorageIdentity::storageRoot();
    return root / "auth-token";
}

bool OrvaneIPCServer::claimInstance() {
    const auto root = impl_->pathsChosen ? impl_->storageRoot : OrvaneStorageIdentity::storageRoot();
    OrvaneStoragePaths::ensurePrivateFolder(root);
    return takeInstanceLock(socketPath(), impl_->lockFD);
}

std::optional<long> OrvaneIPCServer::instanceHolderPID() const {
    auto lockPath = socketPath();
    lockPath += ".lock";
    auto text = readWholeFile(lockPath);
    if (!text) return std::nullopt;
    char* end = nullptr;
    long pid = std::strtol(text->c_str(), &end, 10);
    if (end == text->c_str() || pid <= 0) return std::nullopt;
    return pid;
}

void OrvaneIPCServer::start() {
    if (impl_->listening) return;
    const auto root = impl_->pathsChosen ? impl_->storageRoot : OrvaneStorageIdentity::storageRoot();
    const auto socket = socketPath();
    OrvaneStoragePaths::ensurePrivateFolder(root);

    // One instance per storage root. A second process never touches the socket or token
    // file of a live one, even when that one was too busy to answer the hand-off.
    if (!takeInstanceLock(socket, impl_->lockFD)) {
        OrvaneLog::console(fmt::format(
            "Orvane IPC: failed to create listener: another instance is running on {}", socket.string()));
        return;
    }

    // We hold the lock, so whatever is at the path was left by a process that is gone.
    std::error_code ec;
    std::filesystem::remove(socket, ec);

    auto listener = std::make_unique<asio::local::stream_protocol::acceptor>(impl_->io);
    boost::system::error_code error;
    listener->open(asio::local::stream_protocol(), error);
    // The socket file takes the mode of the unbound socket, less the umask: private from the
    // moment it exists, without changing the umask under the process's other threads.
    if (!error && ::fchmod(listener->native_handle(), 0600) != 0)
        error = boost::system::error_code(errno, boost::system::system_category());
    bool bound = false;
    if (!error) {
        try {
            listener->bind(asio::local::stream_protocol::endpoint(socket.string()), error);
            bound = !error;
        } catch (const boost::system::system_error& tooLong) {
            error = tooLong.code(); // a path longer than a socket address holds
        }
    }
    if (!error && ::chmod(socket.c_str(), 0600) != 0)
        error = boost::system::error_code(errno, boost::system::system_category());
    // Only a bound socket gets a token; created 0600 from its first byte, replacing any earlier file.
    std::string token = newToken();
    if (!error && !AtomicFileWriter::write(root / "auth-token", token,
                                           {.mode = 0600, .keepBackup = false, .durable = true, .followLinks = false}))
        error = boost::system::error_code(EIO, boost::system::system_category());
    if (!error) listener->listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        OrvaneLog::console(fmt::format("Orvane IPC: failed to create listener: {}", error.message()));
        boost::system::error_code ignored;
        listener->close(ignored);
        if (bound) std::filesystem::remove(socket, ec);
        std::filesystem::remove(root / "auth-token", ec);
        return;
    }

    impl_->sync([&] {
        impl_->authToken = token;
        impl_->listener = std::move(listener);
        impl_->listening = true;
        impl_->accept();
    });
    OrvaneLog::console(fmt::format("Orvane IPC: listening on {}", socket.string()));
}

void OrvaneIPCServer::stop() {
    const bool wasListening = impl_->listening.load();
    impl_->sync([&] {
        impl_->closeListener();
        auto connections = std::move(impl_->connections);
        impl_->connections.clear();
        for (auto& [id, connection] : connections)
            connection->impl().closeNow();
        impl_->authToken.clear();
    });
    if (impl_->lockFD < 0) return; // never owned the files
    if (wasListening) {
        std::error_code ec;
        std::filesystem::remove(socketPath(), ec);
        std::filesystem::remove(tokenFilePath(), ec);
    }
    ::close(impl_->lockFD);
    impl_->lockFD = -1;
}

void OrvaneIPCServer::broadcast(const IPCEvent& event) {
    auto framed = IPCFraming::frame(event);
    if (!framed) return;
    asio::post(impl_->io, [this, method = event.method, frame = std::move(*framed)] {
        // Copy first: a send can drop a stuck subscriber from the table.
        std::vector<std::shared_ptr<OrvaneIPCConnection>> targets;
        for (auto& [id, connection] : impl_->connections)
            if (connection->isAuthenticated() && connection->matchesAnySubscription(method))
                targets.push_back(connection);
        for (auto& connection : targets)
            connection->impl().enqueue(frame, true);
    });
}

void OrvaneIPCServer::send(std::vector<IPCEvent> events,
                           const std::shared_ptr<OrvaneIPCConnection>& connection) {
    if (!connection) return;
    std::vector<std::string> frames;
    for (const auto& event : events)
        if (auto framed = IPCFraming::frame(event)) frames.push_back(std::move(*framed));
    asio::post(impl_->io, [connection, frames = std::move(frames)]() mutable {
        if (!connection->isAuthenticated()) return;
        for (auto& frame : frames)
            connection->impl().enqueue(std::move(frame), true);
    });
}

void OrvaneIPCServer::removeConnection(const std::shared_ptr<OrvaneIPCConnection>& connection) {
    if (!connection) return;
    asio::post(impl_->io, [this, connection] { impl_->connections.erase(connection->id()); });
}

void OrvaneIPCServer::registerProvider(std::shared_ptr<OrvaneAppStateProvider> provider,
                                       const UUID& windowID) {
    std::lock_guard lock(stateProvidersLock);
    if (!stateProviders.contains(windowID)) providerOrder_.push_back(windowID);
    stateProviders[windowID] = std::move(provider);
}

void OrvaneIPCServer::unregisterProvider(const UUID& windowID) {
    std::lock_guard lock(stateProvidersLock);
    stateProviders.erase(windowID);
    std::erase(providerOrder_, windowID);
}

std::vector<std::shared_ptr<OrvaneAppStateProvider>> OrvaneIPCServer::allProviders() const {
    std::lock_guard lock(stateProvidersLock);
    std::vector<std::shared_ptr<OrvaneAppStateProvider>> out;
    for (const auto& id : providerOrder_)
        out.push_back(stateProviders.at(id));
    return out;
}

std::shared_ptr<OrvaneAppStateProvider> OrvaneIPCServer::providerForRequest(const JSONValue& params) const {
    if (params.is_object()) {
        auto it = params.find("windowID");
        if (it != params.end() && it->is_string()) {
            if (auto id = UUID::parse(it->get_ref<const std::string&>())) {
                std::lock_guard lock(stateProvidersLock);
                auto found = stateProviders.find(*id);
                return found == stateProviders.end() ? nullptr : found->second;
            }
        }
    }
    return frontProvider();
}

void OrvaneIPCServer::setKeyWindowIDSource(std::function<std::optional<UUID>()> source) {
    std::lock_guard lock(stateProvidersLock);
    keyWindowIDSource_ = std::move(source);
}

std::shared_ptr<OrvaneAppStateProvider> OrvaneIPCServer::frontProvider() const {
    std::function<std::optional<UUID>()> source;
    {
        std::lock_guard lock(stateProvidersLock);
        source = keyWindowIDSource_;
    }
    std::optional<UUID> key = source ? source() : std::nullopt;
    std::lock_guard lock(stateProvidersLock);
    if (key) {
        if (auto it = stateProviders.find(*key); it != stateProviders.end()) return it->second;
    }
    if (providerOrder_.empty()) return nullptr;
    return stateProviders.at(providerOrder_.front());
}

std::optional<UUID> OrvaneIPCServer::windowID(const UUID& owningTab) const {
    for (const auto& provider : allProviders()) {
        for (const auto& tabID : provider->tabIDsGetter())
            if (tabID == owningTab) return provider->ipcWindowID();
    }
    return std::nullopt;
}

} // namespace orvane
