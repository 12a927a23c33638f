/*
 * Finds the web servers started from terminal panes. A main-queue timer gathers each pane's
 * foreground process, a detached thread turns these into listening ports, and apply, back on the
 * main queue, checks them against stored verdicts and publishes lists that changed. A new listener
 * is first probed over HTTP on another thread, so it can appear from the next scan on. Threads
 * work on copies; queued callbacks hold a weak token that tells them whether the watcher still
 * exists.
 */
#include "projects/devservers/DevServerWatcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <regex>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace DevServerProbe {

std::optional<long> status(const std::string& url) {
    // Probes are for this computer's own servers: anything but loopback is refused.
    static const std::regex loopback(R"(^https?://(127\.0\.0\.1|localhost|\[::1\])(:[0-9]+)?(/.*)?$)");
    if (!std::regex_match(url, loopback)) return std::nullopt;
    // A static initialiser runs once even when several probe threads arrive together.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == 0;
    if (!initialised) return std::nullopt;
    CURL* curl = curl_easy_init();
    if (!curl) return std::nullopt;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 2000L);
    // Probes run off the main thread, where libcurl must not use signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect counts as an answer with its own status, such as 302, and cannot lead the probe
    // away from loopback.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // A local development server's own certificate is accepted; the host is loopback only.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    std::optional<long> result;
    if (curl_easy_perform(curl) == CURLE_OK) {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        if (code > 0) result = code;
    }
    curl_easy_cleanup(curl);
    return result;
}

std::optional<Answer> answer(int port) {
    // Any status counts, even an error. https is tried only when http gave none, so a silent port
    // can take two timeouts, about 4 seconds.
    for (const char* scheme : {"http", "https"})
        if (auto s = status(std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/")) return Answer{scheme, *s};
    return std::nullopt;
}

} // namespace DevServerProbe

DevServerWatcher& DevServerWatcher::shared() {
    static DevServerWatcher watcher;
    return watcher;
}

DevServerWatcher::DevServerWatcher() : appPID(::getpid()) {}

DevServerWatcher::~DevServerWatcher() {
    *alive_ = false;
    if (timer_) timer_->cancel();
}

void DevServerWatcher::registerSession(const std::shared_ptr<DevServerSource>& session) {
    sessions_[session->sessionID()] = session;
    // A new pane is scanned at the next tick, however long the watcher had been waiting.
    skipTicks_ = 0;
    startTimer();
}

void DevServerWatcher::unregisterSession(const UUID& sessionID) {
    sessions_.erase(sessionID);
    if (servers_.erase(sessionID) && onChange_) onChange_(sessionID);
    if (sessions_.empty()) stopTimer();
}

void DevServerWatcher::startTimer() {
    if (timer_) return;
    // Must precede poll: if poll finds no living session it stops the timer, which works only once
    // the timer exists. The callback in schedule keeps the same order before tick.
    schedule();
    poll();
}

void DevServerWatcher::schedule() {
    std::weak_ptr<bool> weak = alive_;
    timer_ = MainQueue::after(pollInterval, [this, weak] {
        if (weak.expired() || !timer_) return;
        timer_.reset();
        schedule();
        tick();
    });
}

void DevServerWatcher::stopTimer() {
    if (timer_) timer_->cancel();
    timer_.reset();
    verdicts_.clear();
    skipTicks_ = skipped_ = 0;
}

void DevServerWatcher::publish(const UUID& id, std::vector<Server> list) {
    auto it = servers_.find(id);
    // Silent when nothing changed: an empty list for a pane without an entry, or a list equal to
    // the stored one. Empty lists are never stored, so a missing entry means no servers.
    if (it == servers_.end() ? list.empty() : it->second == list) return;
    if (list.empty()) servers_.erase(id);
    else servers_[id] = std::move(list);
    if (onChange_) onChange_(id);
}

std::optional<std::map<UUID, pid_t>> DevServerWatcher::foregrounds() {
    std::erase_if(sessions_, [](const auto& e) { return e.second.expired(); });
    // No value tells the caller that nothing is left to watch; an empty map means there are panes,
    // but none with a known process.
    if (sessions_.empty()) {
        stopTimer();
        return std::nullopt;
    }
    std::map<UUID, pid_t> result;
    for (const auto& [id, weak] : sessions_) {
        auto session = weak.lock();
        if (!session || session->isPaused()) {
            publish(id, {});
            continue;
        }
        // Unknown: the pane keeps its list until its process can be found again.
        if (auto fg = session->foregroundPID(); fg && *fg > 0) result[id] = *fg;
    }
    return result;
}

void DevServerWatcher::poll() {
    if (auto fg = foregrounds()) startScan(*fg);
}

void DevServerWatcher::tick() {
    auto fg = foregrounds();
    if (!fg) return;
    // Reading every process's parent costs tens of milliseconds: while no pane listens on
    // anything, scans thin out, unless a pane started or ended a command since the last one.
    if (*fg == lastForegrounds_ && skipped_ < skipTicks_) {
        // With skipTicks_ at 2, two ticks pass here and the third scans. poll bypasses this check.
        ++skipped_;
        return;
    }
    startScan(*fg);
}

void DevServerWatcher::startScan(const std::map<UUID, pid_t>& foregrounds) {
    lastForegrounds_ = foregrounds;
    skipped_ = 0;
    // Only one scan runs at a time. However many requests arrive meanwhile, they collapse into one
    // further poll.
    if (scanning_) {
        rescan_ = true;
        return;
    }
    scanning_ = true;
    ++scansStarted_;
    std::weak_ptr<bool> weak = alive_;
    std::thread([this, weak, foregrounds, app = appPID] {
        auto result = scan(foregrounds, app);
        MainQueue::async([this, weak, result = std::move(result)] {
            if (weak.expired()) return;
            // Cleared before the poll below, which would otherwise only ask for yet another
            // rescan.
            scanning_ = false;
            if (result) apply(*result);
            if (rescan_ && timer_) {
                rescan_ = false;
                poll();
            }
        });
    }).detach();
}

std::optional<DevServerWatcher::ScanResult> DevServerWatcher::scan(const std::map<UUID, pid_t>& foregrounds,
                                                                  pid_t appPID) {
    ListeningPortInspector::Scan scan;
    const auto& parents = scan.parents();
    // An empty process table means it could not be read, so the published lists stay instead of
    // being cleared.
    if (parents.empty()) return std::nullopt;
    ScanResult result;
    for (const auto& [id, foreground] : foregrounds) {
        auto root = ListeningPortInspector::paneRoot(foreground, parents, appPID);
        // No value means the pane's root process was not found and its list is kept; an empty set
        // means nothing listens and clears it.
        result[id] = root ? std::optional(scan.listeners(*root)) : std::nullopt;
    }
    return result;
}

void DevServerWatcher::apply(const ScanResult& result) {
    std::set<ListeningPortInspector::Listener> seen;
    bool quiet = true;
    for (const auto& [id, listeners] : result) {
        auto entry = sessions_.find(id);
        auto session = entry == sessions_.end() ? nullptr : entry->second.lock();
        // Gone or paused since the scan started: the next poll settles it.
        if (!session || session->isPaused() || !listeners) continue;
        std::vector<Server> list;
        // The outer optional records whether the text was fetched, the inner one whether there was
        // any. History is thus read at most once per pane and scan, and only if a listener needs
        // it.
        std::optional<std::optional<std::string>> text;
        auto terminalText = [&]() -> const std::optional<std::string>& {
            if (!text) text = session->historyText(32000);
            return *text;
        };
        for (const auto& listener : *listeners) {
            seen.insert(listener);
            quiet = false;
            auto it = verdicts_.find(listener);
            if (it == verdicts_.end()) {
                // Stored before the probe starts, so the next scan does not probe the same
                // listener again.
                verdicts_[listener] = {Verdict::Kind::pending, {}, {}};
                const auto& t = terminalText();
                probe(listener, t ? path(listener.port, *t) : std::nullopt, t && printsAddress(listener.port, *t));
                continue;
            }
            auto& v = it->second;
            if (v.kind == Verdict::Kind::awaitingAddress) {
                const auto& t = terminalText();
                // Asked again on each scan, so the server appears once its address is printed in
                // the pane.
                if (!t || !printsAddress(listener.port, *t)) continue;
                v = {Verdict::Kind::web, v.scheme, path(listener.port, *t).value_or("/")};
            }
            if (v.kind == Verdict::Kind::web) list.push_back({listener.port, v.scheme, v.path, listener.pid});
        }
        std::sort(list.begin(), list.end(), [](const Server& a, const Server& b) { return a.port < b.port; });
        publish(id, std::move(list));
    }
    // Forgets listeners that are gone, so one that comes back is probed afresh.
    std::erase_if(verdicts_, [&](const auto& e) { return !seen.contains(e.first); });
    // Each quiet scan lengthens the wait by one tick up to the limit; a single listener, web or
    // not, brings it back to zero.
    skipTicks_ = quiet ? std::min(skipTicks_ + 1, maxQuietSkips) : 0;
}

void DevServerWatcher::probe(const ListeningPortInspector::Listener& listener, std::optional<std::string> printedPath,
                             bool addressPrinted) {
    std::weak_ptr<bool> weak = alive_;
    std::thread([this, weak, listener, printedPath, addressPrinted] {
        auto answer = DevServerProbe::answer(listener.port);
        MainQueue::async([this, weak, listener, printedPath, addressPrinted, answer] {
            if (weak.expired()) return;
            auto it = verdicts_.find(listener);
            // The listener may have disappeared, or its verdict been settled, while the probe was
            // running.
            if (it == verdicts_.end() || it->second.kind != Verdict::Kind::pending) return;
            // A 404 alone is not shown: it needs a printed address, otherwise it waits for one. A
            // 200 or 500 is shown either way.
            if (!answer) it->second = {Verdict::Kind::notWeb, {}, {}};
            else if (answer->status != 404 || addressPrinted)
                it->second = {Verdict::Kind::web, answer->scheme, printedPath.value_or("/")};
            else it->second = {Verdict::Kind::awaitingAddress, answer->scheme, {}};
        });
    }).detach();
}

void DevServerWatcher::stop(const Server& server) {
    // The list may be stale, so the process must still hold the port before it is signalled.
    if (!ListeningPortInspector::listeningPorts(server.pid).contains(server.port)) return;
    pid_t group = ::getpgid(server.pid);
    // Signals the whole group so that helper processes end too, except when it is this program's
    // own group or the session leader's, which would hit the pane's shell. Process 510 in group
    // 500 of session 400 gives -500; in group 400 it gives just 510.
    pid_t target = (group >= 2 && group != ::getpgrp() && group != ::getsid(server.pid)) ? -group : server.pid;
    ::kill(target, SIGINT);
    MainQueue::after(2.0, [server, target] {
        if (server.pid <= 0) return;
        // EPERM still proves that the process exists. SIGTERM follows only if it also kept the
        // port.
        bool exists = ::kill(server.pid, 0) == 0 || errno == EPERM;
        if (exists && ListeningPortInspector::listeningPorts(server.pid).contains(server.port)) ::kill(target, SIGTERM);
    });
}

std::optional<std::string> DevServerWatcher::path(int port, const std::string& text) {
    try {
        // The lookahead keeps port 300 from matching ":3000". The last address in the text wins,
        // even if it has no path and an earlier one had.
        std::regex re("https?://[^\\s/]+:" + std::to_string(port) + "(?![0-9])(/[^\\s\"')\\]]*)?");
        std::optional<std::string> last;
        bool any = false;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
            any = true;
            last = (*it)[1].matched ? std::optional((*it)[1].str()) : std::nullopt;
        }
        if (!any || !last) return std::nullopt;
        auto p = std::regex_replace(*last, std::regex("[.,;:]+$"), "");
        if (p.empty() || p == "/") return std::nullopt;
        return p;
    } catch (const std::regex_error&) {
        return std::nullopt;
    }
}

bool DevServerWatcher::printsAddress(int port, const std::string& text) {
    try {
        return std::regex_search(text, std::regex("https?://[^\\s/]+:" + std::to_string(port) + "(?![0-9])"));
    } catch (const std::regex_error&) {
        return false;
    }
}

bool DevServerWatcher::isShowing(const Server& server, const std::string& url) {
    static const std::regex parts(R"(^([a-zA-Z][a-zA-Z0-9+.-]*)://([^/:?#\[\]]+|\[[^\]]*\])(:([0-9]+))?)");
    std::smatch m;
    if (!std::regex_search(url, m, parts)) return false;
    std::string scheme = m[1].str(), host = m[2].str();
    std::transform(host.begin(), host.end(), host.begin(), ::tolower);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
    if (host != "localhost" && host != "127.0.0.1" && host != "::1" && host != "[::1]") return false;
    int port = m[4].matched ? std::stoi(m[4].str()) : (scheme == "https" ? 443 : 80);
    return port == server.port;
}

} // namespace orvane
