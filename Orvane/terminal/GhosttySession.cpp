/*
 * Runs one terminal pane from launch to exit: it creates the engine surface, turns the surface's
 * events into pane state, and carries typed text, pastes and dropped files to it. A session comes
 * from make, start prepares the application and observers, and createSurface launches the program
 * once a view exists; stop undoes this and restart chains the two. Events arrive as notifications
 * filtered by surface handle, while raw output arrives through outputCallback and is moved to the
 * main queue. Delayed steps hold weak references and look again for the session when they run.
 * State changes end in publish, which calls the change observers.
 */
#include "terminal/GhosttySession.h"

#include "agents/AIHookInstaller.h"
#include "agents/AgentCatalog.h"
#include "agents/AttentionAlerts.h"
#include "platform/OrvaneNotificationCenter.h"
#include "terminal/GhosttyApp.h"
#include "terminal/TerminalDiagnostics.h"
#include "terminal/TerminalLaunchSpec.h"
#include "terminal/TerminalTabHost.h"
#include "terminal/patches/TerminalSurface.h"
#include "workspace/ProjectTab.h"

#include <fmt/format.h>

#include <mutex>

namespace orvane {
namespace {

// Takes a code point, not a byte: containsLineBreak passes it only bytes below 0x80 and matches
// the UTF-8 forms of the other three itself.
bool isLineBreak(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Trims white space and line breaks (including U+0085, U+2028, U+2029) at both ends.
std::string trimCommand(const std::string& s) {
    // Reports whether a trimmable character starts at byte i and sets len to its byte length; len
    // is untouched on false. C2 A0, the no-break space, is trimmed too.
    auto isTrim = [&](std::size_t i, std::size_t& len) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            len = 1;
            return true;
        }
        if (c == 0xC2 && i + 1 < s.size() &&
            (static_cast<unsigned char>(s[i + 1]) == 0x85 || static_cast<unsigned char>(s[i + 1]) == 0xA0)) {
            len = 2;
            return true;
        }
        if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
            len = 3;
            return true;
        }
        return false;
    };
    std::size_t start = 0, len = 0;
    while (start < s.size() && isTrim(start, len))
        start += len;
    std::size_t end = s.size();
    while (end > start) {
        // Step back over one UTF-8 character.
        std::size_t b = end - 1;
        while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80)
            --b;
        // The match must end exactly at end. For the bytes C2 85 85 the step back lands on C2 with
        // length 2, one short of the end, so trimming stops.
        if (!isTrim(b, len) || b + len != end) break;
        end = b;
    }
    return s.substr(start, end - start);
}

// Lets send decide whether typed text may go out raw. It looks at encoded bytes, so the multi-byte
// separators count as breaks too.
bool containsLineBreak(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80 && isLineBreak(c)) return true;
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return true;
        if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
            return true;
    }
    return false;
}

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and reopens, turning it's into 'it'\''s'.
std::string quoteForShell(const std::string& path) {
    auto quote = [](const std::string& s) {
        std::string out = "'";
        for (char c : s) {
            if (c == '\'')
                out += "'\\''";
            else
                out += c;
        }
        return out + "'";
    };
    // The "~/" stays outside the quotes so that the shell still expands it: "~/my file" becomes
    // ~/'my file'.
    if (path.rfind("~/", 0) == 0) return "~/" + quote(path.substr(2));
    return quote(path);
}

} // namespace

// The weak back references can be set only once a shared_ptr owns the session, which is too late
// for the constructor. The heap-held weak pointer in selfForOutput_ gives createSurface a stable
// address to hand over as callback userdata.
std::shared_ptr<GhosttySession> GhosttySession::make(const UUID& id) {
    std::shared_ptr<GhosttySession> session(new GhosttySession(id));
    session->surfaceContext_->session = session;
    session->selfForOutput_ = std::make_shared<std::weak_ptr<GhosttySession>>(session);
    return session;
}

GhosttySession::GhosttySession(const UUID& paneID)
    : TerminalPane(paneID), surfaceContext_(std::make_unique<GhosttySurfaceContext>()) {
    if (const char* home = getenv("HOME"); home && *home) workingDirectory = home;
}

GhosttySession::~GhosttySession() {
    if (TerminalPane::coreTerminalAddress || corePendingID) {
        const GhosttySession* self = this;
        // The session may be gone when this runs, so the captured pointer serves only as a lookup
        // key and must not be dereferenced. release is called only if an entry was really removed.
        MainQueue::async([self] {
            auto& monitor = MulvoCoreMonitor::shared();
            if (monitor.watched.erase(self)) monitor.release();
        });
    }
    for (auto token : observerTokens_)
        OrvaneNotificationCenter::shared().removeObserver(token);
    observerTokens_.clear();
    stop();
}

std::uint64_t GhosttySession::addChangeObserver(std::function<void()> fn) {
    auto token = nextChangeToken_++;
    changeObservers[token] = std::move(fn);
    return token;
}

// Iterates over a copy, so an observer may add or remove observers while it runs. One removed
// during the pass is still called in that pass.
void GhosttySession::publish() {
    auto observers = changeObservers;
    for (auto& [token, fn] : observers)
        fn();
}

// tabHost wins over parentTab. The result is null when both are gone, so callers must check it.
std::shared_ptr<TerminalTabHost> GhosttySession::tab() const {
    if (auto host = tabHost.lock()) return host;
    if (auto owner = parentTab.lock()) return owner;
    return nullptr;
}

void GhosttySession::applyCanvasTitle(const std::string& text) {
    auto normalised = TerminalTitle::normalise(text);
    // Compared after normalising, so a title that differs only in what normalise removes causes no
    // announcement.
    if (normalised == title) return;
    title = normalised;
    notifyTab();
    publish();
}

void GhosttySession::addOutputObserver(const UUID& observerID, std::function<void(const std::string&)> fn) {
    secondaryOutputObservers[observerID] = std::move(fn);
}

void GhosttySession::installAsPaneFactory() {
    TerminalPane::setFactory(
        [](UUID id) -> std::shared_ptr<TerminalPane> { return GhosttySession::make(id); });
}

void GhosttySession::notifyTab() {
    if (auto tab = this->tab()) tab->announceChange();
}

// ---- Record ----

void GhosttySession::setForegroundJob(const std::optional<std::string>& name,
                                      const std::optional<std::string>& sshTarget) {
    // Must run before foregroundJobName is overwritten, as it compares the old job with the new
    // one. The restored run is dropped only when its own agent was in the foreground and something
    // else replaces it; a shell seen before that agent appears leaves it in place.
    if (restoredAgentRun) {
        auto current = foregroundJobName ? AgentCatalog::agent(*foregroundJobName) : std::nullopt;
        if (current && current->id == restoredAgentRun->agentID) {
            auto next = name ? AgentCatalog::agent(*name) : std::nullopt;
            if (!next || next->id != restoredAgentRun->agentID) restoredAgentRun.reset();
        }
    }
    if (name != foregroundJobName) {
        foregroundJobName = name;
        notifyTab();
        publish();
        announceAgentRunIfChanged();
    }
    if (sshTarget != detectedSSHTarget) {
        detectedSSHTarget = sshTarget;
        notifyTab();
        publish();
    }
}

// Joins the pane ID and the generation, so generation 3 ends in "#3". The token turns stale as
// soon as occupancyGeneration changes.
std::string GhosttySession::occupancyToken() const {
    return id().uuidString() + "#" + std::to_string(occupancyGeneration);
}

// Checks run from form to content: malformed text first, then the wrong pane, then the generation.
// Only a stale verdict carries a token, the current one, so that the caller can try again with it.
OccupancyVerdict GhosttySession::checkOccupancy(const std::string& token, const UUID& paneID) const {
    auto hash = token.find('#');
    if (hash == std::string::npos) return {OccupancyVerdictKind::malformed, {}};
    std::string pane = token.substr(0, hash), generation = token.substr(hash + 1);
    if (pane.empty() || generation.empty()) return {OccupancyVerdictKind::malformed, {}};
    long value = 0;
    try {
        std::size_t used = 0;
        value = std::stol(generation, &used);
        // stol skips leading spaces and accepts "+", so the first character is checked as well:
        // "3x", "+3" and " 3" are malformed, while "-3" parses. A number out of range throws and
        // ends in the catch below.
        if (used != generation.size() ||
            (generation[0] != '-' && !isdigit(static_cast<unsigned char>(generation[0]))))
            return {OccupancyVerdictKind::malformed, {}};
    } catch (...) {
        return {OccupancyVerdictKind::malformed, {}};
    }
    auto upper = [](std::string s) {
        for (auto& c : s)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return s;
    };
    // Hex digits of a UUID may come in either case, so both sides are raised to upper case first.
    if (upper(pane) != upper(paneID.uuidString())) return {OccupancyVerdictKind::otherPane, {}};
    if (value == occupancyGeneration) return {OccupancyVerdictKind::current, {}};
    return {OccupancyVerdictKind::stale, paneID.uuidString() + "#" + std::to_string(occupancyGeneration)};
}

// ---- Lifecycle ----

void GhosttySession::start() {
    // A second call does nothing until stop or restart clears started_.
    if (started_) return;
    started_ = true;
    hasEverStarted = true;
    startedAt = Clock::now();
    promptReportedSinceStart = false;
    childExited_ = false;
    // A pane with a mulvoSessionName skips the warm-up state.
    isWarmingUp = !TerminalPane::mulvoSessionName.has_value();
    TerminalActivityMonitor::shared().registerSession(shared_from_this());
    std::weak_ptr<GhosttySession> weak = weak_from_this();
    // A timer left from an earlier run would end the new warm-up too early, so it is cancelled
    // first.
    warmUpTimer_.cancel();
    warmUpTimer_ = MainQueue::after(8.0, [weak] {
        if (auto s = weak.lock(); s && s->isWarmingUp) {
            s->isWarmingUp = false;
            s->publish();
        }
    });
    if (auto tab = this->tab())
        OrvaneNotificationCenter::shared().post(GhosttyNotification::tabProcessStarted, tab->tabID());
    // Comes before createSurface, so this wait precedes the launch of the pane's program.
    AIHookInstaller::installationGate().wait(2.0);
    // createSurface refuses to work while the application does not exist, so this has to come
    // first. The observers follow before the surface is made, so that they are in place when its
    // first events arrive.
    GhosttyApp::shared().initialize();
    installObservers();
    publish();
    // Without a view nothing is launched here; createSurface then has to be called when one
    // appears.
    if (surfaceContext_->nsView && !surface_) createSurface(surfaceContext_->nsView.get());
}

// Each session observes the same notification names, so the handle decides whose event it is.
// Without a surface the answer is false, which also drops events that arrive after stop.
bool GhosttySession::isOwnSurface(const OrvaneNotification& n) const {
    auto it = n.userInfo.find("surface");
    return surface_ && it != n.userInfo.end() && it->is_number_unsigned() &&
           it->get<std::uint64_t>() == surfaceHandle(surface_.get());
}

void GhosttySession::installObservers() {
    // stop leaves the observers registered, so a restart comes here with tokens already present.
    // Registering again would handle each event twice.
    if (!observerTokens_.empty()) return;
    std::weak_ptr<GhosttySession> weak = weak_from_this();
    auto& center = OrvaneNotificationCenter::shared();
    auto observe = [&](const char* name, std::function<void(GhosttySession&, const JSONValue&)> fn) {
        // The weak reference keeps the notification center from holding the session alive, and fn
        // is copied because the local one ends with this method.
        observerTokens_.push_back(center.addObserver(name, [weak, fn](const OrvaneNotification& n) {
            auto s = weak.lock();
            if (s && s->isOwnSurface(n)) fn(*s, n.userInfo);
        }));
    };
    auto textOf = [](const JSONValue& info, const char* key) -> std::optional<std::string> {
        auto it = info.find(key);
        if (it == info.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    namespace N = GhosttyNotification;
    observe(N::programStatus, [textOf](GhosttySession& s, const JSONValue& i) {
        if (auto body = textOf(i, "body")) s.noteProgramStatus(*body);
    });
    observe(N::pwdChanged, [textOf](GhosttySession& s, const JSONValue& i) {
        if (auto pwd = textOf(i, "pwd")) s.workingDirectory = *pwd;
        // Set even when the event carries no usable path: the report itself counts as the sign of
        // a prompt.
        s.promptReportedSinceStart = true;
        s.publish();
    });
    observe(N::bell, [](GhosttySession& s, const JSONValue&) { s.markBellAttention(); });
    observe(N::titleChanged, [textOf](GhosttySession& s, const JSONValue& i) {
        auto title = TerminalTitle::normalise(textOf(i, "title"));
        if (title != s.title) {
            s.title = title;
            s.notifyTab();
            s.publish();
        }
    });
    observe(N::commandFinished,
            [](GhosttySession& s, const JSONValue&) { s.lastCommandFinishedAt = Clock::now(); });
    observe(N::progressReport, [](GhosttySession& s, const JSONValue& i) {
        if (auto it = i.find("isActive"); it != i.end() && it->is_boolean())
            TerminalActivityMonitor::shared().noteProgress(s.id(), it->get<bool>());
    });
    observe(N::desktopNotification, [textOf](GhosttySession& s, const JSONValue& i) {
        s.handleDesktopNotification(textOf(i, "title").value_or(""), textOf(i, "body").value_or(""));
    });
    observe(N::openURL, [textOf](GhosttySession& s, const JSONValue& i) {
        if (auto url = textOf(i, "url")) TerminalLinkOpener::handle(*url, &s);
    });
    observe(N::childExited, [](GhosttySession& s, const JSONValue&) { s.onChildExit(); });
}

// userdata is the weak pointer made in make, so a session that has ended is noticed instead of
// touched. The bytes are copied before the hop to the main queue because the buffer belongs to the
// caller, and the strong reference keeps the session alive until the chunk is delivered.
void GhosttySession::outputCallback(void* userdata, const char* bytes, std::size_t count,
                                    std::uint64_t offset) {
    if (!userdata || !bytes || count == 0) return;
    auto session = static_cast<std::weak_ptr<GhosttySession>*>(userdata)->lock();
    if (!session) return;
    MainQueue::async([session = std::move(session), chunk = std::string(bytes, count), offset] {
        session->notifyOutput(chunk, offset);
    });
}

// A session has at most one surface, bound to one view. On failure the reason goes to
// startFailure, the log and the view, and boundView_ is cleared, so a later call can try again.
void GhosttySession::createSurface(GhosttySurfaceView* view) {
    if (!view) return;
    auto& app = GhosttyApp::shared();
    if (!app.hasApp()) {
        fmt::print("Orvane: GhosttyApp not initialized\n");
        return;
    }
    if (surface_) {
        // The same view asking again is harmless. A different view is refused and logged, because
        // the running surface stays with the first one.
        if (boundView_ == view) return;
        std::string message = "createSurface got a view that is not the surface's bound view (session " +
                              id().uuidString() + "): this pane will render blank";
        fmt::print("Orvane: {}\n", message);
        TerminalDiagnostics::log().note(message);
        return;
    }
    boundView_ = view;
    surfaceContext_->nsView = view;
    auto metrics = view->gridMetrics();
    TerminalSurfaceConfig config;
    config.workingDirectory = workingDirectory.value_or("");
    // A program with its own argument vector runs directly, never through a shell line.
    if (!launchArguments.empty())
        config.arguments = launchArguments;
    else
        config.command = launchCommand;
    // The list is built in a fixed order: the pane's own variables, then launchEnvironment, then
    // those of the view. Duplicate names are not merged here.
    config.environment =
        TerminalLaunchSpec::orvaneEnvironment(id(), spawnDepth, startupCommand, tab().get(), sshHost);
    for (auto& pair : launchEnvironment)
        config.environment.push_back(pair);
    for (auto& pair : view->environment())
        config.environment.push_back(pair);
    config.cols = metrics.cols;
    config.rows = metrics.rows;
    config.cellWidth = metrics.cellWidth;
    config.cellHeight = metrics.cellHeight;
    // A negative limit would turn into a huge number in the unsigned cast, so it is raised to zero
    // first.
    if (auto c = app.config())
        config.scrollbackBytes = static_cast<std::size_t>(std::max<std::int64_t>(c->scrollbackLimitBytes, 0));
    config.userdata = surfaceContext_.get();
    auto made = TerminalSurface::create(config, app.runtime());
    if (!made) {
        fmt::print("Orvane: ghostty_surface_new returned nil\n");
        startFailure = made.error();
        TerminalDiagnostics::log().note("terminal could not start (session " + id().uuidString() +
                                        "): " + made.error());
        view->showStartFailure("The terminal could not start: " + made.error());
        boundView_ = nullptr;
        publish();
        return;
    }
    startFailure.reset();
    surface_ = *made;
    surfaceContext_->surface = surface_.get();
    surface_->setDataOffsetCallback(&GhosttySession::outputCallback, selfForOutput_.get());
    view->surfaceAttached(surface_);
    if (pendingCommand) {
        std::string command = *pendingCommand;
        // Cleared before the delay, so the command is sent once even if another surface is created
        // later.
        pendingCommand.reset();
        std::weak_ptr<GhosttySession> weak = weak_from_this();
        // Waits half a second after creation before typing. If the surface is gone by then,
        // writeInput and sendInputRaw drop their bytes.
        MainQueue::after(0.5, [weak, command] {
            auto s = weak.lock();
            if (!s) return;
            std::string trimmed = trimCommand(command);
            if (trimmed.empty()) return;
            s->writeInput(trimmed);
            s->sendInputRaw("\r");
        });
    }
    signalActivity();
    publish();
}

// Unregisters from the activity monitor even when there is no surface; the rest needs one. Change
// observers and notification observers survive, while the focus, activity and output handlers are
// dropped and must be set again after a restart.
void GhosttySession::stop() {
    TerminalActivityMonitor::shared().unregister(id());
    if (!surface_) return;
    // Raised around the shutdown so that code reading the context can tell a requested stop from a
    // program that ended by itself.
    surfaceContext_->isProgrammaticStop = true;
    // surface_ is emptied before termination, so input methods and isOwnSurface already treat the
    // pane as having none. The output callback is then detached before terminate runs.
    auto surface = std::move(surface_);
    surface_.reset();
    surfaceContext_->surface = nullptr;
    started_ = false;
    stopped_ = true;
    surface->setDataOffsetCallback(nullptr, nullptr);
    surface->terminate();
    if (MainQueue::isCurrent()) {
        if (boundView_) boundView_->surfaceDetached();
        surface.reset();
    } else {
        // The widget and the reader threads are ended on the main thread.
        MainQueue::async([surface = std::move(surface)]() mutable { surface.reset(); });
    }
    surfaceContext_->isProgrammaticStop = false;
    boundView_ = nullptr;
    focusHandler = nullptr;
    activityHandler = nullptr;
    secondaryOutputObservers.clear();
    offsetOutputObservers.clear();
}

void GhosttySession::restart(const std::string& folder) {
    stop();
    restarts_++;
    workingDirectory = folder;
    std::weak_ptr<GhosttySession> weak = weak_from_this();
    MainQueue::async([weak] {
        auto s = weak.lock();
        if (!s) return;
        s->viewResetID = UUID::random();
        s->publish();
        MainQueue::after(0.05, [weak] {
            if (auto s2 = weak.lock()) {
                // stop returns early when there was no surface and then leaves started_ set;
                // without this line start would do nothing in that case.
                s2->started_ = false;
                s2->start();
            }
        });
    });
}

void GhosttySession::onChildExit() {
    // Set first, because announceTabExitIfLastOne asks the tab's sessions, this one included,
    // whether they have exited.
    childExited_ = true;
    auto tab = this->tab();
    // The tab hears of an SSH exit only from panes with neither a core address nor a pending core
    // ID.
    if (!TerminalPane::coreTerminalAddress && !corePendingID && tab) tab->handleSSHChildExited();
    announceTabExitIfLastOne();
    publish();
}

// Posts only when the tab has sessions and all of them have exited. One running or null entry is
// enough to hold the notice back.
void GhosttySession::announceTabExitIfLastOne() {
    auto tab = this->tab();
    if (!tab) return;
    auto sessions = tab->allSessions();
    if (sessions.empty()) return;
    for (auto& s : sessions)
        if (!s || !s->childExited()) return;
    OrvaneNotificationCenter::shared().post(GhosttyNotification::tabProcessesExited, tab->tabID());
}

// ---- Display ----

void GhosttySession::setVisible(bool visible) {
    if (visible == isVisible_) return;
    isVisible_ = visible;
    if (visible) noteSeen();
    if (visible && surface_ && boundView_) boundView_->updateSurfaceSize();
}

// Deferred to the main queue; an installed focusHandler takes precedence over focusing the bound
// view directly.
void GhosttySession::requestFocus() {
    std::weak_ptr<GhosttySession> weak = weak_from_this();
    MainQueue::async([weak] {
        auto s = weak.lock();
        if (!s) return;
        if (s->focusHandler)
            s->focusHandler();
        else if (s->boundView_)
            s->boundView_->takeFocus();
    });
}

// Applies a grid of 2 to 4096 columns and 1 to 4096 rows, ignoring anything else. Once
// gridReclaimedByUser is set, only a forced call gets through, and it clears that flag.
void GhosttySession::setGrid(int cols, int rows, bool force) {
    if (!surface_ || cols < 2 || rows < 1 || cols > 4096 || rows > 4096) return;
    if (force)
        gridReclaimedByUser = false;
    else if (gridReclaimedByUser)
        return;
    auto size = surface_->size();
    // A surface that reports no cell size is taken as 8 by 17 pixels, so the hold below never gets
    // a zero size.
    std::int64_t cellW = size.cellWidthPx ? size.cellWidthPx : 8;
    std::int64_t cellH = size.cellHeightPx ? size.cellHeightPx : 17;
    // Compared before setSize, which would hide the difference. Only a real change of columns or
    // rows moves the replay floor.
    if (cols != size.columns || rows != size.rows) replayFloor = outputTotal_;
    surface_->setSize(static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows),
                      static_cast<std::uint32_t>(cellW), static_cast<std::uint32_t>(cellH));
    // The hold keeps the size in pixels: 80 by 24 cells of 8 by 17 give 640 by 408.
    remoteGridHold_ = RemoteGridHold{cols, rows, double(cols * cellW), double(rows * cellH)};
    publish();
}

std::optional<std::pair<double, double>> GhosttySession::remoteGridPointSize() const {
    if (!remoteGridHold_) return std::nullopt;
    // Pixels become points by dividing by the view's scale, with 2.0 assumed when there is no
    // view: 640 by 408 becomes 320 by 204.
    double scale = surfaceContext_->nsView ? surfaceContext_->nsView->gridMetrics().scale : 2.0;
    if (scale <= 0) return std::nullopt;
    return std::make_pair(remoteGridHold_->pixelWidth / scale, remoteGridHold_->pixelHeight / scale);
}

// Ends a remote grid hold and returns to the size of the view. The last reported size is reset
// first, since an update may otherwise be skipped as unchanged, as in HeadlessSurfaceView.
void GhosttySession::resyncToViewSize() {
    remoteGridHold_.reset();
    if (auto* view = surfaceContext_->nsView.get()) {
        view->resetLastReportedSize();
        view->updateSurfaceSize();
    }
    publish();
}

void GhosttySession::noteSurfaceResized() {
    replayFloor = outputTotal_;
    if (TerminalPane::coreTerminalAddress) scheduleCoreGridCheck();
}

void HeadlessSurfaceView::updateSurfaceSize() {
    auto surface = surface_.lock();
    // Returning before the size is recorded means the first call with a live surface still applies
    // it.
    if (!surface) return;
    // Only columns and rows are compared, so a change of cell size alone is not passed on.
    if (metrics_.cols == lastCols_ && metrics_.rows == lastRows_) return;
    lastCols_ = metrics_.cols;
    lastRows_ = metrics_.rows;
    surface->setSize(metrics_.cols, metrics_.rows, metrics_.cellWidth, metrics_.cellHeight);
    if (onSizeApplied) onSizeApplied();
}

// ---- Input ----

void GhosttySession::writeInput(const std::string& bytes) {
    if (!surface_) return;
    lastInputAt = Clock::now();
    surface_->text(bytes.data(), bytes.size());
}

void GhosttySession::sendInputRaw(const std::string& bytes) {
    if (!surface_) return;
    lastInputAt = Clock::now();
    surface_->sendInputRaw(bytes.data(), bytes.size());
}

void GhosttySession::pasteText(const std::string& text) {
    if (!surface_) return;
    surface_->pasteText(text.data(), text.size());
}

// Types the command and presses Return 0.3 seconds later as a separate step, so the text reaches
// the surface first. Nothing is sent for a command that is blank after trimming.
void GhosttySession::send(const std::string& command, bool typed) {
    if (!surface_) return;
    std::string trimmed = trimCommand(command);
    if (trimmed.empty()) return;
    lastInputAt = Clock::now();
    // Only a single typed line goes out as raw input. Text with line breaks, or not marked as
    // typed, takes the surface's text path.
    if (typed && !containsLineBreak(trimmed))
        surface_->sendInputRaw(trimmed.data(), trimmed.size());
    else
        surface_->text(trimmed.data(), trimmed.size());
    std::weak_ptr<GhosttySession> weak = weak_from_this();
    MainQueue::after(0.3, [weak] {
        auto s = weak.lock();
        if (!s || !s->surface_) return;
        s->lastInputAt = Clock::now();
        // If the surface does not accept the key press, a carriage return is sent as text instead.
        if (!s->surface_->pressReturn()) {
            fmt::print("Orvane: ghostty_surface_key Enter not accepted, falling back to raw CR\n");
            s->surface_->text("\r", 1);
        }
    });
}

// Unlike send, this follows the text with a raw carriage return at once, without a delay or a key
// press.
void GhosttySession::sendShellCommand(const std::string& command) {
    std::string trimmed = trimCommand(command);
    if (trimmed.empty()) return;
    writeInput(trimmed);
    sendInputRaw("\r");
}

// Ends with a space so that typing can go on after the last path: "a" and "b c" give 'a' 'b c' and
// a space. An empty list would give a lone space, so callers check for that first.
std::string GhosttySession::shellQuotedPaths(const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& p : paths) {
        if (!out.empty()) out += ' ';
        out += quoteForShell(p);
    }
    return out + " ";
}

void GhosttySession::deliverFiles(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    // An upload is tried first; only a pane that is not remote gets the local paths pasted.
    if (dropFilesOnRemoteTerminal(paths, true)) return;
    if (sshHost) {
        // A plain SSH pane has nowhere to upload to.
        SystemBeep::beep();
        return;
    }
    pasteText(shellQuotedPaths(paths));
}

// True means the files were taken over, not that they have arrived, as the uploads end later. With
// paste false they are uploaded but no paths are typed.
bool GhosttySession::dropFilesOnRemoteTerminal(const std::vector<std::string>& paths, bool paste) {
    if (paths.empty()) return false;
    std::weak_ptr<GhosttySession> weak = weak_from_this();
    const auto& address = TerminalPane::coreTerminalAddress;
    if (address && address->find('/') != std::string::npos) {
        // The uploads finish on the core's queue; the last one hands the results to the main thread.
        struct Group {
            std::mutex lock;
            std::map<std::size_t, std::string> landed;
            std::size_t remaining = 0;
        };
        auto group = std::make_shared<Group>();
        // Set to the full count before the first upload begins, because a completion may run while
        // the loop is still starting others.
        group->remaining = paths.size();
        const std::size_t count = paths.size();
        for (std::size_t i = 0; i < paths.size(); ++i) {
            MulvoCore::put(paths[i], *address, [group, i, count, paste, weak](auto result) {
                std::lock_guard l(group->lock);
                if (result) group->landed[i] = *result;
                // Failed uploads count down too, so the last completion hands over the results
                // whatever happened.
                if (--group->remaining > 0) return;
                auto landed = group->landed;
                MainQueue::async([landed = std::move(landed), count, paste, weak] {
                    // One beep stands for any number of failures, and the files that did land are
                    // still pasted.
                    if (landed.size() < count) SystemBeep::beep();
                    auto s = weak.lock();
                    if (!paste || !s) return;
                    std::vector<std::string> ordered;
                    // The map is keyed by drop position, so files finishing in the order 2, 0, 1
                    // are pasted as 0, 1, 2.
                    for (auto& [index, path] : landed)
                        ordered.push_back(path);
                    s->pasteRemotePaths(ordered);
                });
            });
        }
        return true;
    }
    auto host = tab();
    // This route needs both an SSH host and a tab, since the uploader belongs to the tab.
    auto uploader = sshHost && host ? host->remoteAttachments() : nullptr;
    if (uploader && uploader->uploadsToHost()) {
        // Held weakly so that the callback given to the uploader does not keep that uploader
        // alive.
        std::weak_ptr<RemoteAttachmentUploader> weakUploader = uploader;
        uploader->addFiles(paths,
                           [weak, weakUploader, paste](const RemoteAttachmentUploader::AddReport& report) {
                               if (!report.skipped.empty()) SystemBeep::beep();
                               auto s = weak.lock();
                               auto manager = weakUploader.lock();
                               if (!paste || !s || !manager) return;
                               std::vector<std::string> remote;
                               for (auto& file : report.files)
                                   if (auto path = manager->remotePath(file)) remote.push_back(*path);
                               s->pasteRemotePaths(remote);
                           });
        return true;
    }
    return false;
}

// Shell quoting does not stop a terminal from acting on control bytes, so a path holding one is
// left out whole. Bytes from 0x80 up pass, which keeps UTF-8 names intact.
void GhosttySession::pasteRemotePaths(const std::vector<std::string>& paths) {
    std::vector<std::string> kept;
    for (const auto& p : paths) {
        bool control = false;
        for (unsigned char c : p)
            if (c < 0x20 || c == 0x7F) control = true;
        if (!control) kept.push_back(p);
    }
    if (kept.empty()) return;
    pasteText(shellQuotedPaths(kept));
}

// Builds plain text and leaves out empty parts: status "done", summary "Built" and one changed
// path "a.cpp" give "[done] Built", then "changed:", then an indented "- a.cpp", each on its own
// line.
std::string PaneReport::rendered() const {
    std::string out = "[" + status + "] " + summary;
    if (details && !details->empty()) out += "\n" + *details;
    auto list = [&](const std::vector<std::string>& items, const char* heading) {
        if (items.empty()) return;
        out += std::string("\n") + heading + ":";
        for (auto& item : items)
            out += "\n  - " + item;
    };
    list(changedPaths, "changed");
    list(nextSteps, "next");
    list(blockers, "blocked by");
    list(questions, "questions");
    if (resultPath) out += "\nresult: " + *resultPath;
    return out;
}

} // namespace orvane
