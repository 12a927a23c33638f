#pragma once

// Finds web servers that terminal panes start: every 5 s the listening TCP ports of each
// watched pane's processes, each new one asked once over HTTP, then HTTPS, on loopback.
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
    void poll();

    static std::optional<std::string> path(int port, const std::string& text);
    static bool printsAddress(int port, const std::string& text);
    static bool isShowing(const Server& server, const std::string& url);

    double pollInterval = 5.0;
    pid_t appPID;

private:
    void startTimer();
    void stopTimer();
    void schedule();
    void probe(const ListeningPortInspector::Listener& listener, std::optional<std::string> printedPath,
               bool addressPrinted);

    std::map<UUID, std::vector<Server>> servers_;
    std::map<UUID, std::weak_ptr<DevServerSource>> sessions_;
    std::map<ListeningPortInspector::Listener, Verdict> verdicts_;
    std::optional<WorkItem> timer_;
    std::function<void(const UUID&)> onChange_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane
