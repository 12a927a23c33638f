/*
 * Holds the application-wide terminal configuration and links terminal surfaces to the rest of the
 * program. Settings are rendered to text, loaded through a short-lived file and handed to config
 * observers when the theme changes. Surface events enter through the callbacks that runtime()
 * returns; most become an action, which handleAction turns into a notification posted on the main
 * queue. Clipboard traffic and the end of a shell take their own paths there. Because that work
 * runs later, callbacks carry copies, numeric handles or weak pointers instead of relying on the
 * surface still existing.
 */
#include "terminal/GhosttyApp.h"

#include "AtomicFileWriter.h"
#include "Base64.h"
#include "foundation/AppSettings.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneLog.h"
#include "platform/OrvaneNotificationCenter.h"
#include "terminal/GhosttySession.h"
#include "terminal/TerminalDiagnostics.h"
#include "terminal/TerminalSettings.h"

#include <fmt/format.h>
#include <glib.h>
#include <sys/stat.h>
#include <cstdlib>
#include <unistd.h>

namespace orvane {

// Notification payloads are JSON and cannot hold a pointer, so the address serves as the surface's
// identity. The number keeps nothing alive.
std::uint64_t surfaceHandle(const TerminalSurface* surface) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(surface));
}

GhosttyApp::GhosttyApp() {
    // A replaceable hook, called at each build, so a rebuild picks up the settings as they are
    // then.
    settingsProvider = [] { return terminalConfigInputs(AppSettings::shared()); };
}

GhosttyApp& GhosttyApp::shared() {
    // Never deleted, so queued callbacks that captured this stay valid even while the process is
    // shutting down.
    static GhosttyApp* instance = new GhosttyApp();
    return *instance;
}

void GhosttyApp::initialize() {
    // The flag is set before the work, so a second call neither repeats the environment changes
    // nor registers the observers twice.
    if (isInitialized_) return;
    isInitialized_ = true;
    // Children inherit the application's environment.
    unsetenv("NO_COLOR");
    setenv("COLORTERM", "truecolor", 1);

    auto built = buildConfig();
    if (!built) {
        fmt::print("Orvane: failed to build ghostty config\n");
        return;
    }
    config_ = built;
    // updateConfig and applyThemeChange do nothing until this is set, so it comes before the
    // observers are registered.
    hasApp_ = true;
    // The settings model posts this on the main thread when font, theme or scrollback change.
    appObservers_.push_back(OrvaneNotificationCenter::shared().addObserver(
        GhosttyNotification::terminalThemeDidChange, [this](const auto&) { applyThemeChange(); }));
    appObservers_.push_back(
        OrvaneNotificationCenter::shared().addObserver(GhosttyNotification::openURL, [this](const auto& n) {
            if (n.userInfo.contains("surface")) return; // the owning session opens it
            if (!n.userInfo.contains("url") || !n.userInfo["url"].is_string()) return;
            if (openURLWithoutSession) openURLWithoutSession(n.userInfo["url"].template get<std::string>());
        }));
}

void GhosttyApp::updateConfig(std::shared_ptr<const GhosttyConfig> config) {
    if (hasApp_ && config) config_ = std::move(config);
}

// The stored configuration is replaced before the observers run, so one that reads it back sees
// the same values it was passed.
void GhosttyApp::applyThemeChange() {
    if (!hasApp_) return;
    auto config = buildConfig();
    if (!config) return;
    updateConfig(config);
    auto observers = configObservers_; // an observer may remove itself
    for (auto& [token, fn] : observers)
        fn(*config);
}

// Tokens come from a counter and are not reused after removal, so an old token cannot remove a
// newer observer.
std::uint64_t GhosttyApp::addConfigObserver(std::function<void(const GhosttyConfig&)> fn) {
    auto token = nextConfigObserver_++;
    configObservers_[token] = std::move(fn);
    return token;
}

void GhosttyApp::removeConfigObserver(std::uint64_t token) {
    configObservers_.erase(token);
}

std::string GhosttyApp::generateConfigContent() const {
    return generateGhosttyConfigContent(settingsProvider ? settingsProvider() : GhosttyConfigInputs{});
}

std::filesystem::path GhosttyApp::privateTemporaryFolder() {
    // The cached choice is checked again on each call, since the folder may have been removed in
    // the meantime.
    if (!temporaryFolder_.empty() && std::filesystem::is_directory(temporaryFolder_)) return temporaryFolder_;
    // The per-user runtime folder when there is one; otherwise a fresh folder of our own,
    // never a predictable name in the shared temporary folder.
    if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        struct stat st {};
        // Accepted only when this user owns it and group and others have no access: 0700 & 077 is
        // 0 and passes, 0755 & 077 is 055 and does not.
        if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
            (st.st_mode & 077) == 0) {
            temporaryFolder_ = runtime;
            return temporaryFolder_;
        }
    }
    std::string pattern = (std::filesystem::path(g_get_tmp_dir()) / "orvane-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in the buffer, so pattern holds the
    // real path afterwards.
    if (mkdtemp(pattern.data())) { // mkdtemp makes it 0700
        temporaryFolder_ = pattern;
        // The folder is ours alone: it goes with the process (only when nothing was left in it).
        static std::string made;
        made = pattern;
        // atexit takes a plain function pointer, so the lambda cannot capture and reads the static
        // path instead. The static initializer registers it once; if another folder is made later,
        // only the path changes.
        static const bool cleanup = (std::atexit([] { ::rmdir(made.c_str()); }), true);
        (void)cleanup;
    }
    // Empty when neither way gave a folder; buildConfig treats that as a failed write.
    return temporaryFolder_;
}

// A failed write is not fatal: the caller still gets a configuration, just without the generated
// settings. On success the file is deleted as soon as it has been loaded.
std::shared_ptr<GhosttyConfig> GhosttyApp::buildConfig() {
    auto config = std::make_shared<GhosttyConfig>();
    auto inputs = settingsProvider ? settingsProvider() : GhosttyConfigInputs{};
    std::string text = generateGhosttyConfigContent(inputs);
    auto folder = privateTemporaryFolder();
    // The runtime folder is shared by the user's processes, so the process id keeps two running
    // instances from overwriting each other's file.
    auto file = folder / fmt::format("orvane-ghostty-{}.conf", getpid());
    auto written = folder.empty() ? std::unexpected(AtomicWriteError::openFailed)
                                  : AtomicFileWriter::write(file, text, {.mode = 0600, .durable = false});
    if (!written) {
        fmt::print("Orvane: failed to write ghostty config: {}\n", describe(written.error()));
    } else {
        // Megabytes are decimal and rounded down: 1500000 bytes are logged as 1 MB.
        OrvaneLog::console(fmt::format("[GhosttyConfig] scrollback-limit = {} bytes ({} MB)",
                                       inputs.scrollbackLimit, inputs.scrollbackLimit / 1000000));
        config->loadFile(file);
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
    reportConfigDiagnostics(*config);
    return config;
}

void GhosttyApp::reportConfigDiagnostics(const GhosttyConfig& config) {
    for (const auto& message : config.diagnostics)
        TerminalDiagnostics::log().note("ghostty config: " + message);
}

// Returns true for each tag it knows, even when the action is dropped for want of a surface or
// text; false is left for unknown tags. Nothing is delivered before it returns, as each effect
// goes through the main queue.
bool GhosttyApp::handleAction(GhosttyTarget target, const GhosttyAction& action) {
    namespace T = GhosttyActionTag;
    namespace N = GhosttyNotification;
    const bool isSurface = target.tag == GhosttyTarget::Tag::surface && target.surface;
    const std::uint64_t handle = surfaceHandle(target.surface);
    // Name and payload are moved into the closure, so neither the action nor the surface has to
    // outlive this call.
    auto post = [](std::string name, JSONValue info) {
        MainQueue::async([name = std::move(name), info = std::move(info)] {
            OrvaneNotificationCenter::shared().post(name, {}, info);
        });
    };
    switch (action.tag) {
    case T::newSplit:
        if (!isSurface) return true;
        post(action.number == 0 || action.number == 2 ? N::toggleSplitHorizontal : N::toggleSplitVertical,
             JSONValue::object());
        return true;
    case T::desktopNotification:
        if (!isSurface) return true;
        post(N::desktopNotification,
             {{"surface", handle},
              {"title", action.text && !action.text->empty() ? *action.text : "Terminal"},
              {"body", action.text2.value_or("")}});
        return true;
    case T::setTitle: {
        if (!isSurface) return true;
        JSONValue info = {{"surface", handle}};
        // Without a text the key is left out, so an observer can tell a missing title from an
        // empty one.
        if (action.text) info["title"] = *action.text;
        post(N::titleChanged, info);
        return true;
    }
    case T::pwd:
        if (!isSurface || !action.text) return true;
        post(N::pwdChanged, {{"surface", handle}, {"pwd", *action.text}});
        return true;
    case T::mouseShape: {
        // Only 3 and 8 are passed on; any other shape becomes 0.
        int shape = action.number == 3 ? 3 : action.number == 8 ? 8 : 0;
        MainQueue::async([this, shape] {
            if (cursorShapeHandler) cursorShapeHandler(shape);
        });
        return true;
    }
    case T::mouseVisibility:
        // Only the value 1 does anything; other values are accepted without effect.
        if (action.number == 1)
            MainQueue::async([this] {
                if (hideCursorHandler) hideCursorHandler();
            });
        return true;
    case T::ignored48:
    case T::ignored53:
        return true;
    case T::closeRequest:
        post(N::closeActiveTab, JSONValue::object());
        return true;
    case T::bell:
        if (!isSurface) return true;
        post(N::bell, {{"surface", handle}});
        return true;
    case T::openURL: {
        // GLib requires an absolute URI, so a bare path such as /tmp/a has no scheme and is
        // dropped here.
        if (!action.text || !g_uri_is_valid(action.text->c_str(), G_URI_FLAGS_NONE, nullptr)) return true;
        JSONValue info = {{"url", *action.text}};
        // The presence of this key decides who opens the link: with it the observer in initialize
        // steps aside, without it openURLWithoutSession is used.
        if (isSurface) info["surface"] = handle;
        post(N::openURL, info);
        return true;
    }
    case T::childExited:
        if (!isSurface) return true;
        post(N::childExited, {{"surface", handle}});
        return true;
    case T::progressReport:
        if (!isSurface) return true;
        post(N::progressReport, {{"surface", handle},
                                 {"isActive", action.number == 1 || action.number == 3},
                                 {"progress", action.number2}});
        return true;
    case T::commandFinished:
        if (!isSurface) return true;
        post(N::commandFinished,
             {{"surface", handle}, {"exitCode", action.number}, {"duration", action.duration}});
        return true;
    case T::programStatus:
        if (!isSurface || !action.text) return true;
        post(N::programStatus, {{"surface", handle}, {"body", *action.text}});
        return true;
    default:
        return false;
    }
}

TerminalRuntime GhosttyApp::runtime() {
    TerminalRuntime runtime;
    // Translates a surface's event into the action that handleAction understands. The meaning of
    // number and value depends on the kind: for progress they are state and amount, while a
    // finished command carries its exit code in value.
    runtime.event = [this](TerminalSurface& surface, const TerminalEvent& e) {
        namespace T = GhosttyActionTag;
        using K = TerminalEvent::Kind;
        GhosttyTarget target{GhosttyTarget::Tag::surface, &surface};
        GhosttyAction action;
        switch (e.kind) {
        case K::bell:
            action.tag = T::bell;
            break;
        case K::title:
            action.tag = T::setTitle;
            action.text = e.text;
            break;
        case K::pwd:
            action.tag = T::pwd;
            action.text = e.text;
            break;
        case K::notification:
            action.tag = T::desktopNotification;
            // Left unset when empty, which makes handleAction supply its default title.
            if (!e.text.empty()) action.text = e.text;
            action.text2 = e.text2;
            break;
        case K::progress:
            action.tag = T::progressReport;
            action.number = e.number;
            action.number2 = e.value;
            break;
        case K::commandFinished:
            action.tag = T::commandFinished;
            action.number = e.value;
            break;
        case K::programStatus:
            action.tag = T::programStatus;
            action.text = e.text;
            break;
        case K::clipboardWrite: {
            // Programs may write the clipboard, as terminals usually allow.
            MainQueue::async([this, text = e.text] {
                // The clipboard hook is tested when the queued work runs, not when the event
                // arrives.
                if (clipboard) clipboard->setText(text);
            });
            return;
        }
        default:
            return;
        }
        handleAction(target, action);
    };
    runtime.clipboardRead = [this](TerminalSurface& surface, const std::string& selection) {
        // The surface may be gone before the main queue gets to this, so only a weak pointer
        // travels with the request.
        std::weak_ptr<TerminalSurface> weak = surface.weak_from_this();
        MainQueue::async([this, weak, selection] {
            if (auto s = weak.lock()) clipboardReadRequested(*s, selection);
        });
    };
    // Queues two steps: the childExited notification first, then closeSurface. The raw userdata is
    // used only if the surface still exists when the second step runs.
    runtime.childExited = [this](TerminalSurface& surface, int) {
        GhosttyAction exited;
        exited.tag = GhosttyActionTag::childExited;
        handleAction({GhosttyTarget::Tag::surface, &surface}, exited);
        void* userdata = surface.userdata();
        MainQueue::async([this, userdata, weak = surface.weak_from_this()] {
            if (!weak.expired()) closeSurface(userdata, false);
        });
    };
    return runtime;
}

void GhosttyApp::closeSurface(void* userdata, bool) {
    auto* context = static_cast<GhosttySurfaceContext*>(userdata);
    // A stop that the program itself started must not be reported as the shell's exit. The session
    // is held weakly too, so nothing is posted once it is gone.
    if (!context || context->isProgrammaticStop) return;
    if (auto session = context->session.lock())
        OrvaneNotificationCenter::shared().post(GhosttyNotification::shellDidExit, {},
                                                {{"sessionID", session->id().uuidString()}});
}

void GhosttyApp::clipboardReadRequested(TerminalSurface& surface, const std::string& selection) {
    auto* context = static_cast<GhosttySurfaceContext*>(surface.userdata());
    if (!context || !context->surface || !clipboard) return;
    // A program reading the clipboard through the terminal needs the user's consent first.
    std::string paneName = "this terminal";
    if (auto session = context->session.lock()) {
        if (session->terminalTitle()) paneName = "\"" + *session->terminalTitle() + "\"";
    }
    std::weak_ptr<TerminalSurface> weak = surface.weak_from_this();
    // An empty selection is answered as "c". The program chose this string and it is echoed in the
    // reply, so it is cut to 8 characters.
    std::string letters = selection.empty() ? "c" : selection.substr(0, 8);
    clipboard->confirmRead(paneName, [this, weak, letters](bool allowed) {
        if (!allowed || !clipboard) return; // declined: the program gets no answer
        clipboard->readText([weak, letters](std::optional<std::string> text) {
            // The user's decision and the read can both take time, so the surface is locked only
            // now and the reply is dropped if it has closed.
            auto s = weak.lock();
            if (!s) return;
            // An OSC 52 reply: the text "hi" with no selection named is sent as ESC ]52;c;aGk= ESC
            // \. Once the read is allowed, a clipboard without text still gets an answer, with an
            // empty payload.
            std::string reply =
                "\x1b]52;" + letters + ";" + Base64::encode(std::string_view(text.value_or(""))) + "\x1b\\";
            s->sendInputRaw(reply.data(), reply.size());
        });
    });
}

} // namespace orvane
