/*
 * Answers the remote terminal requests of phones and local socket clients: typing, resizing,
 * output streaming, scrollback, snapshots, themes, SSH reconnects and shell command suggestions.
 * Each request goes through the router to a handler that decodes its parameters, finds the pane or
 * tab across the open windows and calls the reply. Subscribing hangs an observer on the pane's
 * session, and the same subscription list decides who may hold the pane's grid, the one size its
 * terminal has at a time. The grid tables, subscriptions and socket clients are shared state
 * without locks, and the timers and socket requests here reach them through the main queue.
 */
#include "terminal/TerminalIOHandler.h"

#include "Base64.h"
#include "ai/AIServiceManager.h"
#include "foundation/AppSettings.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCServer.h"
#include "observability/OrvaneAnalytics.h"
#include "remote/RemoteControlServer.h"
#include "settings/ThemeManager.h"
#include "terminal/GhosttySession.h"
#include "terminal/patches/TerminalSurface.h"
#include "workspace/PaneWritePolicy.h"
#include "workspace/ProjectTab.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <expected>

namespace orvane {

namespace {

using Result = RemoteControlRouter::Result;

RemoteError failure(int code, std::string message) {
    return RemoteError{code, std::move(message)};
}

// Reads a parameter record as a phone's decoder does: a required member that is missing, or
// any member of the wrong type, is a decoding error naming it.
class Decoder {
public:
    // Keeps a reference to the record, so the record must outlive the decoder. Callers read every
    // member first and test for an error once; after that test a required value can be
    // dereferenced.
    explicit Decoder(const JSONValue& p) : p_(p) {}
    const std::string& error() const { return error_; }
    bool ok() const { return error_.empty(); }

    std::optional<UUID> uuid(const char* key, bool required = true) {
        auto t = text(key, required);
        if (!t) return std::nullopt;
        // Text that is present but does not parse is an error even when the member is optional;
        // only an absent or null member passes quietly.
        auto u = UUID::parse(*t);
        if (!u) fail(std::string("'") + key + "' is not a UUID");
        return u;
    }
    std::optional<std::string> text(const char* key, bool required = true) {
        auto* v = member(key, required);
        if (!v) return std::nullopt;
        if (!v->is_string()) return fail(std::string("'") + key + "' is not text"), std::nullopt;
        return v->get<std::string>();
    }
    std::optional<long long> integer(const char* key, bool required = true) {
        auto* v = member(key, required);
        if (!v) return std::nullopt;
        // A number held as floating point is refused, not rounded, so 80.5 columns is an error and
        // does not become 80.
        if (!v->is_number_integer())
            return fail(std::string("'") + key + "' is not an integer"), std::nullopt;
        return v->get<long long>();
    }
    std::optional<bool> boolean(const char* key) {
        auto* v = member(key, false);
        if (!v) return std::nullopt;
        if (!v->is_boolean()) return fail(std::string("'") + key + "' is not a Bool"), std::nullopt;
        return v->get<bool>();
    }

private:
    const JSONValue* member(const char* key, bool required) {
        if (!p_.is_object()) return fail("the parameters are not an object"), nullptr;
        auto it = p_.find(key);
        // An explicit null counts as a missing member: an error when the member is required, plain
        // absence when it is not.
        if (it == p_.end() || it->is_null()) {
            if (required) fail(std::string("missing key '") + key + "'");
            return nullptr;
        }
        return &*it;
    }
    void fail(std::string why) {
        // The first failure is kept, so the message names the earliest bad member in the order the
        // handler reads them. With both 'cols' and 'rows' missing from a resize, the reply names
        // 'cols'.
        if (error_.empty()) error_ = std::move(why);
    }
    const JSONValue& p_;
    std::string error_;
};

// The strict rule names the decoding error; the lenient one answers only "missing_params".
std::optional<RemoteError> unreadable(const std::optional<JSONValue>& params, const Decoder* d, bool strict) {
    if (!params) return failure(400, "missing_params");
    // For a request without 'paneId' the strict form answers "invalid_params: missing key
    // 'paneId'" and the lenient one "missing_params". Which form applies is fixed per method, so
    // clients may depend on it.
    if (d && !d->ok())
        return strict ? failure(400, "invalid_params: " + d->error()) : failure(400, "missing_params");
    return std::nullopt;
}

std::string trimmedSpace(const std::string& s) {
    auto notSpace = [](unsigned char c) {
        return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f';
    };
    auto b = std::find_if(s.begin(), s.end(), notSpace);
    auto e = std::find_if(s.rbegin(), s.rend(), notSpace).base();
    // For text that is all white space the forward search stops at the end and the backward one at
    // the beginning, so b is not before e and the result is empty instead of an inverted range.
    return b < e ? std::string(b, e) : std::string();
}

// Characters as a person counts them: one per code point that is not a combining mark.
long perceivedLength(const std::string& s) {
    // g_utf8_next_char needs valid UTF-8 to step correctly, so other text is measured in bytes.
    if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr))
        return static_cast<long>(s.size());
    long n = 0;
    for (const char* p = s.data(); p < s.data() + s.size(); p = g_utf8_next_char(p)) {
        auto type = g_unichar_type(g_utf8_get_char(p));
        bool mark = type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_ENCLOSING_MARK ||
                    type == G_UNICODE_SPACING_MARK;
        gunichar c = g_utf8_get_char(p);
        // The zero width joiner is a format character, not a mark, and needs its own test. An "e"
        // followed by a combining acute accent counts 1; three emoji linked by two joiners count
        // 3.
        bool joiner = c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F);
        if (!mark && !joiner) ++n;
    }
    return n;
}

std::vector<std::shared_ptr<ProjectTab>> projectTabs(const std::shared_ptr<OrvaneAppStateProvider>& p) {
    // The result holds shared pointers, so a tab stays alive while a caller works on it even if
    // the window drops it meanwhile. Null entries and tabs of other kinds are left out, so callers
    // need no check of their own.
    std::vector<std::shared_ptr<ProjectTab>> out;
    for (auto& tab : p->tabsGetter())
        if (tab && tab->tabKind == TabKind::project) out.push_back(tab);
    return out;
}

JSONValue themeDTO(const TerminalThemeColors& c) {
    return {{"background", c.background},
            {"foreground", c.foreground},
            {"cursor", c.cursor},
            {"cursorText", c.cursorText},
            {"selection", c.selection},
            {"selectedText", c.selectedText},
            {"bold", c.bold},
            {"ansi", JSONValue::array({c.ansi0, c.ansi1, c.ansi2, c.ansi3, c.ansi4, c.ansi5, c.ansi6, c.ansi7,
                                       c.ansi8, c.ansi9, c.ansi10, c.ansi11, c.ansi12, c.ansi13, c.ansi14,
                                       c.ansi15})}};
}

bool watches(const RemoteControlConnection& c, const UUID& paneId) {
    return c.subscribedPaneIds.count(paneId) > 0;
}

bool sameDevice(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Two connections without a device id are not the same device; otherwise any unnamed client
    // could take over another one's grid.
    return a && b && *a == *b;
}

} // namespace

TerminalIOHandler& TerminalIOHandler::shared() {
    // Created on first use and not deleted, so the timers and queued callbacks that capture this
    // cannot outlive it.
    static TerminalIOHandler* handler = new TerminalIOHandler();
    return *handler;
}

void TerminalIOHandler::registerOn(RemoteControlRouter& router) {
    auto& h = shared();
    h.startInputCounterFlushTimer();
    // The pane's banner gives the grid back to this computer's view.
    h.paneTookGridBack_ = OrvaneObservation("orvane.pane.gridReleased", [](const OrvaneNotification& n) {
        // The pointer form of any_cast gives null for a notification whose object is not a UUID,
        // and such a notification is ignored instead of throwing.
        if (auto* leaf = std::any_cast<UUID>(&n.object)) announceGridReleased(*leaf);
    });
    using P = const std::optional<JSONValue>&;
    using C = const RemoteConnectionRef&;
    router.add("terminal.input", [](P p, C c, Reply r) { shared().handleTerminalInput(c, p, std::move(r)); });
    router.add("terminal.resize",
               [](P p, C c, Reply r) { shared().handleTerminalResize(c, p, std::move(r)); });
    router.add("terminal.subscribe",
               [](P p, C c, Reply r) { shared().handleTerminalSubscribe(c, p, std::move(r)); });
    router.add("terminal.unsubscribe",
               [](P p, C c, Reply r) { shared().handleTerminalUnsubscribe(c, p, std::move(r)); });
    router.add("terminal.scrollback",
               [](P p, C, Reply r) { shared().handleTerminalScrollback(p, std::move(r)); });
    router.add("terminal.snapshot",
               [](P p, C, Reply r) { shared().handleTerminalSnapshot(p, std::move(r)); });
    router.add("ai.command", [](P p, C, Reply r) { shared().handleAICommand(p, std::move(r)); });
    router.add("terminal.themes", [](P, C, Reply r) { shared().handleTerminalThemes(std::move(r)); });
    router.add("terminal.themeColors",
               [](P p, C, Reply r) { shared().handleTerminalThemeColors(p, std::move(r)); });
    router.add("terminal.reconnectAgent",
               [](P p, C, Reply r) { shared().handleTerminalReconnectAgent(p, std::move(r)); });
}

// ---- Lookup ----

std::shared_ptr<GhosttySession> TerminalIOHandler::findSession(const UUID& paneId) {
    // Walks the project tabs of all windows until one has the leaf. Nothing is cached, so a
    // handler that waits must look the pane up again afterwards. Null means either that no such
    // leaf exists or that it shows something other than a terminal.
    for (auto& provider : OrvaneIPCServer::shared().allProviders()) {
        if (!provider) continue;
        for (auto& tab : projectTabs(provider)) {
            if (!tab->splitRoot) continue;
            auto leaf = tab->splitRoot->findLeaf(paneId);
            if (!leaf) continue;
            // A leaf of any other content ends the search.
            return std::dynamic_pointer_cast<GhosttySession>(leaf->content.sessionPtr());
        }
    }
    return nullptr;
}

void TerminalIOHandler::activateTabOwning(const UUID& paneId) {
    for (auto& provider : OrvaneIPCServer::shared().allProviders()) {
        if (!provider) continue;
        for (auto& tab : projectTabs(provider))
            if (tab->splitRoot && tab->splitRoot->containsLeaf(paneId)) {
                // Changes the active tab of the owning window only, and stops at the first tab
                // that has the leaf.
                provider->activeTabIDSetter(tab->id);
                return;
            }
    }
}

// ---- Subscriptions and output ----

void TerminalIOHandler::handleTerminalSubscribe(const RemoteConnectionRef& c,
                                                const std::optional<JSONValue>& params, Reply reply) {
    std::optional<UUID> paneId;
    if (params) {
        Decoder d(*params);
        paneId = d.uuid("paneId");
        if (auto e = unreadable(params, &d, true)) return reply(std::unexpected(*e));
    } else {
        return reply(std::unexpected(failure(400, "missing_params")));
    }
    auto session = findSession(*paneId);
    if (!session) return reply(std::unexpected(failure(404, "pane_not_found")));
    // A fresh subscription is told about a foreign grid owner again.
    if (auto it = gridOwnerNoticeSent_.find(*paneId); it != gridOwnerNoticeSent_.end())
        it->second.erase(c->id);
    // A repeated subscription succeeds without a second observer, which would deliver each chunk
    // of output twice.
    if (watches(*c, *paneId)) return reply(JSONValue{{"subscribed", true}});

    // The reply moves into this closure, so from here on only the closure can answer. It may run
    // later than the checks above, which is why it repeats them: the pane can close during the
    // wait, and a second subscribe sent in the same interval may already have added the observer.
    auto observe = [this, c, paneId = *paneId, reply = std::move(reply)]() mutable {
        auto session = findSession(paneId);
        if (!session) return reply(std::unexpected(failure(404, "pane_not_found")));
        if (watches(*c, paneId)) return reply(JSONValue{{"subscribed", true}});
        UUID token = UUID::random();
        // The session keeps the observer, so a strong reference here would keep a closed
        // connection alive for as long as the pane exists.
        std::weak_ptr<RemoteControlConnection> weak = c;
        session->offsetOutputObservers[token] = [weak, paneId](const std::string& chunk,
                                                               std::optional<std::uint64_t> offset) {
            auto connection = weak.lock();
            if (!connection) return;
            JSONValue payload = {{"paneId", paneId.uuidString()},
                                 {"data", Base64::encode(std::string_view(chunk))}};
            // The offset is sent only when the session supplies one, so a client must accept
            // output events without it.
            if (offset) payload["offset"] = *offset;
            RemoteControlServer::shared().broadcaster().send({RemoteEventKind::terminalOutput, payload},
                                                             connection);
        };
        c->subscribedPaneIds.insert(paneId);
        // The token is the only handle for taking the observer off the session again;
        // unsubscribing and closing both look it up here.
        c->observerTokens[paneId] = token;
        RemoteControlServer::shared().broadcaster().addEvents({RemoteEventKind::terminalOutput}, c);
        OrvaneAnalytics::shared().track("mobile_remote_terminal_subscribed");
        reply(JSONValue{{"subscribed", true}});
    };
    // A terminal that has not started yet starts when its tab is shown.
    if (!session->surface()) {
        // Showing the tab gives the terminal time to start before the observer is attached. The
        // surface is not tested again after the 0.35 seconds, so the subscription goes through
        // whether or not it has started.
        activateTabOwning(*paneId);
        MainQueue::after(0.35, std::move(observe));
        return;
    }
    observe();
}

void TerminalIOHandler::handleTerminalUnsubscribe(const RemoteConnectionRef& c,
                                                  const std::optional<JSONValue>& params, Reply reply) {
    if (!params) return reply(std::unexpected(failure(400, "missing_params")));
    Decoder d(*params);
    auto paneId = d.uuid("paneId");
    if (auto e = unreadable(params, &d, false)) return reply(std::unexpected(*e));
    // A pane that was not subscribed, or has closed since, is no error: the grid tables are still
    // cleaned and a reply is sent.
    if (auto it = c->observerTokens.find(*paneId); it != c->observerTokens.end()) {
        if (auto session = findSession(*paneId)) {
            session->secondaryOutputObservers.erase(it->second);
            session->offsetOutputObservers.erase(it->second);
        }
    }
    c->subscribedPaneIds.erase(*paneId);
    c->observerTokens.erase(*paneId);
    // The viewer leaves first, so that a waiting connection can inherit the grid. The release then
    // takes effect only if nobody else watches the pane.
    gridViewerLeft(*paneId, c->id);
    reply(JSONValue{{"released", releaseGridIfUnwatched(*paneId, c.get())}});
}

void TerminalIOHandler::connectionClosed(RemoteControlConnection& c) {
    // Does for a lost connection what unsubscribing does for one pane, but leaves the connection's
    // own lists as they are. The grid functions below therefore have to be told which connection
    // to disregard.
    for (auto& [paneId, token] : c.observerTokens)
        if (auto session = findSession(paneId)) {
            session->secondaryOutputObservers.erase(token);
            session->offsetOutputObservers.erase(token);
        }
    auto panes = c.subscribedPaneIds;
    for (auto& paneId : panes) {
        gridViewerLeft(paneId, c.id);
        releaseGridIfUnwatched(paneId, &c);
    }
}

// ---- Input and resize ----

void TerminalIOHandler::handleTerminalInput(const RemoteConnectionRef& c,
                                            const std::optional<JSONValue>& params, Reply reply) {
    if (!params) return reply(std::unexpected(failure(400, "missing_params")));
    Decoder d(*params);
    auto paneId = d.uuid("paneId");
    auto data = d.text("data");
    if (auto e = unreadable(params, &d, true)) return reply(std::unexpected(*e));
    // Input travels as Base64 because terminal bytes may include control characters and partial
    // UTF-8 sequences that JSON text cannot carry as they are.
    auto bytes = Base64::decodeToString(*data);
    if (!bytes) return reply(std::unexpected(failure(400, "invalid_base64")));
    auto session = findSession(*paneId);
    if (!session) return reply(std::unexpected(failure(404, "pane_not_found")));
    // Typing from another device passes the same consent as typing from another pane.
    PaneWritePolicy::Request r;
    r.kind = PaneWritePolicy::Kind::keys;
    // An injected consent source takes precedence over the settings file. It is read for each
    // request, so a change of consent applies to the next keystroke.
    r.consentAllowed = consent_ ? consent_() : PaneWritePolicy::consentFromSettings();
    r.targetPane = *paneId;
    r.toShell = true;
    // Every verdict other than allowed is a refusal with 403. The check must stay ahead of
    // sendInputRaw, since typed bytes cannot be taken back.
    if (PaneWritePolicy::verdict(r).value != PaneWritePolicy::Verdict::Case::allowed)
        return reply(std::unexpected(failure(403, "pane_send_disabled")));
    session->sendInputRaw(*bytes);
    ++pendingTerminalInputs;
    // Goes out as a broadcast, not just to the sender, so other clients can show that the pane was
    // written to. A connection without a device id is reported with an empty one.
    JSONValue flash = {{"paneId", paneId->uuidString()}, {"deviceId", c->deviceId.value_or("")}};
    RemoteControlServer::shared().broadcaster().broadcast({RemoteEventKind::paneRemoteWriteFlash, flash});
    reply(JSONValue::object());
}

void TerminalIOHandler::handleTerminalResize(const RemoteConnectionRef& c,
                                             const std::optional<JSONValue>& params, Reply reply) {
    if (!params) return reply(std::unexpected(failure(400, "missing_params")));
    Decoder d(*params);
    auto paneId = d.uuid("paneId");
    auto cols = d.integer("cols");
    auto rows = d.integer("rows");
    bool force = d.boolean("force").value_or(false);
    if (auto e = unreadable(params, &d, true)) return reply(std::unexpected(*e));
    auto session = findSession(*paneId);
    if (!session) return reply(std::unexpected(failure(404, "pane_not_found")));
    // The range is tested before the claim, so a useless size such as 1 by 24 does not take the
    // grid from anyone, and the casts to int cannot overflow. A size out of range or a refused
    // claim still gets the empty success reply; a refused client learns of it from the grid
    // released event.
    if (*cols >= 2 && *rows >= 1 && *cols <= 4096 && *rows <= 4096 &&
        claimGrid(*paneId, c, force, static_cast<int>(*cols), static_cast<int>(*rows)))
        session->setGrid(static_cast<int>(*cols), static_cast<int>(*rows), force);
    reply(JSONValue::object());
}

void TerminalIOHandler::startInputCounterFlushTimer() {
    // A second call must not start another chain, because each run of the timer schedules the next
    // one.
    if (flushTimer_) return;
    scheduleFlush();
}

void TerminalIOHandler::scheduleFlush() {
    flushTimer_ = MainQueue::after(60, [this] {
        flushInputCounter();
        scheduleFlush();
    });
}

void TerminalIOHandler::flushInputCounter() {
    // A minute without input sends no event, and a minute with input sends one however many
    // requests there were.
    if (pendingTerminalInputs < 1) return;
    pendingTerminalInputs = 0;
    OrvaneAnalytics::shared().track("mobile_remote_terminal_input_count");
}

// ---- Scrollback and snapshot ----

void TerminalIOHandler::handleTerminalScrollback(const std::optional<JSONValue>& params, Reply reply) {
    if (!params) return reply(std::unexpected(failure(400, "missing_params")));
    Decoder d(*params);
    auto paneId = d.uuid("paneId");
    auto maxBytes = d.integer("maxBytes", false);
    bool history = d.boolean("history").value_or(false);
    bool styled = d.boolean("historyStyled").value_or(false);
    auto tail = d.integer("tailBytes", false);
    if (auto e = unreadable(params, &d, false)) return reply(std::unexpected(*e));
    auto session = findSession(*paneId);
    if (!session) return reply(std::unexpected(failure(404, "pane_not_found")));
    // Without history there are three sources in order of preference: the recorded output, then
    // the text now on the screen, then empty data. A client therefore gets something to draw even
    // when no output was recorded.
    if (!history) {
        auto out =
            session->replayableOutput(maxBytes ? std::optional<std::int64_t>(*maxBytes) : std::nullopt);
        if (!out.data.empty())
            return reply(JSONValue{{"data", Base64::encode(std::string_view(out.data))},
                                   {"truncated", out.truncated}});
        if (auto screen = session->visibleScreenText())
            return reply(
                JSONValue{{"data", Base64::encode(std::string_view(*screen))}, {"truncated", false}});
        return reply(JSONValue{{"data", ""}, {"truncated", out.truncated}});
    }
    // Missing limits become 65536 for the history and 0 for the tail. The reply carries history
    // and replay as separate fields with a truncation flag each, since either can be cut without
    // the other.
    auto snap = session->remoteSnapshot(maxBytes.value_or(65536), tail.value_or(0), styled);
    std::string text = snap.history.value_or("");
    reply(JSONValue{{"data", Base64::encode(std::string_view(text))},
                    {"truncated", snap.historyTruncated},
                    {"replay", Base64::encode(std::string_view(snap.replay))},
                    {"replayTruncated", snap.replayTruncated},
                    {"historyStyled", styled}});
}

void TerminalIOHandler::handleTerminalSnapshot(const std::optional<JSONValue>& params, Reply reply) {
    if (!params) return reply(std::unexpected(failure(400, "missing_params")));
    Decoder d(*params);
    auto paneId = d.uuid("paneId");
    auto cols = d.integer("cols");
    auto rows = d.integer("rows");
    auto historyRows = d.integer("historyRows", false);
    if (auto e = unreadable(params, &d, false)) return reply(std::unexpected(*e));
    // An unknown pane is refused at once with 404. A pane that disappears during the wait below is
    // answered with 500 "no_surface" instead.
    if (!findSession(*paneId)) return reply(std::unexpected(failure(404, "pane_not_found")));
    struct Wait {
        UUID paneId;
        long long cols, rows, historyRows;
        std::chrono::steady_clock::time_point deadline;
        Reply reply;
        bool settled = false;
    };
    // The wait state is shared by all the retries, and the pane is kept by id, not by session, so
    // each retry sees whether it still exists. History rows are held to 0 through 2000 and default
    // to 1000: a request for 5000 gets 2000, one for -5 gets 0. The deadline is 600 milliseconds
    // from now.
    auto w = std::make_shared<Wait>(
        Wait{*paneId, *cols, *rows, historyRows ? std::clamp<long long>(*historyRows, 0, 2000) : 1000,
             std::chrono::steady_clock::now() + std::chrono::milliseconds(600), std::move(reply)});
    // The phone resizes first; its size reaches the terminal a moment later.
    auto step = std::make_shared<std::function<void()>>();
    *step = [w, step] {
        auto session = findSession(w->paneId);
        if (!session) return w->reply(std::unexpected(failure(500, "no_surface")));
        bool late = std::chrono::steady_clock::now() >= w->deadline;
        auto sameSize = [&](long long c, long long r) { return c == w->cols && r == w->rows; };
        // The first of two waits: the surface must reach the requested size before a snapshot is
        // taken at all. Once that is met, or the time is up, settled keeps later retries from
        // repeating it. A session without a surface skips the wait and leaves the answer to
        // snapshotVT.
        if (!w->settled) {
            auto* surface = session->surface();
            if (surface && !late && !sameSize(surface->size().columns, surface->size().rows)) {
                MainQueue::after(0.02, [step] { (*step)(); });
                return;
            }
            w->settled = true;
        }
        auto snap = session->snapshotVT(w->historyRows);
        if (!snap) return w->reply(std::unexpected(failure(500, "no_surface")));
        // The second wait: the snapshot can still have the old size although the surface has the
        // new one. Retries come every 20 milliseconds. At the deadline the snapshot is sent as it
        // is, so a client must go by the cols and rows in the reply, not by those it asked for.
        if (!sameSize(snap->cols, snap->rows) && std::chrono::steady_clock::now() < w->deadline) {
            MainQueue::after(0.02, [step] { (*step)(); });
            return;
        }
        w->reply(JSONValue{{"data", Base64::encode(std::string_view(snap->data))},
                           {"offset", snap->offset},
                           {"cols", snap->cols},
                           {"rows", snap->rows}});
        *step = nullptr; // ends the cycle between the step and its own copies
    };
    (*step)();
}

// ---- Themes, reconnect and the command assistant ----

void TerminalIOHandler::handleTerminalThemes(Reply reply) {
    ThemeManager::shared().loadTerminalThemesIfNeeded(
        [reply = std::move(reply)](const std::vector<ThemeInfo>& list) {
            JSONValue themes = JSONValue::array();
            for (auto& t : list)
                themes.push_back({{"name", t.name},
                                  {"preview", t.previewColors},
                                  {"dark", t.category == ThemeCategory::dark}});
            auto& settings = AppSettings::shared();
            JSONValue result = {{"current", themeDTO(settings.terminalThemeColors())}, {"themes", themes}};
            // Only a preset has a name. For any other selection the member is left out, and the
            // client has just the colours to go by.
            if (auto* preset = std::get_if<ThemeSelection::Preset>(&settings.terminalThemeSelection().value))
                result["currentName"] = preset->name;
            reply(result);
        });
}

void TerminalIOHandler::handleTerminalThemeColors(const std::optional<JSONValue>& params, Reply reply) {
    if (!params) return reply(std::unexpected(failure(400, "missing_params")));
    Decoder d(*params);
    auto name = d.text("name");
    if (auto e = unreadable(params, &d, false)) return reply(std::unexpected(*e));
    ThemeManager::shared().loadTerminalThemesIfNeeded([name = *name, reply = std::move(reply)](const auto&) {
        auto& themes = ThemeManager::shared();
        // The callback's list is enough for names and previews, but the full colours come from the
        // raw theme data, which has to be loaded before rawThemes is read.
        themes.ensureTerminalThemeDataLoaded();
        auto raw = themes.rawThemes();
        auto it = raw->find(name);
        if (it == raw->end()) return reply(std::unexpected(failure(404, "theme_not_found")));
        reply(
            JSONValue{{"name", name}, {"colors", themeDTO(ThemeManager::extractTerminalColors(it->second))}});
    });
}

void TerminalIOHandler::handleTerminalReconnectAgent(const std::optional<JSONValue>& params, Reply reply) {
    if (!params) return reply(std::unexpected(failure(400, "missing_params")));
    Decoder d(*params);
    auto tabId = d.uuid("tabId");
    if (auto e = unreadable(params, &d, false)) return reply(std::unexpected(*e));
    for (auto& provider : OrvaneIPCServer::shared().allProviders()) {
        if (!provider) continue;
        for (auto& tab : projectTabs(provider))
            if (tab->id == *tabId) {
                // The reply follows as soon as the call returns; "ok" means the tab was found and
                // asked to reconnect, not that the connection is up.
                tab->reconnectSSH();
                return reply(JSONValue{{"ok", true}});
            }
    }
    reply(std::unexpected(failure(404, "tab_not_found")));
}

void TerminalIOHandler::handleAICommand(const std::optional<JSONValue>& params, Reply reply) {
    if (!params) return reply(std::unexpected(failure(400, "missing_params")));
    Decoder d(*params);
    auto paneId = d.uuid("paneId");
    auto query = d.text("query");
    if (auto e = unreadable(params, &d, true)) return reply(std::unexpected(*e));
    auto trimmed = trimmedSpace(*query);
    // The limit applies to the trimmed text and counts characters, not bytes, so 2000 accented
    // letters pass although they take 4000 bytes in UTF-8. A query of nothing but white space is
    // refused here too.
    if (trimmed.empty() || perceivedLength(trimmed) > 2000)
        return reply(std::unexpected(failure(400, "invalid_query")));
    auto session = findSession(*paneId);
    if (!session) return reply(std::unexpected(failure(404, "pane_not_found")));
    auto& ai = AIServiceManager::shared();
    // Both are needed: an available AI service and the user's setting for the command assistant.
    // The test comes after the query and pane checks, so those errors are reported first.
    if (!ai.isAIAvailable() || !AppSettings::shared().aiCommandAssistant())
        return reply(std::unexpected(failure(400, "ai_disabled")));
    // The directory and the query go into the prompt as plain text; an unknown directory leaves
    // its place empty. The answer is only returned to the client, and nothing here types it into
    // the pane.
    std::string prompt =
        "The user is in a terminal at directory: " + session->workingDirectory.value_or("") +
        "\nThey want to: " + trimmed +
        "\nReply with ONLY the shell command, no explanation. If multiple commands are needed, "
        "join with &&."
        "\nIMPORTANT: Only suggest commands that can be executed directly in the terminal (CLI "
        "tools, shell builtins, standard Unix commands). Do NOT suggest code that needs to be "
        "compiled or run through an interpreter (e.g. Python scripts, Node.js scripts, C code). "
        "Everything must work directly on the command line."
        "\nIMPORTANT: Do NOT translate the command itself. Always reply with the raw shell "
        "command only.";
    ai.sendMessage(
        AIFeature::commandAssistant, {AIMessage{"user", prompt}}, 256, std::nullopt, 60,
        [reply = std::move(reply)](std::optional<std::string> text, std::optional<AIServiceError> err) {
            if (err || !text) {
                g_warning("ai.command failed: %s", err ? describe(*err).c_str() : "the reply was empty");
                return reply(std::unexpected(failure(500, "ai_failed")));
            }
            auto command = trimmedSpace(*text);
            // Models often wrap a command in code fences despite the prompt. Each fence is cut out
            // wherever it stands, and the search restarts until none is left.
            for (auto at = command.find("```"); at != std::string::npos; at = command.find("```"))
                command.erase(at, 3);
            // Removing the fences can expose new white space at the ends: a fence, a newline, "ls
            // -la", a newline and a fence leave "ls -la" between two newlines, which this second
            // trim drops. An answer of fences alone ends up empty and is reported as "ai_empty".
            command = trimmedSpace(command);
            if (command.empty()) return reply(std::unexpected(failure(500, "ai_empty")));
            reply(JSONValue{{"command", command}});
        });
}

// ---- Grid ownership ----

void TerminalIOHandler::takeGrid(const UUID& paneId, const RemoteControlConnection& c) {
    // Overwrites any earlier owner. The new owner's own waiting entry goes, since it no longer
    // waits, while the sizes other connections asked for stay for a later handover.
    gridOwners_[paneId] = GridOwner{c.id, c.deviceId};
    if (auto it = gridWaiting_.find(paneId); it != gridWaiting_.end()) it->second.erase(c.id);
}

bool TerminalIOHandler::claimGrid(const UUID& paneId, const RemoteConnectionRef& c, bool force, int cols,
                                  int rows) {
    // Decides whether a connection may set the pane's size. It may if the grid is free, already
    // its own, held by the same device or by a connection that is gone or no longer watching, or
    // if it forces the claim. Otherwise its size is noted for later. Example: A holds the grid and
    // B asks for 120 by 40; B is refused, told once and put on the waiting list.
    auto owner = gridOwners_.find(paneId);
    if (owner == gridOwners_.end()) {
        gridOwnerNoticeSent_[paneId].clear();
        takeGrid(paneId, *c);
        return true;
    }
    // The owner resizing again leaves the notice list alone, so viewers already told about it are
    // not told again on each change of size.
    if (owner->second.connectionID == c->id) {
        takeGrid(paneId, *c);
        return true;
    }
    // A phone that reconnects has a new connection id but the same device id, and this lets it
    // take its grid back without force.
    bool same = sameDevice(owner->second.deviceID, c->deviceId);
    RemoteConnectionRef holder;
    for (auto& live : RemoteControlServer::shared().connections())
        if (live->id == owner->second.connectionID) holder = live;
    if (!holder || !watches(*holder, paneId) || same) {
        gridOwnerNoticeSent_[paneId].clear();
        takeGrid(paneId, *c);
        return true;
    }
    if (force) {
        // The ousted holder is told right here, so it is entered as already notified; its next
        // refused resize then sends no second event. The others drop off the list and will be told
        // about the new owner.
        gridOwnerNoticeSent_[paneId] = {holder->id};
        sendGridReleased(paneId, "device", holder);
        takeGrid(paneId, *c);
        return true;
    }
    // Only the latest size is kept. If B asks for 100 by 30 after 120 by 40, the later one
    // replaces the earlier, and insert reports B as already present, so no further event goes out.
    gridWaiting_[paneId][c->id] = {cols, rows};
    if (gridOwnerNoticeSent_[paneId].insert(c->id).second) sendGridReleased(paneId, "device", c);
    return false;
}

void TerminalIOHandler::gridViewerLeft(const UUID& paneId, const UUID& connectionID) {
    // The leaver's entries go even when it did not own the grid, or its old size could be applied
    // later and a new subscription would miss its notice.
    if (auto it = gridWaiting_.find(paneId); it != gridWaiting_.end()) it->second.erase(connectionID);
    if (auto it = gridOwnerNoticeSent_.find(paneId); it != gridOwnerNoticeSent_.end())
        it->second.erase(connectionID);
    auto owner = gridOwners_.find(paneId);
    if (owner != gridOwners_.end() && owner->second.connectionID == connectionID) {
        gridOwners_.erase(owner);
        gridOwnerNoticeSent_.erase(paneId);
        auto waiting = gridWaiting_.find(paneId);
        if (waiting != gridWaiting_.end())
            for (auto& live : RemoteControlServer::shared().connections()) {
                // The leaving connection may still be listed as live and subscribed while it is
                // being closed, so it must not inherit its own grid.
                if (live->id == connectionID) continue;
                auto size = waiting->second.find(live->id);
                if (size == waiting->second.end() || !watches(*live, paneId)) continue;
                // Copies the size before the entry is erased below. With B waiting at 100 by 30,
                // A's departure makes B the owner and sets the terminal to 100 by 30 without B
                // asking again.
                auto [cols, rows] = size->second;
                gridOwners_[paneId] = GridOwner{live->id, live->deviceId};
                gridOwnerNoticeSent_[paneId].clear();
                waiting->second.erase(size);
                if (auto session = findSession(paneId)) session->setGrid(cols, rows, false);
                // One heir is enough. The others keep their waiting entries for the next handover.
                break;
            }
    }
    if (auto it = gridWaiting_.find(paneId); it != gridWaiting_.end() && it->second.empty())
        gridWaiting_.erase(it);
}

bool TerminalIOHandler::releaseGridIfUnwatched(const UUID& paneId, const RemoteControlConnection* except) {
    for (auto& live : RemoteControlServer::shared().connections())
        if (live.get() != except && watches(*live, paneId)) return false;
    // The tables are cleared before the session is looked up, so a pane that has closed leaves no
    // ownership behind, even though the result is then false.
    shared().forgetGrid(paneId);
    auto session = findSession(paneId);
    if (!session) return false;
    // With no remote viewer left, the terminal goes back to the size of its view on this computer,
    // and the mark that the user reclaimed the grid is reset for the next viewer.
    session->gridReclaimedByUser = false;
    session->resyncToViewSize();
    return true;
}

void TerminalIOHandler::forgetGrid(const UUID& paneId) {
    // The three tables describe one pane's state and are dropped together; a leftover notice entry
    // would silence the first notice under the next owner.
    gridOwners_.erase(paneId);
    gridOwnerNoticeSent_.erase(paneId);
    gridWaiting_.erase(paneId);
}

void TerminalIOHandler::sendGridReleased(const UUID& paneId, const std::string& reason,
                                         const RemoteConnectionRef& to) {
    // Goes to one connection only, either the holder that lost the grid or the claimant that was
    // refused. The reason tells these apart from the broadcast below, where the grid went back to
    // this computer.
    to->sendEnvelope(
        {RemoteEventKind::paneGridReleased, {{"paneId", paneId.uuidString()}, {"reason", reason}}});
}

void TerminalIOHandler::announceGridReleased(const UUID& paneId) {
    RemoteEvent event{RemoteEventKind::paneGridReleased,
                      {{"paneId", paneId.uuidString()}, {"reason", "mac"}}};
    // The event is copied into the queued call, so the broadcast runs after the notification has
    // been handled and not inside it.
    MainQueue::async([event] { RemoteControlServer::shared().broadcaster().broadcast(event); });
}

// ---- The local socket's form ----

bool TerminalIOHandler::servesOverSocket(const std::string& method) {
    return RemoteControlServer::shared().router().has(method);
}

void TerminalIOHandler::serveOverSocket(const std::string& method, const JSONValue& params,
                                        std::optional<std::int64_t> id, const IPCConnectionRef& socket) {
    MainQueue::async([this, method, params, id, socket] {
        auto& client = socketClients_[socket->id()];
        if (!client.connection) {
            // A socket client names the device it stands for; without a name it is a device of its own.
            std::optional<std::string> device;
            // The device id is read only while the connection is being made. A different one in a
            // later request on the same socket has no effect.
            if (auto it = params.find("deviceId"); it != params.end() && it->is_string())
                device = it->get<std::string>();
            // Weak, because the sweep recognises a closed socket by this reference having expired;
            // a strong one would keep the record for good.
            std::weak_ptr<OrvaneIPCConnection> weak = socket;
            client.socket = weak;
            client.connection =
                std::make_shared<RemoteControlConnection>(device, [weak](const RemoteEvent& e) {
                    if (auto s = weak.lock()) s->sendEvent(IPCEvent{"2.0", e.kind, e.payload});
                });
            auto& server = RemoteControlServer::shared();
            server.addConnection(client.connection);
            // The phone server subscribes its connections to these; so does this form.
            server.broadcaster().addEvents(
                {RemoteEventKind::paneRemoteWriteFlash, RemoteEventKind::paneGridReleased,
                 RemoteEventKind::aiNotification},
                client.connection);
            // One timer serves all socket clients, and it is started only when none is pending.
            if (!sweep_) sweep_ = MainQueue::after(1.0, [this] { sweepSocketClients(); });
        }
        std::optional<JSONValue> p;
        // The device id belongs to this form and is removed before dispatch. If nothing else
        // remains, as with {"deviceId": "a"}, the parameters count as absent, and methods that
        // need some answer "missing_params" just as for a phone.
        if (params.is_object() && !params.empty()) {
            JSONValue copy = params;
            copy.erase("deviceId");
            if (!copy.empty()) p = copy;
        }
        // The reply holds the socket strongly, so a client with an answer outstanding is not swept
        // until that reply is dropped.
        RemoteControlServer::shared().router().dispatch(method, p, client.connection, [socket, id](Result r) {
            if (r)
                socket->send(IPCResponse::success(id, *r));
            else
                socket->send(IPCResponse::failure(id, r.error().code, r.error().message));
        });
    });
}

void TerminalIOHandler::sweepSocketClients() {
    // Cleared first, because the fired timer would otherwise look pending and a new client could
    // not start another once the table had become empty.
    sweep_.reset();
    for (auto it = socketClients_.begin(); it != socketClients_.end();) {
        if (it->second.socket.expired()) {
            // The connection is taken out before its record is erased, as it is still needed for
            // removal from the server. The iterator has moved on by the time that call runs.
            auto connection = it->second.connection;
            it = socketClients_.erase(it);
            RemoteControlServer::shared().removeConnection(connection);
        } else {
            ++it;
        }
    }
    // Goes on once a second while clients remain and stops with the last one; the next new client
    // starts it again.
    if (!socketClients_.empty()) sweep_ = MainQueue::after(1.0, [this] { sweepSocketClients(); });
}

} // namespace orvane
