/*
 * Answers terminal requests from the IPC socket: typing into a pane, reading it, waiting on it,
 * naming it and filing reports. A request has its parameters checked on the server's queue and
 * then moves to the main queue. There its pane is resolved, a given occupancy token is compared
 * where the action takes one, and actions that type ask the write policy before the session is
 * touched. A wait can outlive its request as a shared record, driven by a timer and an output
 * observer until one reply is sent. Names and reports are kept on the session.
 */
#include "terminal/TerminalHandler.h"

#include "agents/AgentStateEvents.h"
#include "agents/HandoffStore.h"
#include "agents/TranscriptReader.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCServer.h"
#include "ipc/OrvaneIPCSocket.h"
#include "platform/MainQueue.h"
#include "remote/RemoteControlServer.h"
#include "terminal/GhosttySession.h"
#include "terminal/ProcessInspector.h"
#include "terminal/TerminalIOHandler.h"
#include "terminal/TerminalProcessServices.h"
#include "terminal/patches/TerminalSurface.h"
#include "workspace/ProjectTab.h"

#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace orvane {

namespace {

using Code = std::int64_t;
namespace E = IPCErrorCode;

// The optional data carries facts a program can use, such as the ids of the panes that share an
// ambiguous name.
IPCError error(Code code, std::string message, std::optional<JSONValue> data = std::nullopt) {
    return IPCError{code, std::move(message), std::move(data)};
}

// The overloads of answer() choose by argument type: an IPCError is sent as a failure, a JSON
// value as a success.
void answer(const IPCConnectionRef& c, std::optional<std::int64_t> id, const IPCError& e) {
    c->send(IPCResponse::failure(id, e.code, e.message, e.data));
}

void answer(const IPCConnectionRef& c, std::optional<std::int64_t> id, JSONValue result) {
    c->send(IPCResponse::success(id, std::move(result)));
}

// Parameters of the wrong JSON type count as absent.
std::optional<std::string> stringParam(const JSONValue& p, const char* key) {
    auto it = p.find(key);
    if (it == p.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
std::optional<bool> boolParam(const JSONValue& p, const char* key) {
    auto it = p.find(key);
    if (it == p.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}
// A number with a fraction is not an integer, so 2.5 counts as absent here, while numberParam
// accepts both kinds.
std::optional<long long> intParam(const JSONValue& p, const char* key) {
    auto it = p.find(key);
    if (it == p.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<long long>();
}
std::optional<double> numberParam(const JSONValue& p, const char* key) {
    auto it = p.find(key);
    if (it == p.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Trims both ends and leaves the inside alone. Text made up only of characters from the set gives
// an empty string, which callers treat the same as a missing value.
std::string trimmed(std::string s, const char* set = " \t\r\n") {
    auto b = s.find_first_not_of(set);
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(set);
    return s.substr(b, e - b + 1);
}
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Finds line breaks in UTF-8 text: the bytes 0x0A to 0x0D, U+0085 (C2 85), and U+2028 and U+2029
// (E2 80 A8 and E2 80 A9). The length checks keep a sequence cut off at the end from being read
// past.
bool hasLineBreak(const std::string& t) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        unsigned char c = t[i];
        if (c >= 0x0A && c <= 0x0D) return true;
        if (c == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x85) return true;
        if (c == 0xE2 && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(t[i + 2]) == 0xA8 || static_cast<unsigned char>(t[i + 2]) == 0xA9))
            return true;
    }
    return false;
}

// Splits on spaces and drops empty pieces, so " up  down" gives "up" and "down". handle() and
// onMain() both split with this, which keeps the checked keys and the typed keys the same.
std::vector<std::string> keyPieces(const std::string& keys) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= keys.size()) {
        auto space = keys.find(' ', at);
        if (space == std::string::npos) space = keys.size();
        if (space > at) out.push_back(keys.substr(at, space - at));
        at = space + 1;
    }
    return out;
}

// The names must be in lower case, because keyRow lowers the word it looks for before comparing.
struct KeyRow {
    std::vector<std::string> names;
    std::string bytes;
    std::optional<TerminalHandler::KeyEvent> event;
};

// Built once and never changed, so the row pointers handed out by keyRow stay valid. A row without
// an event can still be typed, since typing needs only its bytes.
const std::vector<KeyRow>& keyTable() {
    constexpr int ctrl = 2, shift = 1;
    static const std::vector<KeyRow> table = {
        {{"ctrl-c", "c-c"}, "\x03", {{8, ctrl, 99}}},
        {{"ctrl-d", "c-d"}, "\x04", {{2, ctrl, 100}}},
        {{"ctrl-z", "c-z"}, "\x1a", {{6, ctrl, 122}}},
        {{"ctrl-l", "c-l"}, "\x0c", {{37, ctrl, 108}}},
        {{"ctrl-a", "c-a"}, "\x01", {{0, ctrl, 97}}},
        {{"ctrl-e", "c-e"}, "\x05", {{14, ctrl, 101}}},
        {{"ctrl-u", "c-u"}, "\x15", {{32, ctrl, 117}}},
        {{"ctrl-k", "c-k"}, "\x0b", {{40, ctrl, 107}}},
        {{"ctrl-w", "c-w"}, "\x17", {{13, ctrl, 119}}},
        {{"ctrl-r", "c-r"}, "\x12", {{15, ctrl, 114}}},
        {{"ctrl-\\", "c-\\"}, "\x1c", std::nullopt},
        {{"enter", "return", "cr"}, "\r", {{36, 0, 13}}},
        {{"tab"}, "\t", {{48, 0, 9}}},
        {{"shift-tab", "s-tab", "btab"}, "\x1b[Z", {{48, shift, 9}}},
        {{"escape", "esc"}, "\x1b", {{53, 0, 27}}},
        {{"space"}, " ", {{49, 0, 32}}},
        {{"backspace", "bs"}, "\x7f", {{51, 0, 8}}},
        {{"delete", "del"}, "\x1b[3~", {{117, 0, 127}}},
        {{"up"}, "\x1b[A", {{126, 0, 0}}},
        {{"down"}, "\x1b[B", {{125, 0, 0}}},
        {{"right"}, "\x1b[C", {{124, 0, 0}}},
        {{"left"}, "\x1b[D", {{123, 0, 0}}},
        {{"home"}, "\x1b[H", {{115, 0, 0}}},
        {{"end"}, "\x1b[F", {{119, 0, 0}}},
        {{"pageup", "pgup"}, "\x1b[5~", {{116, 0, 0}}},
        {{"pagedown", "pgdn"}, "\x1b[6~", {{121, 0, 0}}},
    };
    return table;
}

// Gives null for an unknown name. translateKeys turns that into a refusal, which lets the later
// lookup in onMain() count on finding a row.
const KeyRow* keyRow(const std::string& name) {
    auto key = lower(name);
    for (auto& row : keyTable())
        if (std::find(row.names.begin(), row.names.end(), key) != row.names.end()) return &row;
    return nullptr;
}

// Null when the leaf holds something other than a Ghostty session.
std::shared_ptr<GhosttySession> sessionOf(const SplitNode::LeafData& leaf) {
    return std::dynamic_pointer_cast<GhosttySession>(leaf.content.sessionPtr());
}

// Visits the leaves in window, tab and leaf order, passing over tabs without a split tree and
// leaves without a terminal session. fn returns true to end the whole walk, not just the current
// tab.
template <class Fn> void eachLeaf(const std::vector<PaneWindow>& windows, Fn&& fn) {
    for (auto& w : windows)
        for (auto& tab : w.tabs) {
            if (!tab || !tab->splitRoot) continue;
            for (auto& leaf : tab->splitRoot->allLeaves())
                if (auto s = sessionOf(leaf))
                    if (fn(leaf, s, tab)) return;
        }
}

// The raw name of a state serves both as a reply field and as a wait condition, so waitOutcome can
// compare the two as text.
std::string outcomeWord(AgentActivityState s) { return std::string(toRaw(s)); }

// Counts line breaks plus one, so "a\nb" has 2 lines, while empty text has 0.
long countLines(const std::string& text) {
    if (text.empty()) return 0;
    return static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// Keeps at most maxBytes of the end, starting at a line when one starts inside the kept part.
std::pair<std::string, bool> tailBytes(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return {text, false};
    // For "ab\ncdef" with a limit of 5, the cut falls at index 2, on the line break, and the
    // result is "cdef".
    std::size_t from = text.size() - maxBytes;
    auto nl = text.find('\n', from);
    // A break that is the very last byte is not used, since starting after it would leave nothing.
    // Without a usable break the text is cut at the byte.
    if (nl != std::string::npos && nl + 1 < text.size()) from = nl + 1;
    return {text.substr(from), true};
}

// Invalid UTF-8 becomes U+FFFD so a reply always encodes.
std::string validUTF8(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        unsigned char c = in[i];
        // The top bits of the first byte give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx
        // is 3 and 11110xxx is 4. Anything else, such as a stray continuation byte, gives 0 and is
        // replaced.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence that runs past the end counts as broken, before its missing bytes are looked
        // at.
        bool ok = len > 0 && i + len <= in.size();
        for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) >> 6) == 2;
        if (ok) {
            out.append(in, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a good character after a broken one is kept: E2
            // followed by "A" becomes U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

// One wait in progress, shared by its timer and its output observer. The session and the
// connection are held weakly, so a wait keeps neither a closed pane nor a lost client alive.
struct PendingWait {
    std::weak_ptr<GhosttySession> session;
    std::weak_ptr<OrvaneIPCConnection> connection;
    UUID paneID;
    std::optional<std::int64_t> requestID;
    std::string condition;
    std::string needle;
    double timeout = 60;
    std::chrono::steady_clock::time_point startedAt;
    // The session's report count when the wait began; only a report with a higher number can
    // answer it.
    long startSequence = 0;
    bool finished = false;
    bool sawText = false;
    std::optional<std::string> text, resultPath;
    std::optional<UUID> observerToken;
    // A prompt's wait: how long the pane has to show it started, and what showed it.
    std::optional<double> startGrace;
    // Holds the first sign of a start, "report" or "hook"; later signs do not replace it.
    std::optional<std::string> evidence;
    // Whether the pane had agent hooks or a known transcript when the wait began. Without either,
    // silence proves nothing, so the wait is not ended as undelivered.
    bool observable = false;
    std::string outputWindow;
    std::size_t windowLimit = 8192;
};

// Decides whether a wait is over; an empty result means keep waiting. For text and reply a match
// wins over an exit, so an answer given just before the process ended is still reported. For a
// state condition the exit comes first: a wait for idle on a dead pane ends with "exited".
std::optional<std::string> waitOutcome(const std::string& condition, AgentActivityState state, bool exited,
                                       bool sawText) {
    if (condition == "text" || condition == "reply") {
        if (sawText) return condition;
        if (exited) return "exited";
        return std::nullopt;
    }
    if (exited) return "exited";
    if (condition != "exited" && outcomeWord(state) == condition) return condition;
    return std::nullopt;
}

// Sends the one reply a wait gets. The tick, the output observer and the time limit can all lead
// here, and only the first call does anything.
void finishWait(const std::shared_ptr<PendingWait>& w, const std::string& outcome) {
    if (w->finished) return;
    w->finished = true;
    auto s = w->session.lock();
    // Done before the connection is checked, so the observer is removed even when the client has
    // hung up.
    if (s && w->observerToken) s->secondaryOutputObservers.erase(*w->observerToken);
    auto c = w->connection.lock();
    if (!c) return;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                    w->startedAt)
                  .count();
    // The token is built from the generation at this moment, not the one at the start, so the
    // caller learns who holds the pane now. It is empty when the pane is gone.
    JSONValue r = {{"outcome", outcome},
                   {"waited_ms", ms},
                   {"paneId", w->paneID.uuidString()},
                   {"occupancy", s && outcome != "gone"
                                     ? w->paneID.uuidString() + "#" + std::to_string(s->occupancyGeneration)
                                     : std::string()}};
    if (outcome != "timeout" && outcome != "gone" && w->text) r["text"] = *w->text;
    if (w->resultPath) r["resultPath"] = *w->resultPath;
    // Only a prompt has a grace period, so only its reply says whether the text was taken up.
    // Without evidence it says "none" for a pane that could have shown it and "unobservable" for
    // one that could not.
    if (w->startGrace) {
        r["delivered"] = w->evidence.has_value();
        r["startEvidence"] = w->evidence.value_or(w->observable ? "none" : "unobservable");
    }
    c->send(IPCResponse::success(w->requestID, std::move(r)));
}

// One look at a wait, run on the main queue by the timer or after a text match. It gathers
// evidence first, then tests for a prompt that never started, then for the condition and last for
// the time limit.
void checkWait(const std::shared_ptr<PendingWait>& w) {
    if (w->finished) return;
    auto s = w->session.lock();
    if (!s) return finishWait(w, "gone");
    // If the count was 3 when the wait began, report 4 or later counts and report 3 does not.
    if (s->reportSequence > w->startSequence && s->lastReport) {
        // Filing a report is proof enough that the agent got the prompt, whatever condition is
        // waited for.
        if (!w->evidence) w->evidence = "report";
        if (w->condition == "reply") {
            w->sawText = true;
            w->text = s->lastReport->rendered();
            w->resultPath = s->lastReport->resultPath;
        }
    }
    if (!w->evidence && s->hookAgentState == AgentActivityState::working) w->evidence = "hook";
    auto elapsed = std::chrono::steady_clock::now() - w->startedAt;
    // The early return further down also skips the time limit. Such a prompt still ends, because
    // onMain() keeps the grace no longer than the timeout, and this test closes it.
    if (w->startGrace && w->observable && !w->evidence &&
        elapsed >= std::chrono::duration<double>(*w->startGrace))
        return finishWait(w, "not-delivered");
    // A prompt is not answered by the state the pane was in before it started on it.
    if (w->startGrace && w->observable && !w->evidence && w->condition != "text" && w->condition != "reply")
        return;
    // Tested before the time limit, so a condition met at the last moment is reported as met and
    // not as a timeout.
    if (auto o = waitOutcome(w->condition, s->agentActivityState(), s->childExited(), w->sawText))
        return finishWait(w, *o);
    if (std::chrono::steady_clock::now() - w->startedAt >= std::chrono::duration<double>(w->timeout))
        return finishWait(w, "timeout");
}

// Looks again every 0.2 seconds and stops arming itself once the wait is finished. The captured
// pointer keeps the record alive between ticks, and a time limit can be noticed up to a tick late.
void scheduleWaitTick(const std::shared_ptr<PendingWait>& w) {
    MainQueue::after(0.2, [w] {
        checkWait(w);
        if (!w->finished) scheduleWaitTick(w);
    });
}

// Starts a wait for the wait action, or for a prompt when startGrace is set. The reply may go out
// before this returns, if a plain wait is already met.
void beginWait(const PaneTarget& target, const std::string& condition, const std::string& needle,
               double timeout, std::optional<double> startGrace, std::optional<std::int64_t> id,
               const IPCConnectionRef& connection) {
    auto w = std::make_shared<PendingWait>();
    w->session = target.session;
    w->connection = connection;
    w->paneID = target.paneID;
    w->requestID = id;
    w->condition = condition;
    w->needle = needle;
    w->timeout = timeout;
    w->startedAt = std::chrono::steady_clock::now();
    w->startSequence = target.session->reportSequence;
    // At least 8192 bytes, or twice the text looked for when that is more: a needle of 10,000
    // bytes gets a window of 20,000.
    w->windowLimit = std::max<std::size_t>(8192, needle.size() * 2);
    w->startGrace = startGrace;
    w->observable = target.session->hookAgentState.has_value() || target.session->agentTranscriptPath.has_value();
    // A plain wait may be met by the state the pane is already in. A prompt may not, since that
    // state comes from before its text was sent.
    if (!startGrace)
        if (auto o = waitOutcome(condition, target.session->agentActivityState(), target.session->childExited(),
                                 false))
            return finishWait(w, *o);
    if (condition == "text") {
        // Output is matched as it arrives; the window keeps a needle split across chunks findable.
        w->observerToken = UUID::random();
        // The observer is stored in the session. A strong pointer there would keep the wait's
        // record alive for as long as the observer stays registered.
        std::weak_ptr<PendingWait> weak = w;
        target.session->secondaryOutputObservers[*w->observerToken] = [weak](const std::string& chunk) {
            auto w = weak.lock();
            if (!w || w->finished) return;
            w->outputWindow += chunk;
            if (w->outputWindow.find(w->needle) != std::string::npos) {
                // The check is queued and not called directly, because finishWait erases this
                // observer from the session's map, and that must not happen while the observer is
                // still running.
                w->sawText = true;
                // Answered from here, not on the next tick: the caller is waiting on this moment.
                MainQueue::async([w] { checkWait(w); });
                return;
            }
            // Trimmed only after the search, so a chunk larger than the window is still searched
            // in full.
            if (w->outputWindow.size() > w->windowLimit)
                w->outputWindow.erase(0, w->outputWindow.size() - w->windowLimit);
        };
    }
    scheduleWaitTick(w);
}

// size is that of the whole file, so a text shorter than it means the read was cut.
struct FileTail {
    std::string text;
    std::size_t size = 0;
};
// The last maxBytes of a file and its whole size; only what is returned is read.
std::optional<FileTail> readTail(const std::string& path, std::size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    // tellg() gives -1 on failure, which is raised to 0 so that it does not turn into a huge
    // unsigned size.
    auto size = static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg()));
    // With 200,003 bytes and a limit of 65,536, reading starts at byte 134,467.
    std::size_t from = size > maxBytes ? size - maxBytes : 0;
    in.seekg(static_cast<std::streamoff>(from));
    FileTail tail{std::string(size - from, '\0'), size};
    in.read(tail.text.data(), static_cast<std::streamsize>(tail.text.size()));
    // The file may have become shorter since it was measured; only the bytes that were really read
    // are kept.
    tail.text.resize(static_cast<std::size_t>(in.gcount()));
    return tail;
}

// A pane without a tab has no project, so it gets a folder under /nonexistent and ordinary files
// do not count as inside it.
std::filesystem::path handoffFolder(const PaneTarget& t) {
    return HandoffStore::folder(t.tab ? t.tab->stateRoot() : std::filesystem::path("/nonexistent"));
}

// A result file is read only from the project's hand-off folder, so a report cannot point a
// reader at any other file of the user's.
bool insideHandoff(const std::filesystem::path& file, const std::filesystem::path& folder) {
    std::error_code ec;
    // Both paths are resolved before they are compared. A link inside the folder that points
    // elsewhere is judged by its target, and a project reached through a link still matches its
    // own files.
    auto f = std::filesystem::weakly_canonical(file, ec);
    if (ec) return false;
    auto d = std::filesystem::weakly_canonical(folder, ec);
    if (ec) return false;
    // For the folder /p/h, the file /p/h/a.md gives "a.md" and is accepted, /etc/passwd gives a
    // path that starts with ".." and is refused, and the folder itself gives "." and is refused
    // too.
    auto rel = f.lexically_relative(d);
    return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// Holds either a file path or, for opencode, a session id with the path left empty. how is passed
// on to the caller as "located".
struct FoundTranscript {
    std::filesystem::path path;
    std::optional<std::string> opencodeSession;
    std::string how;
};

// The hook-reported file first; else the agent's own stores, by its session id or by the folder.
std::optional<FoundTranscript> transcriptOf(const GhosttySession& s) {
    std::error_code ec;
    // A reported file that no longer exists is not an error; the search goes on in the agent's own
    // stores.
    if (s.agentTranscriptPath && std::filesystem::is_regular_file(*s.agentTranscriptPath, ec))
        return FoundTranscript{*s.agentTranscriptPath, std::nullopt, "by-hook"};
    // Those stores are chosen by the name of the foreground program, so with only a shell in front
    // there is nothing to look up.
    if (!s.foregroundJobName) return std::nullopt;
    auto agent = lower(*s.foregroundJobName);
    auto cwd = s.workingDirectory.value_or("");
    if (agent == "opencode") {
        if (auto oc = TranscriptReader::locateOpencode(s.agentSessionID, cwd))
            return FoundTranscript{{}, oc->sessionID, oc->how};
        return std::nullopt;
    }
    if (auto located = TranscriptReader::locate(agent, s.agentSessionID, cwd))
        return FoundTranscript{located->path, std::nullopt, located->how};
    return std::nullopt;
}

// Builds the reply for one source on top of three common fields. screen, history and output share
// textAnswer; the other sources fill in their own fields and can fail with notFound. The last
// block serves "result", the one source left once handle() has refused unknown names.
std::expected<JSONValue, IPCError> readPane(const JSONValue& params, const PaneTarget& t, const std::string& token) {
    auto source = stringParam(params, "source").value_or("screen");
    auto lines = intParam(params, "lines");
    // A missing limit becomes 65536, a limit of 10 is raised to 512 and one of 5,000,000 is
    // lowered to 1048576.
    std::size_t maxBytes =
        static_cast<std::size_t>(std::clamp<long long>(intParam(params, "max_bytes").value_or(65536), 512, 1048576));
    bool keepAnsi = boolParam(params, "keep_ansi").value_or(false);
    auto& s = *t.session;
    JSONValue r = {{"source", source}, {"paneId", t.paneID.uuidString()}, {"occupancy", token}};
    // The line limit is applied after any cut by bytes, and truncated tells only of the byte cut.
    // Asking for 2 lines of a full screen therefore still reports false.
    auto textAnswer = [&](std::string text, bool truncated) {
        text = TerminalHandler::lastLines(text, lines ? std::optional<long>(*lines) : std::nullopt);
        r["text"] = validUTF8(text);
        r["truncated"] = truncated;
        r["lines"] = countLines(text);
        return r;
    };
    // The screen is returned without the byte limit; only lines shortens it.
    if (source == "screen") return textAnswer(s.visibleScreenText().value_or(""), false);
    if (source == "history") {
        std::string all;
        // This region includes the lines that have scrolled off, unlike visibleScreenText(). A
        // pane without a surface gives empty text, not an error.
        if (auto* surface = s.surface()) all = surface->readText(TextRegion::screen).value_or("");
        auto [text, cut] = tailBytes(all, maxBytes);
        return textAnswer(text, cut);
    }
    if (source == "output") {
        // The limit applies to the raw bytes, so the text can come out much shorter once the
        // control sequences are removed.
        auto [raw, cut] = tailBytes(s.recentOutputRing(), maxBytes);
        return textAnswer(keepAnsi ? raw : TerminalHandler::stripControlSequences(raw), cut);
    }
    if (source == "report") {
        if (!s.lastReport)
            return std::unexpected(error(E::notFound, "This pane has not reported anything. An agent reports by "
                                                      "calling the panes tool; ask it to, or read its transcript "
                                                      "instead."));
        auto& rep = *s.lastReport;
        // A report is given whole; neither lines nor max_bytes applies to it.
        r["text"] = rep.rendered();
        r["truncated"] = false;
        r["status"] = rep.status;
        r["summary"] = rep.summary;
        r["sequence"] = rep.sequence;
        if (rep.resultPath) r["resultPath"] = *rep.resultPath;
        if (rep.resultBytes) r["resultBytes"] = *rep.resultBytes;
        return r;
    }
    if (source == "transcript") {
        auto found = transcriptOf(s);
        if (!found)
            return std::unexpected(error(E::notFound, "No transcript known for this pane: either nothing that "
                                                      "writes one is running in it, or it has not reported one "
                                                      "yet. Try source=screen."));
        std::vector<TranscriptReader::Turn> turns;
        if (found->opencodeSession) {
            turns = TranscriptReader::opencodeTurns(*found->opencodeSession, 0);
            r["path"] = "opencode:" + *found->opencodeSession;
        } else {
            // max_bytes limits how much of the file's end is parsed, so the turn count covers that
            // part only. A file that cannot be read gives no turns and no error.
            if (auto text = TranscriptReader::tail(found->path, maxBytes)) turns = TranscriptReader::parse(*text);
            r["path"] = found->path.string();
        }
        std::optional<int> limit;
        // lines counts turns here, not lines of text. The clamp keeps a very large request from
        // wrapping around when it is narrowed to int.
        if (lines) limit = static_cast<int>(std::clamp<long long>(*lines, INT_MIN, INT_MAX));
        r["text"] = validUTF8(TranscriptReader::render(turns, limit));
        r["truncated"] = false;
        r["located"] = found->how;
        r["turns"] = turns.size();
        return r;
    }
    // result
    if (!s.lastReport || !s.lastReport->resultPath)
        return std::unexpected(error(E::notFound, "That pane's last report carried no result file. Read it with "
                                                  "source=report, or ask the agent to report one."));
    const std::string path = *s.lastReport->resultPath;
    auto gone = [&] {
        return std::unexpected(error(E::notFound, "That pane's report named " + path + ", and it is not there any more."));
    };
    // Checked again although fileReport checked it when the report was filed, because a link at
    // that path may point somewhere else by now.
    if (!insideHandoff(path, handoffFolder(t)))
        return std::unexpected(error(E::notFound, "That pane's report named " + path +
                                                  ", which is outside the project's hand-off folder."));
    auto tail = readTail(path, maxBytes);
    if (!tail) return gone();
    r["text"] = validUTF8(tail->text);
    // The text is compared before validUTF8 changes its length, so replaced bytes cannot hide or
    // fake a cut.
    r["truncated"] = tail->text.size() < tail->size;
    r["path"] = path;
    r["bytes"] = static_cast<long long>(tail->size);
    r["sequence"] = s.lastReport->sequence;
    return r;
}

// A missing key or a value that is not an array gives an empty list, and elements that are not
// strings are passed over.
std::vector<std::string> stringList(const JSONValue& p, const char* key) {
    std::vector<std::string> out;
    auto it = p.find(key);
    if (it == p.end() || !it->is_array()) return out;
    for (auto& v : *it)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// Fills a new report and stores it in the session only at the very end, so a refusal or a failed
// write leaves the previous report and its number in place.
std::expected<JSONValue, IPCError> fileReport(const JSONValue& params, const PaneTarget& t) {
    auto& s = *t.session;
    PaneReport report;
    // Numbers follow on from the last stored report; the first is 1 when the count starts at 0.
    report.sequence = s.reportSequence + 1;
    report.at = std::chrono::system_clock::now();
    report.summary = stringParam(params, "summary").value_or("");
    report.status = stringParam(params, "status").value_or("update");
    report.details = stringParam(params, "details");
    report.changedPaths = stringList(params, "changed_paths");
    report.nextSteps = stringList(params, "next_steps");
    report.blockers = stringList(params, "blockers");
    report.questions = stringList(params, "questions");
    const auto folder = handoffFolder(t);
    namespace fs = std::filesystem;
    std::error_code ec;
    // A given path wins over inline text. An empty string counts as not given, so it falls through
    // to "result".
    if (auto given = stringParam(params, "resultPath"); given && !given->empty()) {
        fs::path p = *given;
        // "~/" stands for HOME, and a relative path starts at the pane's folder, not at the folder
        // this process runs in.
        if (given->starts_with("~/")) p = fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / given->substr(2);
        else if (p.is_relative()) p = fs::path(s.workingDirectory.value_or("/")) / p;
        auto path = p.lexically_normal().string();
        if (!fs::exists(path, ec)) return std::unexpected(error(E::invalidParams, "No file at " + path + "."));
        if (fs::is_directory(path, ec))
            return std::unexpected(error(E::invalidParams, path + " is a directory, not a result."));
        // Readers are handed files from the hand-off folder only.
        if (!insideHandoff(path, folder))
            return std::unexpected(error(E::invalidParams, path + " is outside the project's hand-off folder " +
                                                               folder.string() + ". Write it there, or pass its text as the result."));
        // Opening the file is the test of whether it can be read, so an unreadable result is
        // refused now and not when someone asks for it.
        if (!std::ifstream(path)) return std::unexpected(error(E::invalidParams, path + " cannot be read."));
        report.resultPath = path;
        report.resultBytes = static_cast<long>(fs::file_size(path, ec));
    } else if (auto text = stringParam(params, "result"); text && !text->empty()) {
        // Without a tab the folder would lie under /nonexistent, so this has to come before the
        // folder is created.
        if (!t.tab) return std::unexpected(error(E::internalError, "This pane belongs to no project to file a result in."));
        fs::create_directories(folder, ec);
        if (ec) return std::unexpected(error(E::internalError, "Could not file the result: " + ec.message()));
        auto path = folder / HandoffStore::filename(t.paneID, report.sequence, report.at);
        // The text is written under a ".part" name and renamed when complete, so a reader does not
        // find half a result under the final name. Both names are in one folder, which keeps the
        // rename within one file system.
        auto temporary = path;
        temporary += ".part";
        {
            // The inner block ends the stream's life, which flushes and closes the file before it
            // is renamed.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << *text;
            if (!out) return std::unexpected(error(E::internalError, "Could not file the result: the file could not be written"));
        }
        fs::rename(temporary, path, ec);
        if (ec) return std::unexpected(error(E::internalError, "Could not file the result: " + ec.message()));
        report.resultPath = path.string();
        report.resultBytes = static_cast<long>(text->size());
    }
    // Waits look at both fields from the main queue, where this runs too, so they see either both
    // changes or neither.
    s.reportSequence = report.sequence;
    s.lastReport = report;
    JSONValue r = {{"ok", true}, {"sequence", report.sequence}, {"paneId", t.paneID.uuidString()}};
    if (report.resultPath) r["resultPath"] = *report.resultPath;
    if (report.resultBytes) r["resultBytes"] = *report.resultBytes;
    return r;
}

// A folder for the shell of the pane: relative paths start at the pane's own folder.
std::string resolvedDirectory(const std::string& path, const std::optional<std::string>& paneFolder) {
    // With the pane in /p, "src/" becomes /p/src and an empty path means /p itself. A ".." is left
    // for the shell to work out. Trailing slashes go, but "/" alone stays.
    std::string p = path;
    if (p.empty()) return paneFolder.value_or("/");
    bool absolute = p[0] == '/' || p[0] == '~';
    if (!absolute) p = (std::filesystem::path(paneFolder.value_or("/")) / p).string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

} // namespace

// The defaults take the panes from the IPC server's window providers and the consent from the
// settings; the two setters below replace them.
TerminalHandler::TerminalHandler()
    : windowsSource_([](const JSONValue& params) -> std::optional<std::vector<PaneWindow>> {
          auto& server = OrvaneIPCServer::shared();
          auto preferred = server.providerForRequest(params);
          // No provider for the request means there is no application state to work on, which
          // resolve() reports as an internal error. That is different from a list of windows
          // without the wanted pane.
          if (!preferred) return std::nullopt;
          std::vector<PaneWindow> out;
          auto add = [&](const std::shared_ptr<OrvaneAppStateProvider>& p) {
              out.push_back({p->ipcWindowID(), p->tabsGetter(), p->activeTabIDGetter()});
          };
          // The preferred window has to come first, because resolve() takes the focused pane from
          // the first window when no pane is named.
          add(preferred);
          for (auto& p : server.allProviders())
              if (p && p->ipcWindowID() != preferred->ipcWindowID()) add(p);
          return out;
      }),
      consent_([] { return PaneWritePolicy::consentFromSettings(); }) {
    // The phone's terminal methods are registered once, with the first terminal namespace.
    static std::once_flag phone;
    std::call_once(phone, [] { TerminalIOHandler::registerOn(RemoteControlServer::shared().router()); });
}

void TerminalHandler::setWindowsSource(WindowsSource source) { windowsSource_ = std::move(source); }
void TerminalHandler::setConsentSource(std::function<bool()> source) { consent_ = std::move(source); }

// All or nothing: the first unknown word ends the translation with bytes unset. "ctrl-c Up Nope"
// gives "Nope" as badWord, spelled as the caller wrote it, and none of the keys is typed.
TerminalHandler::Translated TerminalHandler::translateKeys(const std::string& keys) {
    Translated t;
    std::string bytes;
    for (auto& piece : keyPieces(keys)) {
        auto* row = keyRow(piece);
        if (!row) {
            t.badWord = piece;
            return t;
        }
        bytes += row->bytes;
    }
    t.bytes = bytes;
    return t;
}

// Empty both for an unknown name and for a key whose row has no event.
std::optional<TerminalHandler::KeyEvent> TerminalHandler::keyEvent(const std::string& name) {
    auto* row = keyRow(name);
    return row ? row->event : std::nullopt;
}

// Turns "  Worker-1 " into "worker-1" and refuses "bad name!" for its space. A name that reads as
// a UUID is refused because resolve() tries ids first, so such a name could not be used to reach
// its pane.
std::optional<std::string> TerminalHandler::normalisedName(const std::string& name) {
    auto n = lower(trimmed(name));
    if (n.empty() || n.size() > 24 || UUID::parse(n)) return std::nullopt;
    if (!std::isalnum(static_cast<unsigned char>(n[0]))) return std::nullopt;
    for (unsigned char c : n)
        if (!(std::islower(c) || std::isdigit(c) || c == '-' || c == '_')) return std::nullopt;
    return n;
}

// Single quotes keep the shell from reading anything in the path. A quote inside it closes the
// string, adds the quote in double quotes and opens the string again: it's becomes 'it'"'"'s'. The
// -- keeps a folder that starts with a dash from being taken for an option.
std::string TerminalHandler::cdCommand(const std::string& directory) {
    std::string quoted;
    for (char c : directory) {
        if (c == '\'')
            quoted += "'\"'\"'";
        else
            quoted += c;
    }
    return "cd -- '" + quoted + "'";
}

// Turns raw terminal output into plain text, so "ESC[31mred" becomes "red". Bytes of 0x80 and
// above pass through, which keeps UTF-8 characters whole.
std::string TerminalHandler::stripControlSequences(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        unsigned char c = t[i];
        // An escape that is the last byte of the text does not enter this branch; it is dropped
        // below with the other control characters.
        if (c == 0x1b && i + 1 < t.size()) {
            char k = t[i + 1];
            if (k == '[') { // CSI: parameters, then one final byte
                // Skips the escape and the bracket, then stops on the final byte, which the outer
                // loop's own step passes over.
                i += 2;
                while (i < t.size() && !(t[i] >= 0x40 && t[i] <= 0x7e)) ++i;
            } else if (k == ']' || k == 'P' || k == '_' || k == '^') { // string up to BEL or ST
                i += 2;
                while (i < t.size() && t[i] != '\a' && !(t[i] == 0x1b && i + 1 < t.size() && t[i + 1] == '\\'))
                    ++i;
                // ST is two bytes. This moves to the second one so that the backslash does not end
                // up in the text.
                if (i < t.size() && t[i] == 0x1b) ++i;
            } else {
                ++i;
            }
            continue;
        }
        if (c == '\r') {
            // CR LF becomes a single line break. A CR alone also becomes one, so text a program
            // redrew on the same line stays apart from what came before.
            if (i + 1 < t.size() && t[i + 1] == '\n') continue;
            out += '\n';
            continue;
        }
        if (c < 0x20 && c != '\n' && c != '\t') continue;
        out += static_cast<char>(c);
    }
    return out;
}

// Blank rows at the end are dropped before counting, so the empty lower part of a screen does not
// use up the limit: "a\nb\n\n" with a limit of 1 gives "b". A missing, zero or negative limit
// keeps all remaining rows.
std::string TerminalHandler::lastLines(const std::string& text, std::optional<long> lines) {
    std::vector<std::string> rows;
    std::size_t at = 0;
    while (true) {
        auto nl = text.find('\n', at);
        rows.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    while (!rows.empty() && trimmed(rows.back(), " \t\r").empty()) rows.pop_back();
    std::size_t from = 0;
    if (lines && *lines > 0 && rows.size() > static_cast<std::size_t>(*lines)) from = rows.size() - *lines;
    std::string out;
    for (std::size_t i = from; i < rows.size(); ++i) {
        if (i > from) out += '\n';
        out += rows[i];
    }
    return out;
}

// The pane id alone would still match after one agent has left and another has started; the
// generation tells those two apart.
std::string TerminalHandler::occupancyToken(const PaneTarget& t) {
    return t.paneID.uuidString() + "#" + std::to_string(t.session->occupancyGeneration);
}

// Missing application state counts as no windows here, for callers that only search.
std::vector<PaneWindow> TerminalHandler::windows(const JSONValue& params) const {
    return windowsSource_(params).value_or(std::vector<PaneWindow>{});
}

// Looks for a name claimed by the pane's present occupant first, and for the user's labels only if
// there is none. A name that could not be valid gives the same result as one nobody has.
TerminalHandler::NameLookup TerminalHandler::lookup(const std::string& name,
                                                    const std::vector<PaneWindow>& windows) const {
    NameLookup result;
    auto n = normalisedName(name);
    if (!n) return result;
    // A current claim wins over labels the user gave.
    eachLeaf(windows, [&](const SplitNode::LeafData& leaf, const std::shared_ptr<GhosttySession>& s,
                          const std::shared_ptr<ProjectTab>& tab) {
        // A claim counts only in the generation it was made in, so the name of an agent that has
        // left finds nothing. A negative generation means no claim.
        if (s->claimedName == *n && s->claimedNameGeneration >= 0 &&
            s->claimedNameGeneration == s->occupancyGeneration) {
            result.kind = NameLookup::Kind::found;
            result.target = PaneTarget{leaf.id, s, tab};
            return true;
        }
        return false;
    });
    if (result.kind == NameLookup::Kind::found) return result;
    std::vector<PaneTarget> labelled;
    eachLeaf(windows, [&](const SplitNode::LeafData& leaf, const std::shared_ptr<GhosttySession>& s,
                          const std::shared_ptr<ProjectTab>& tab) {
        // The walk goes on after a match, because a second pane with the same label makes the name
        // ambiguous.
        if (leaf.paneName && lower(trimmed(*leaf.paneName)) == *n) labelled.push_back({leaf.id, s, tab});
        return false;
    });
    if (labelled.size() == 1) {
        result.kind = NameLookup::Kind::found;
        result.target = labelled[0];
    } else if (labelled.size() > 1) {
        result.kind = NameLookup::Kind::ambiguous;
        // The ids go back to the caller, who can then choose one of the panes by id.
        for (auto& t : labelled) result.paneIDs.push_back(t.paneID);
    }
    return result;
}

// Finds the pane by id, by name or, when pane_id is missing or blank, by the focus in the first
// window. It runs on the main queue, like the rest of the work on sessions.
std::expected<PaneTarget, IPCError> TerminalHandler::resolve(const JSONValue& params) const {
    auto found = windowsSource_(params);
    if (!found) return std::unexpected(error(E::internalError, "App state not available"));
    auto& ws = *found;
    auto given = trimmed(stringParam(params, "pane_id").value_or(""));
    std::optional<PaneTarget> target;
    if (!given.empty()) {
        if (auto id = UUID::parse(given)) {
            eachLeaf(ws, [&](const SplitNode::LeafData& leaf, const std::shared_ptr<GhosttySession>& s,
                             const std::shared_ptr<ProjectTab>& tab) {
                // A program in the pane knows its session id while others know the leaf id, so
                // either is accepted. The target carries the leaf id in both cases.
                if (leaf.id == *id || s->id() == *id) target = PaneTarget{leaf.id, s, tab};
                return target.has_value();
            });
            if (!target) return std::unexpected(error(E::notFound, "No such pane"));
        } else {
            auto l = lookup(given, ws);
            if (l.kind == NameLookup::Kind::ambiguous) {
                JSONValue ids = JSONValue::array();
                for (auto& p : l.paneIDs) ids.push_back(p.uuidString());
                return std::unexpected(error(E::ambiguous,
                                             "More than one pane is called '" + given +
                                                 "'. Name it by id instead.",
                                             ids));
            }
            if (l.kind == NameLookup::Kind::none)
                return std::unexpected(error(E::notFound, "No pane called '" + given +
                                                              "'. `orvane pane list` prints the names there are."));
            target = l.target;
        }
    } else {
        std::shared_ptr<ProjectTab> tab;
        // Only the first window counts here, which is the one preferred for this request.
        if (!ws.empty() && ws[0].activeTabID)
            for (auto& t : ws[0].tabs)
                if (t && t->id == *ws[0].activeTabID) tab = t;
        if (!tab || tab->tabKind != TabKind::project)
            return std::unexpected(error(E::invalidParams, "No active project tab"));
        auto leaf = tab->splitRoot ? tab->splitRoot->findLeaf(tab->focusedLeafID()) : std::nullopt;
        auto s = leaf ? sessionOf(*leaf) : nullptr;
        // The focused leaf may be missing or may hold something other than a terminal.
        if (!s) return std::unexpected(error(E::internalError, "No focused terminal session"));
        target = PaneTarget{leaf->id, s, tab};
    }
    // Read afresh, so a request never acts on who occupied the pane up to 2 s ago.
    TerminalActivityMonitor::poll({target->session});
    return *target;
}

// A request without a token is not held to an occupant; the check is the caller's choice. With
// one, the action goes on only while the same occupant is in the pane.
std::optional<IPCError> TerminalHandler::occupancyRefusal(const JSONValue& params, const PaneTarget& t) {
    auto token = stringParam(params, "occupancy");
    if (!token) return std::nullopt;
    auto v = t.session->checkOccupancy(*token, t.paneID);
    switch (v.kind) {
    case OccupancyVerdictKind::current: return std::nullopt;
    case OccupancyVerdictKind::otherPane:
        return error(E::invalidParams, "occupancy names a different pane than pane_id");
    case OccupancyVerdictKind::malformed:
        return error(E::invalidParams, "occupancy is not a token: expected <pane-id>#<generation>");
    case OccupancyVerdictKind::stale:
        // Names the present holder and its token, for example "claude" with "#1" after the pane
        // id, so the caller can see what changed before it tries again.
        return error(E::invalidParams, "occupancy is stale: that agent has gone, the pane now holds " +
                                           t.session->foregroundJobName.value_or("a shell") + " (" +
                                           occupancyToken(t) + ")");
    }
    return std::nullopt;
}

// Works out which pane a request comes from, and is empty when the caller names none or its
// process is unknown. The pane the caller names is passed to the policy together with the tab
// worked out from its process id, so the claim does not stand alone.
std::optional<UUID> TerminalHandler::claimedPane(const JSONValue& params, const Caller& caller) const {
    auto from = stringParam(params, "fromPaneId");
    if (!from || !caller.peer) return std::nullopt;
    auto ws = windows(params);
    std::vector<std::pair<pid_t, UUID>> shells;
    std::map<UUID, std::pair<UUID, UUID>> paneTab; // leaf or session id -> (leaf id, tab id)
    eachLeaf(ws, [&](const SplitNode::LeafData& leaf, const std::shared_ptr<GhosttySession>& s,
                     const std::shared_ptr<ProjectTab>& tab) {
        if (auto* surface = s->surface()) shells.emplace_back(surface->childPID(), tab->id);
        paneTab[leaf.id] = {leaf.id, tab->id};
        // Entered under the session id as well as the leaf id, because the caller may give either.
        // Both lead to the leaf id.
        paneTab[s->id()] = {leaf.id, tab->id};
        return false;
    });
    auto claimed = PaneWritePolicy::callerPane(
        from,
        [&](const UUID& pane) -> std::optional<UUID> {
            auto it = paneTab.find(pane);
            return it == paneTab.end() ? std::nullopt : std::optional<UUID>(it->second.second);
        },
        PaneWritePolicy::callerTab(*caller.peer, shells));
    if (!claimed) return std::nullopt;
    // The shell knows its session id; the policy compares leaf ids.
    return paneTab[*claimed].first;
}

// Collects what the policy needs to know about the caller and the target and turns its verdict
// into an error; an empty result means the write may go ahead. The actions that type call this
// before they touch the terminal.
std::optional<IPCError> TerminalHandler::writeRefusal(PaneWritePolicy::Kind kind, const JSONValue& params,
                                                      const PaneTarget& target, const Caller& caller) const {
    auto described = PaneWritePolicy::describeTarget(target.session->foregroundJobName);
    PaneWritePolicy::Request r;
    r.kind = kind;
    // Asked anew for each request and not remembered from an earlier one.
    r.consentAllowed = consent_();
    r.callerClaimsPane = claimedPane(params, caller);
    r.targetPane = target.paneID;
    r.targetIsAgent = described.isAgent;
    r.targetIsShell = described.isShell;
    r.targetJob = described.job;
    // Both spellings are accepted; toShell wins when both are given as booleans.
    r.toShell = boolParam(params, "toShell").value_or(boolParam(params, "to_shell").value_or(false));
    r.targetHookState = target.session->hookAgentState;
    auto v = PaneWritePolicy::verdict(r);
    if (v.value == PaneWritePolicy::Verdict::Case::allowed) return std::nullopt;
    // A switched-off setting gets its own code, so a client can tell "ask the user to allow it"
    // from a request that was itself wrong.
    return error(v.value == PaneWritePolicy::Verdict::Case::paneSendDisabled ? E::notAllowed : E::invalidParams,
                 PaneWritePolicy::message(v));
}

// Puts the sending pane in front of a message so the receiving agent knows who wrote it. The text
// stays as it is when announce is false, when the sender is unknown or when the target is not an
// agent: in a shell the prefix would become part of the command.
std::string TerminalHandler::announced(const std::string& text, const JSONValue& params,
                                       const PaneTarget& target, const Caller& caller) const {
    if (!boolParam(params, "announce").value_or(true)) return text;
    auto from = claimedPane(params, caller);
    if (!from) return text;
    if (!PaneWritePolicy::describeTarget(target.session->foregroundJobName).isAgent) return text;
    // A message that already has the prefix does not get a second one.
    if (text.starts_with("[message from ")) return text;
    return "[message from pane " + from->uuidString() + "] " + text;
}

// Runs on the server's queue and handles only what needs no pane: unknown actions, missing or bad
// parameters and the caller's process id. What passes is queued for onMain(), which relies on
// these checks and reads required parameters without testing them again.
void TerminalHandler::handle(const std::string& action, const JSONValue& params,
                             std::optional<std::int64_t> id, const IPCConnectionRef& connection) {
    static const std::vector<std::string> actions = {"send", "sendKeys", "cd",   "clear", "cwd",   "info",
                                                     "name", "wait",     "read", "report", "prompt"};
    if (std::find(actions.begin(), actions.end(), action) == actions.end()) {
        // Names outside the list may still belong to the phone's terminal methods, which are also
        // served over the socket.
        if (TerminalIOHandler::servesOverSocket("terminal." + action))
            return TerminalIOHandler::shared().serveOverSocket("terminal." + action, params, id, connection);
        return answer(connection, id, error(E::methodNotFound, "Method not found: terminal." + action));
    }

    // Checks that need no application state are answered here, on the server's queue.
    auto missing = [&](const char* key, const char* message) {
        // Returns true once it has sent the error, so the caller has to return at once or the
        // request would be answered twice.
        if (stringParam(params, key)) return false;
        answer(connection, id, error(E::invalidParams, message));
        return true;
    };
    if ((action == "send" || action == "prompt") && missing("text", "Missing 'text'")) return;
    if (action == "report" && trimmed(stringParam(params, "summary").value_or("")).empty())
        return answer(connection, id, error(E::invalidParams, "report needs a 'summary'"));
    if (action == "cd" && missing("path", "Missing 'path'")) return;
    if (action == "sendKeys") {
        if (missing("keys", "Missing 'keys'")) return;
        auto t = translateKeys(*stringParam(params, "keys"));
        // onMain() uses each key's row without a null check, so this refusal has to stay ahead of
        // it.
        if (!t.bytes)
            return answer(connection, id,
                          error(E::invalidParams, "Not a key: '" + t.badWord + "'. Use terminal.send for text."));
    }
    if (action == "wait" || action == "prompt") {
        static const std::vector<std::string> conditions = {"idle", "waiting", "working",
                                                            "exited", "text",  "reply"};
        // A plain wait looks for idle by default, a prompt for the agent's reply.
        auto f = stringParam(params, "for").value_or(action == "wait" ? "idle" : "reply");
        if (std::find(conditions.begin(), conditions.end(), f) == conditions.end())
            return answer(connection, id,
                          error(E::invalidParams,
                                "Unknown 'for': " + f + ". Use one of: idle, waiting, working, exited, text, reply"));
        if (f == "text" && stringParam(params, "text").value_or("").empty())
            return answer(connection, id, error(E::invalidParams, "for=text needs 'text'"));
    }
    if (action == "read") {
        static const std::vector<std::string> sources = {"screen", "history", "output",
                                                         "report", "transcript", "result"};
        auto s = stringParam(params, "source").value_or("screen");
        if (std::find(sources.begin(), sources.end(), s) == sources.end())
            return answer(connection, id,
                          error(E::invalidParams, "Unknown 'source': " + s +
                                                      ". Use one of: screen, history, output, report, "
                                                      "transcript, result"));
    }

    // The caller's process, for the pane it claims to be in; read while the socket is ours.
    Caller caller;
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies this process id, not the request. If it cannot be had, peer stays empty
    // and claimedPane() finds no pane for the caller.
    if (::getsockopt(connection->impl().socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
        cred.pid > 0)
        caller.peer = cred.pid;

    // Everything is captured by value because the caller's references may be gone when this runs.
    // shared_from_this() keeps the handler alive until then and needs it to be owned by a
    // shared_ptr.
    MainQueue::async([self = shared_from_this(), action, params, id, connection, caller] {
        self->onMain(action, params, id, connection, caller);
    });
}

// Carries out one action on the main queue. The order is the same throughout: find the pane,
// compare the token, ask the write policy if the action types, check for a live terminal, then act
// and answer once.
void TerminalHandler::onMain(const std::string& action, const JSONValue& params, std::optional<std::int64_t> id,
                             const IPCConnectionRef& connection, Caller caller) {
    auto resolved = resolve(params);
    if (!resolved) return answer(connection, id, resolved.error());
    const PaneTarget& t = *resolved;
    auto& s = *t.session;
    // Read after resolve() has polled the pane, so it names the present occupant.
    const std::string token = occupancyToken(t);
    // cd, clear, cwd and info are not in this set, so a token sent with them is not looked at.
    static const std::set<std::string> checksOccupancy = {"send", "sendKeys", "name",   "wait",
                                                          "read", "report",   "prompt"};
    if (checksOccupancy.count(action))
        if (auto refusal = occupancyRefusal(params, t)) return answer(connection, id, *refusal);

    // A write that reaches no terminal is not a success.
    auto noTerminal = [&] {
        if (s.surface() && !s.childExited()) return false;
        answer(connection, id, error(E::internalError, "That pane has no running terminal to type into."));
        return true;
    };

    if (action == "send") {
        // The policy comes before the terminal check, so a caller who may not type gets that
        // answer whatever state the terminal is in.
        if (auto r = writeRefusal(PaneWritePolicy::Kind::text, params, t, caller)) return answer(connection, id, *r);
        if (noTerminal()) return;
        auto text = announced(*stringParam(params, "text"), params, t, caller);
        // Text with a line break is not sent as typed, even when asked for.
        bool typed = boolParam(params, "typed").value_or(false) && !hasLineBreak(text);
        bool submit = boolParam(params, "submit").value_or(true);
        // Without submit the text is only placed in the pane, raw when typed and through
        // writeInput otherwise. With submit, send() takes over and is told whether to type it.
        if (!submit && typed)
            s.sendInputRaw(text);
        else if (!submit)
            s.writeInput(text);
        else
            s.send(text, typed);
        return answer(connection, id, JSONValue{{"ok", true}});
    }
    if (action == "sendKeys") {
        if (auto r = writeRefusal(PaneWritePolicy::Kind::keys, params, t, caller)) return answer(connection, id, *r);
        if (noTerminal()) return;
        s.lastInputAt = GhosttySession::Clock::now();
        // Our terminal takes each key as the bytes it would have sent for it.
        for (auto& piece : keyPieces(*stringParam(params, "keys"))) s.sendInputRaw(keyRow(piece)->bytes);
        return answer(connection, id, JSONValue{{"ok", true}});
    }
    if (action == "clear") {
        if (auto r = writeRefusal(PaneWritePolicy::Kind::clear, params, t, caller)) return answer(connection, id, *r);
        if (noTerminal()) return;
        // Clearing is done by running the shell's own clear command, which is why it passes the
        // write policy first.
        s.send("clear", false);
        return answer(connection, id, JSONValue{{"ok", true}});
    }
    if (action == "cd") {
        // A change of folder is a command line typed into the shell: it passes the policy as
        // one, and the pane's folder moves only when the shell reports that it moved.
        JSONValue p = params;
        // Only the copy used for the policy check is changed, and only if the caller gave neither
        // spelling, so an explicit false still counts.
        if (!p.contains("toShell") && !p.contains("to_shell")) p["toShell"] = true;
        if (auto r = writeRefusal(PaneWritePolicy::Kind::text, p, t, caller)) return answer(connection, id, *r);
        if (noTerminal()) return;
        // A relative path is completed from the folder the shell last reported, and the whole path
        // is quoted before it is typed.
        s.send(cdCommand(resolvedDirectory(*stringParam(params, "path"), s.workingDirectory)), false);
        return answer(connection, id, JSONValue{{"ok", true}});
    }
    if (action == "cwd") return answer(connection, id, JSONValue(s.workingDirectory.value_or("")));
    if (action == "info") {
        auto described = PaneWritePolicy::describeTarget(s.foregroundJobName);
        auto state = s.agentActivityState();
        JSONValue r = {{"id", s.id().uuidString()},
                       {"paneId", t.paneID.uuidString()},
                       {"occupancy", token},
                       {"workingDirectory", s.workingDirectory.value_or("")},
                       {"isInSplit", t.tab && t.tab->isSplit()},
                       {"isAgent", s.foregroundJobName.has_value() && described.isAgent},
                       {"agentState", outcomeWord(state)},
                       {"finishedUnseen", s.finishedUnseen}};
        // From here on a field is added only when its value is known. Clients read absence as
        // information: no foregroundJob means the shell itself is in front.
        if (s.tmuxSessionName()) r["tmuxSessionName"] = *s.tmuxSessionName();
        if (s.foregroundJobName) r["foregroundJob"] = *s.foregroundJobName;
        if (s.detectedSSHTarget) r["sshTarget"] = *s.detectedSSHTarget;
        if (s.terminalTitle()) r["terminalTitle"] = *s.terminalTitle();
        // The same test as in lookup(), so info shows a name only while that name can be used to
        // reach the pane.
        if (s.claimedName && s.claimedNameGeneration >= 0 && s.claimedNameGeneration == s.occupancyGeneration)
            r["agentName"] = *s.claimedName;
        std::string because;
        // Goes from the strongest reason to the weakest: an exited process first, then the agent's
        // hooks, then what is in the foreground.
        if (s.childExited())
            because = "the pane's process has exited";
        else if (s.hookAgentState)
            because = "the agent's hooks report it " + outcomeWord(*s.hookAgentState);
        else if (!s.foregroundJobName)
            because = "a shell is in the foreground, waiting for a command";
        else
            because = *s.foregroundJobName + " is in the foreground, with no agent hooks reporting";
        r["agentStateBecause"] = because;
        return answer(connection, id, std::move(r));
    }
    if (action == "name") {
        auto given = stringParam(params, "name").value_or("");
        // A blank name releases the claim, and -1 marks that there is none.
        if (trimmed(given).empty()) {
            s.claimedName.reset();
            s.claimedNameGeneration = -1;
            s.reservedName.reset();
            return answer(connection, id, JSONValue{{"ok", true}, {"paneId", t.paneID.uuidString()}, {"occupancy", token}});
        }
        auto n = normalisedName(given);
        if (!n)
            return answer(connection, id,
                          error(E::invalidParams, "A name is up to 24 characters of letters, digits, '-' and '_', "
                                                  "starting with a letter or a digit, and cannot look like an id."));
        auto l = lookup(*n, windows(params));
        // Taking the name again in the same pane is fine. An ambiguous result does not refuse
        // either, because it comes from labels only, and a claim wins over labels.
        if (l.kind == NameLookup::Kind::found && l.target->paneID != t.paneID)
            return answer(connection, id,
                          error(E::invalidParams, "That name belongs to the agent in pane " +
                                                      l.target->paneID.uuidString() +
                                                      ". Pick another one, or ask that agent to release it."));
        s.claimedName = *n;
        // Ties the name to the present occupant: when the generation moves on, lookup() and info
        // no longer accept it.
        s.claimedNameGeneration = s.occupancyGeneration;
        s.reservedName.reset();
        return answer(connection, id,
                      JSONValue{{"ok", true}, {"name", *n}, {"paneId", t.paneID.uuidString()}, {"occupancy", token}});
    }
    if (action == "wait") {
        // In seconds: 60 when missing, 0 becomes 1 and 9999 becomes 600.
        auto timeout = std::clamp(numberParam(params, "timeout").value_or(60.0), 1.0, 600.0);
        return beginWait(t, stringParam(params, "for").value_or("idle"), stringParam(params, "text").value_or(""),
                         timeout, std::nullopt, id, connection);
    }
    if (action == "prompt") {
        if (auto r = writeRefusal(PaneWritePolicy::Kind::prompt, params, t, caller))
            return answer(connection, id, *r);
        if (noTerminal()) return;
        auto timeout = std::clamp(numberParam(params, "timeout").value_or(120.0), 1.0, 600.0);
        // 8 seconds by default, but never longer than the wait: a timeout of 5 gives a grace of 5.
        // The timeout is at least 1 by now, which std::clamp needs so that its bounds are in
        // order.
        auto grace = std::clamp(numberParam(params, "startTimeout").value_or(8.0), 1.0, timeout);
        // Watching starts before the text goes, so a quick answer cannot fall into the gap.
        beginWait(t, stringParam(params, "for").value_or("reply"), stringParam(params, "text").value_or(""),
                  timeout, grace, id, connection);
        // The request is not answered here; the reply comes from finishWait when the wait ends.
        s.send(announced(*stringParam(params, "text"), params, t, caller), false);
        return;
    }
    if (action == "report") {
        // A stored report also ends a wait for a reply on this pane, which sees the higher number
        // at its next check.
        auto r = fileReport(params, t);
        return r ? answer(connection, id, std::move(*r)) : answer(connection, id, r.error());
    }
    if (action == "read") {
        auto r = readPane(params, t, token);
        return r ? answer(connection, id, std::move(*r)) : answer(connection, id, r.error());
    }
    // Reached only if an action is in handle()'s list but has no branch above, so a new action has
    // to be added in both places.
    answer(connection, id, error(E::methodNotFound, "Method not found: terminal." + action));
}

} // namespace orvane
