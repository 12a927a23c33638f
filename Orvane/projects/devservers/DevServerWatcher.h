#pragma once

// Finds web servers that terminal panes start: every 5 s the listening TCP ports of each
// watched pane's processes, each new one asked once over HTTP, then HTTPS, on loopback.
// The /proc scan runs on a worker thread; verdicts and the published lists stay on the main one.
#include "OrvaneUUID.h"
#include "platform/MainQueue.h"
#include "projects/devservers/ListeningPortInspector.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// What the watcher needs of a terminal session; the terminal area adapts its sessions.
class DevServerSource {
public:
    virtual ~DevServerSource() = default;
    virtual UUID sessionID() const = 0;
    // The pane's foreground process; none when unknown.
    virtual std::optional<pid_t> foregroundPID() const = 0;
    // Plain history text, at most maxBytes.
    virtual std::optional<std::string> historyText(std::size_t maxBytes) const = 0;
    virtual bool isPaused() const { return false; }
};

namespace DevServerProbe {
struct Answer {
    std::string scheme;
    long status = 0;
};
// HEAD of http://127.0.0.1:port/, then https; any status counts. Blocks up to 2 s per try.
std::optional<Answer> answer(int port);
// One HEAD request; only loopback hosts are asked (and only they skip certificate checks).
std::optional<long> status(const std::string& url);
} // namespace DevServerProbe

class DevServerWatcher {
public:
    struct Server {
        int port = 0;
        std::string scheme;
        std::string path = "/";
        pid_t pid = 0;
        std::string url() const { return scheme + "://localhost:" + std::to_string(port) + path; }
        bool operator==(const Server&) const = default;
    };
    struct Verdict {
        enum class Kind { web, awaitingAddress, pending, notWeb } kind;
        std::string scheme;
        std::string path;
    };

    static DevServerWatcher& shared();
    DevServerWatcher();
    ~DevServerWatcher();

    void registerSession(const std::shared_ptr<DevServerSource>& session);
    void unregisterSession(const UUID& sessionID);
    const std::map<UUID, std::vector<Server>>& servers() const { return servers_; }
    // Told on the main thread whenever a session's list really changed.
    void setOnChange(std::function<void(const UUID& sessionID)> onChange) { onChange_ = std::move(onChange); }
    void stop(const Server& server);
    // Starts a scan now (unless one is running); its results are applied on the main thread.
    void poll();

    // Each pane's listeners found by one scan; none for a pane whose root process was not found.
    using ScanResult = std::map<UUID, std::optional<std::vector<ListeningPortInspector::Listener>>>;
    // The part of a poll that reads /proc; safe on any thread.
    static std::optional<ScanResult> scan(const std::map<UUID, pid_t>& foregrounds, pid_t appPID);
    // How many timer ticks the watcher lets pass before it scans again: a scan that found no
    // listener and no running probe makes the next wait longer, up to maxQuietSkips ticks; a
    // pane's foreground process changing, or a registration, scans at the next tick.
    static constexpr int maxQuietSkips = 5;
    int scansStarted() const { return scansStarted_; }

    static std::optional<std::string> path(int port, const std::string& text);
    static bool printsAddress(int port, const std::string& text);
    static bool isShowing(const Server& server, const std::string& url);

    double pollInterval = 5.0;
    pid_t appPID;

private:
    void startTimer();
    void stopTimer();
    void schedule();
    void tick();
    // The foreground process of every live, unpaused pane; none when no pane is left.
    std::optional<std::map<UUID, pid_t>> foregrounds();
    void startScan(const std::map<UUID, pid_t>& foregrounds);
    void apply(const ScanResult& result);
    void publish(const UUID& id, std::vector<Server> list);
    void probe(const ListeningPortInspector::Listener& listener, std::optional<std::string> printedPath,
               bool addressPrinted);

    std::map<UUID, std::vector<Server>> servers_;
    std::map<UUID, std::weak_ptr<DevServerSource>> sessions_;
    std::map<ListeningPortInspector::Listener, Verdict> verdicts_;
    std::optional<WorkItem> timer_;
    std::function<void(const UUID&)> onChange_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool scanning_ = false;
    bool rescan_ = false;
    std::map<UUID, pid_t> lastForegrounds_;
    int skipTicks_ = 0;
    int skipped_ = 0;
    int scansStarted_ = 0;
};

} // namespace orvane
