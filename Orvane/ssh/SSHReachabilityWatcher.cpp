/*
 * Watches hosts that stopped answering and runs a callback once each can be reached again. A watch
 * starts a round of TCP probes, and further rounds follow from a timer, a network change or a wake
 * from suspend. Probes run on threads of their own and hand their results back to one serial
 * queue, which owns the targets; callbacks go to the main queue. Timer and system signals are
 * active only while there is something to watch.
 */
#include "ssh/SSHReachabilityWatcher.h"

#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"
#include "ssh/SSHDiagnostics.h"
#include "ssh/SSHHostResolver.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {

// Held by shared_ptr, while jobs, threads and signal handlers hold weak references, so work still
// pending when the watcher goes away finds nothing and ends.
struct SSHReachabilityWatcher::State : std::enable_shared_from_this<State> {
    struct Target {
        std::string host;
        std::optional<std::string> user;
        std::optional<int> port;
        std::function<void()> onBack;
        // Filled in by the first finished probe; later rounds then skip running ssh to resolve the
        // alias.
        std::optional<std::pair<std::string, int>> endpoint;
        // A target has to fail at least one probe before an answer counts as its return.
        bool sawDown = false;
    };

    explicit State(double poll) : pollSeconds(poll), queue(std::make_unique<SerialQueue>("orvane.ssh.reachability")) {}
    ~State() {
        // The last reference can go inside one of the queue's own jobs; the queue cannot join
        // its own thread then, so it is left to finish that job and idle.
        if (queue && queue->isCurrent()) (void)queue.release();
    }

    const double pollSeconds;
    std::unique_ptr<SerialQueue> queue;
    // Queue only.
    std::map<UUID, Target> targets;
    // True while the timer chain runs and the system signals are wanted. The main thread reads it
    // through syncResult.
    bool started = false;
    WorkItem timer;
    // Covers a whole round and not a single probe; it falls back to false when the last result is
    // in.
    bool probeInFlight = false;
    // Main thread only: the network and sleep sources.
    gulong networkHandler = 0;
    // Kept when the sources stop and used again at the next start.
    GDBusConnection* systemBus = nullptr;
    guint wakeSubscription = 0;

    // Carries work from any thread to the queue. The job locks the weak reference again when it
    // runs, so fn gets a State that stays alive until fn returns, and is skipped if the State has
    // gone meanwhile.
    template <typename F> static void onQueue(const std::weak_ptr<State>& weak, F fn, double delay = 0) {
        auto s = weak.lock();
        if (!s) return;
        auto job = [weak, fn = std::move(fn)]() mutable {
            if (auto t = weak.lock()) fn(*t);
        };
        if (delay > 0) s->queue->after(delay, std::move(job));
        else s->queue->async(std::move(job));
    }

    // The timer fires once and each run arms the next, which keeps the latest handle in timer for
    // stopIfIdle to cancel. The check of started ends the chain if a run comes after a stop.
    void schedulePoll() {
        timer = queue->after(pollSeconds, [weak = weak_from_this()] {
            auto s = weak.lock();
            if (!s || !s->started) return;
            s->probeAll("poll");
            s->schedulePoll();
        });
    }

    void startIfNeeded() {
        if (started) return;
        started = true;
        schedulePoll();
        // The sources belong to the main thread, so starting them is posted there and the queue
        // doesn't wait for it.
        MainQueue::async([weak = weak_from_this()] {
            auto s = weak.lock();
            if (!s) return;
            s->startSources();
        });
    }

    // Call on the queue after removing a target; it does nothing while others remain.
    void stopIfIdle() {
        if (!targets.empty() || !started) return;
        started = false;
        timer.cancel();
        timer = WorkItem();
        MainQueue::async([weak = weak_from_this()] {
            if (auto s = weak.lock()) s->stopSources();
        });
    }

    // Runs on the main thread, where GIO delivers these signals.
    void startSources() {
        // A source stopped meanwhile must not start again.
        bool wanted = queue->syncResult([this] { return started; });
        // A quick stop and new watch can leave both a stop and a start job on the main queue. Both
        // then see started as true: the stop leaves the sources alone, and the start finds
        // networkHandler set and adds no second handler.
        if (!wanted || networkHandler) return;
        auto* monitor = g_network_monitor_get_default();
        // The handler owns a heap-allocated weak reference, freed by the destroy callback on
        // disconnect. A strong one would keep the State alive for as long as the signal is
        // connected.
        networkHandler = g_signal_connect_data(
            monitor, "network-changed", G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer data) {
                if (!available) return;
                onQueue(*static_cast<std::weak_ptr<State>*>(data), [](State& s) { s.probeAll("network"); }, 2.0);
            }),
            new std::weak_ptr<State>(weak_from_this()),
            +[](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<State>*>(data); }, GConnectFlags(0));
        // logind announces the end of a suspend as PrepareForSleep(false).
        if (!systemBus) systemBus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
        // Without a system bus the wake signal is left out; the timer and network changes still
        // trigger probes.
        if (systemBus)
            wakeSubscription = g_dbus_connection_signal_subscribe(
                systemBus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                    gpointer data) {
                    // Starts as TRUE so that a signal with unexpected parameters is taken as going
                    // to sleep and triggers nothing.
                    gboolean sleeping = TRUE;
                    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) g_variant_get(parameters, "(b)", &sleeping);
                    if (sleeping) return;
                    onQueue(*static_cast<std::weak_ptr<State>*>(data), [](State& s) { s.probeAll("wake"); }, 5.0);
                },
                new std::weak_ptr<State>(weak_from_this()),
                +[](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
    }

    void stopSources() {
        if (queue->syncResult([this] { return started; })) return; // a new watch came first
        // Zeroing the ids afterwards is what lets a later startSources connect again.
        if (networkHandler) g_signal_handler_disconnect(g_network_monitor_get_default(), networkHandler);
        networkHandler = 0;
        if (systemBus && wakeSubscription) g_dbus_connection_signal_unsubscribe(systemBus, wakeSubscription);
        wakeSubscription = 0;
    }

    void probeAll(const std::string& reason) {
        // Rounds don't overlap: a trigger during a running round is dropped, and a target added
        // meanwhile is probed at the next trigger.
        if (targets.empty() || probeInFlight) return;
        probeInFlight = true;
        // Counts the results still due. It is decremented in queue jobs alone, so it needs no
        // atomic.
        auto pending = std::make_shared<std::size_t>(targets.size());
        for (auto& [id, target] : targets) {
            // One thread per target, since resolving and connecting both block and one dead host
            // must not hold up the rest. The thread works on a copy of the target, as the map may
            // change meanwhile.
            std::thread([weak = weak_from_this(), id, target, reason, pending] {
                auto endpoint = target.endpoint;
                if (!endpoint) {
                    auto r = SSHHostResolver::resolve(target.host, target.user, target.port);
                    // If ssh can't resolve the target, the host is probed as written, on the given
                    // port or 22.
                    endpoint = r ? std::pair{r->hostname, r->port} : std::pair{target.host, target.port.value_or(22)};
                }
                bool reachable = tcpProbe(endpoint->first, endpoint->second);
                onQueue(weak, [id, endpoint = *endpoint, reachable, reason, pending](State& s) {
                    s.result(id, endpoint, reachable, reason);
                    // Counted down even if the target has been removed, or the round would never
                    // end.
                    if (--*pending == 0) s.probeInFlight = false;
                });
            }).detach();
        }
    }

    // Probe results of down, down, up run the callback at the third. Up, up runs nothing and
    // leaves the target watched, because no failure was seen.
    void result(const UUID& id, const std::pair<std::string, int>& endpoint, bool reachable, const std::string& reason) {
        auto it = targets.find(id);
        if (it == targets.end()) return; // stopped meanwhile
        auto& t = it->second;
        if (!t.endpoint) t.endpoint = endpoint;
        if (!reachable) {
            t.sawDown = true;
            return;
        }
        if (!t.sawDown) return;
        // The callback is moved out and the host logged before the erase, which destroys what t
        // refers to.
        auto onBack = std::move(t.onBack);
        SSHDiagnostics::log("reachability host=" + t.host + " answered again (" + reason + "), reconnecting");
        targets.erase(it);
        // The target is already gone when the callback runs, so the callback can watch the same id
        // again. Each watch therefore fires at most once.
        if (onBack) MainQueue::async(std::move(onBack));
        stopIfIdle();
    }
};

SSHReachabilityWatcher& SSHReachabilityWatcher::shared() {
    // Left allocated for the life of the process, so no destructor runs at exit while probe
    // threads may still be working.
    static auto* watcher = new SSHReachabilityWatcher();
    return *watcher;
}

SSHReachabilityWatcher::SSHReachabilityWatcher(double pollSeconds) : state_(std::make_shared<State>(pollSeconds)) {}

SSHReachabilityWatcher::~SSHReachabilityWatcher() {
    // Waits for the queue, so the raw pointer stays valid and jobs queued earlier have finished
    // with the targets.
    state_->queue->sync([s = state_.get()] {
        s->targets.clear();
        s->stopIfIdle();
    });
}

void SSHReachabilityWatcher::watch(const UUID& id, const std::string& host, const std::optional<std::string>& user,
                                   std::optional<int> port, std::function<void()> onBack) {
    State::Target target{host, user, port, std::move(onBack), std::nullopt, false};
    State::onQueue(state_, [id, target = std::move(target)](State& s) mutable {
        SSHDiagnostics::log("reachability watch host=" + target.host + " waiting for it to answer again");
        // Watching an id again replaces its host and callback and forgets any failure seen before.
        // The target must be in the map before probeAll, which returns at once when there is none.
        s.targets.insert_or_assign(id, std::move(target));
        s.startIfNeeded();
        s.probeAll("arm");
    });
}

void SSHReachabilityWatcher::stopWatching(const UUID& id) {
    State::onQueue(state_, [id](State& s) {
        // An unknown id, or one whose callback has already been handed over, changes nothing.
        if (s.targets.erase(id)) s.stopIfIdle();
    });
}

std::size_t SSHReachabilityWatcher::targetCount() const {
    return state_->queue->syncResult([s = state_.get()] { return s->targets.size(); });
}

bool SSHReachabilityWatcher::isWatching() const {
    return state_->queue->syncResult([s = state_.get()] { return s->started; });
}

// Reachable means that a TCP connection was accepted by one of the host's addresses; nothing is
// sent, and a refused connection counts as unreachable.
bool SSHReachabilityWatcher::tcpProbe(const std::string& host, int port, double timeoutSeconds) {
    if (port < 0 || port > 65535 || host.empty()) return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    // One deadline is shared by all addresses and starts after the name lookup: with 3 seconds, a
    // first address that takes 2 leaves 1 for the next.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    bool reachable = false;
    for (auto* a = found; a && !reachable; a = a->ai_next) {
        // Non-blocking, so that connect returns at once and poll can limit the wait; close-on-exec
        // keeps the socket out of ssh children started meanwhile.
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            reachable = true;
        } else if (errno == EINPROGRESS) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLOUT, 0};
            // The time left must be positive, because poll takes a negative timeout as waiting
            // without end.
            if (left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) == 1) {
                int error = 0;
                socklen_t len = sizeof(error);
                // A failed connect also wakes poll, so the socket's pending error tells success
                // from refusal.
                reachable = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
            }
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return reachable;
}

} // namespace orvane
