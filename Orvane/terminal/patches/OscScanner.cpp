/*
 * Watches a terminal's output stream and turns the control sequences it knows into events: bells,
 * titles, folders, progress, notifications, finished commands, clipboard requests and program
 * status. feed is a state machine over the bytes whose state lives in members, so a sequence may
 * be split anywhere between two calls. A finished CSI goes to dispatchCsi, which only tracks
 * bracketed paste, and a finished OSC goes to dispatchOsc, which appends the events. Bytes must
 * arrive in order, and the input itself is not changed.
 */
#include "terminal/patches/OscScanner.h"

#include "Base64.h"

#include <cstring>
#include <unistd.h>

namespace orvane {
namespace {

constexpr char ESC = 0x1b;
constexpr char BEL = 0x07;
constexpr char CAN = 0x18;
constexpr char SUB = 0x1a;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns %XX into its byte: "a%20b" becomes "a b". A percent sign without two hex digits after it
// is kept as it stands, as in "50%" or "%zz".
std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hexValue(s[i + 1]);
            int lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::string hostName() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

} // namespace

std::optional<std::string> localPathFromFileURL(const std::string& url) {
    std::string_view rest;
    if (url.rfind("file://", 0) == 0) {
        rest = std::string_view(url).substr(7);
    } else if (url.rfind("kitty-shell-cwd://", 0) == 0) {
        rest = std::string_view(url).substr(18);
    } else if (!url.empty() && url[0] == '/') {
        return url;
    } else {
        return std::nullopt;
    }
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string host(rest.substr(0, slash));
    if (!host.empty() && host != "localhost") {
        // Looked up once and kept for the life of the process. Names are also compared up to the
        // first dot, so "box.local" and "box" count as the same machine.
        static const std::string self = hostName();
        // A shell on another machine reports its own folder; that is not a local path.
        if (host != self && host.substr(0, host.find('.')) != self.substr(0, self.find('.')))
            return std::nullopt;
    }
    std::string path = percentDecode(rest.substr(slash));
    // A decoded %00 would end the path early in C calls, so such a URL is refused.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

void OscScanner::feed(const char* bytes, std::size_t length, std::vector<TerminalEvent>& events) {
    const char* p = bytes;
    const char* end = bytes + length;
    while (p < end) {
        switch (state_) {
        case State::ground: {
            // Fast path: plain text until the next ESC or BEL.
            while (p < end && *p != ESC && *p != BEL)
                ++p;
            if (p == end) break;
            if (*p == BEL) {
                // A BEL in plain text rings; the one that ends an OSC is consumed in that state
                // and does not.
                events.push_back({TerminalEvent::Kind::bell, {}, {}});
            } else {
                state_ = State::escape;
            }
            ++p;
            break;
        }
        case State::escape: {
            char c = *p++;
            if (c == '[') {
                // The parameter state is reset here, since a sequence abandoned halfway leaves its
                // values behind. A csiCurrent_ of -1 means that no digit has been read yet.
                state_ = State::csi;
                csiPrivate_ = false;
                csiParams_.clear();
                csiCurrent_ = -1;
            } else if (c == ']') {
                state_ = State::osc;
                payload_.clear();
                payloadOverflow_ = false;
            } else if (c == 'P' || c == 'X' || c == '^' || c == '_') {
                // These four open DCS, SOS, PM and APC strings. Their content is skipped up to the
                // terminator, so a BEL or a bracket inside does not act as a control.
                state_ = State::string;
            } else if (c == ESC) {
                state_ = State::escape;
            } else if (c >= 0x20 && c <= 0x2f) {
                // The next byte belongs to this sequence. Without the extra state, the last byte
                // of ESC ( c would be taken for the full reset ESC c.
                state_ = State::escapeIntermediate;
            } else if (c == CAN || c == SUB) {
                state_ = State::ground;
            } else {
                if (c == 'c') bracketedPaste_ = false; // full reset
                state_ = State::ground;
            }
            break;
        }
        case State::escapeIntermediate: {
            char c = *p++;
            if (c == ESC)
                state_ = State::escape;
            else if (c >= 0x30 && c <= 0x7e)
                state_ = State::ground;
            else if (c == CAN || c == SUB)
                state_ = State::ground;
            break;
        }
        case State::csi: {
            char c = *p++;
            if (c >= '0' && c <= '9') {
                if (csiCurrent_ < 0) csiCurrent_ = 0;
                // No further digit is taken once the value has six digits, so a long run of digits
                // cannot overflow it.
                if (csiCurrent_ < 100000) csiCurrent_ = csiCurrent_ * 10 + (c - '0');
            } else if (c == ';' || c == ':') {
                // At most 32 parameters are stored; later ones are read and dropped, so output
                // cannot grow the list without limit.
                if (csiParams_.size() < 32) csiParams_.push_back(csiCurrent_);
                csiCurrent_ = -1;
            } else if (c == '?' && csiParams_.empty() && csiCurrent_ < 0) {
                // The question mark marks a private mode only ahead of the first digit or
                // separator.
                csiPrivate_ = true;
            } else if (c >= 0x20 && c <= 0x3f) {
                // other markers and intermediates
            } else if (c >= 0x40 && c <= 0x7e) {
                // The last parameter has no separator after it, so the final byte stores it. ESC [
                // ? 1 ; 2 0 0 4 h arrives at dispatchCsi as the parameters 1 and 2004.
                if (csiParams_.size() < 32) csiParams_.push_back(csiCurrent_);
                dispatchCsi(c);
                state_ = State::ground;
            } else if (c == ESC) {
                state_ = State::escape;
            } else if (c == CAN || c == SUB) {
                state_ = State::ground;
            } else if (c == BEL) {
                // A control character inside a CSI acts at once without ending it, so the state
                // stays.
                events.push_back({TerminalEvent::Kind::bell, {}, {}});
            }
            break;
        }
        case State::osc: {
            const char* start = p;
            while (p < end && *p != BEL && *p != ESC && *p != CAN && *p != SUB)
                ++p;
            std::size_t n = static_cast<std::size_t>(p - start);
            // A payload over the limit is discarded and its memory released, but the state stays
            // in the OSC up to its terminator. Otherwise the rest of the payload would be read as
            // plain output.
            if (!payloadOverflow_) {
                if (payload_.size() + n > kMaxPayload) {
                    payloadOverflow_ = true;
                    payload_.clear();
                    payload_.shrink_to_fit();
                } else {
                    payload_.append(start, n);
                }
            }
            // The chunk ended inside the payload; what was collected waits in payload_ for the
            // next call.
            if (p == end) break;
            char c = *p++;
            if (c == BEL) {
                dispatchOsc(true, events);
                state_ = State::ground;
            } else if (c == ESC) {
                state_ = State::oscEscape;
            } else {
                state_ = State::ground; // cancelled
            }
            break;
        }
        case State::oscEscape: {
            // Only looked at, not consumed: unless it is the backslash that completes the
            // terminator, the escape state has to read this same byte. An ESC at the end of a
            // chunk is settled by the first byte of the next one.
            char c = *p;
            if (c == '\\') {
                ++p;
                dispatchOsc(false, events);
                state_ = State::ground;
            } else {
                // ESC starts a new sequence and abandons this one.
                state_ = State::escape;
            }
            break;
        }
        case State::string: {
            while (p < end && *p != ESC && *p != CAN && *p != SUB)
                ++p;
            if (p == end) break;
            state_ = *p == ESC ? State::stringEscape : State::ground;
            ++p;
            break;
        }
        case State::stringEscape: {
            // As in the OSC case, a byte other than the backslash is left for the escape state.
            if (*p == '\\') {
                ++p;
                state_ = State::ground;
            } else {
                state_ = State::escape;
            }
            break;
        }
        }
    }
}

// Mode 2004 is bracketed paste: h turns it on and l turns it off. It is found anywhere in the
// list, because one sequence can set several modes.
void OscScanner::dispatchCsi(char final) {
    if (!csiPrivate_ || (final != 'h' && final != 'l')) return;
    for (long param : csiParams_)
        if (param == 2004) bracketedPaste_ = (final == 'h');
}

// Splits the payload into its leading number and the text after the first semicolon, then picks
// the event by that number: "2;build" gives "2" and "build". A payload without a number, or with
// something other than a semicolon after it, is dropped. The views point into payload_, which the
// next OSC clears, so events receive copies.
void OscScanner::dispatchOsc(bool endedWithBel, std::vector<TerminalEvent>& events) {
    if (payloadOverflow_) return;
    std::string_view payload(payload_);
    std::size_t digits = 0;
    while (digits < payload.size() && payload[digits] >= '0' && payload[digits] <= '9')
        ++digits;
    if (digits == 0) return;
    std::string_view number = payload.substr(0, digits);
    if (digits < payload.size() && payload[digits] != ';') return;
    bool hasRest = digits < payload.size();
    std::string_view rest = hasRest ? payload.substr(digits + 1) : std::string_view{};

    using K = TerminalEvent::Kind;
    if (number == "0" || number == "2") {
        events.push_back({K::title, std::string(rest), {}});
    } else if (number == "7") {
        // A folder on another machine or a malformed URL yields no event.
        if (auto path = localPathFromFileURL(std::string(rest))) events.push_back({K::pwd, *path, {}});
    } else if (number == "9") {
        // Progress reports share number 9 with plain notifications and are told apart by the
        // leading "4;". For "4;1;50" the state is 1 and the value 50.
        if (rest.rfind("4;", 0) == 0) {
            std::string_view args = rest.substr(2);
            auto semi = args.find(';');
            std::string_view st = args.substr(0, semi);
            int state = st.empty() ? 0 : st[0] - '0';
            if (st.size() != 1 || state < 0 || state > 4) return;
            // Stays -1 when no usable percentage is given. Up to three digits are read and capped,
            // so 250 becomes 100 while 1000 leaves -1.
            long long value = -1;
            if (semi != std::string_view::npos) {
                std::string_view pr = args.substr(semi + 1);
                if (!pr.empty() && pr.size() <= 3 &&
                    pr.find_first_not_of("0123456789") == std::string_view::npos)
                    value = std::min(100, std::stoi(std::string(pr)));
            }
            TerminalEvent e{K::progress, {}, {}};
            e.number = state;
            e.value = value;
            events.push_back(std::move(e));
        } else if (hasRest) {
            events.push_back({K::notification, {}, std::string(rest)});
        }
    } else if (number == "777") {
        if (rest.rfind("notify;", 0) != 0) return;
        std::string_view args = rest.substr(7);
        // Only the first semicolon separates: "notify;Build;done; 2 warnings" has the title
        // "Build" and the body "done; 2 warnings".
        auto semi = args.find(';');
        std::string title(args.substr(0, semi));
        std::string body =
            semi == std::string_view::npos ? std::string() : std::string(args.substr(semi + 1));
        events.push_back({K::notification, title, body});
    } else if (number == "133") {
        // Of the shell's prompt marks only D, the end of a command, makes an event.
        if (rest.empty() || rest[0] != 'D') return;
        TerminalEvent e{K::commandFinished, {}, {}};
        if (rest.size() > 2 && rest[1] == ';') {
            std::string_view code = rest.substr(2);
            code = code.substr(0, code.find(';'));
            bool neg = !code.empty() && code[0] == '-';
            std::string_view digitsOnly = neg ? code.substr(1) : code;
            // Fewer than ten digits always fit, so stoll cannot throw. "D;130;x" gives 130; with a
            // missing or unreadable code the event is still sent and its value keeps the default.
            if (!digitsOnly.empty() && digitsOnly.size() < 10 &&
                digitsOnly.find_first_not_of("0123456789") == std::string_view::npos)
                e.value = (neg ? -1 : 1) * std::stoll(std::string(digitsOnly));
        }
        events.push_back(std::move(e));
    } else if (number == "52") {
        auto semi = rest.find(';');
        if (semi == std::string_view::npos) return;
        std::string selection(rest.substr(0, semi));
        std::string_view data = rest.substr(semi + 1);
        // A question mark asks for the clipboard, and the event carries the selection name.
        // Anything else has to be Base64: "c;aGk=" writes "hi", and data that does not decode is
        // ignored.
        if (data == "?") {
            events.push_back({K::clipboardRead, selection, {}});
        } else if (auto text = Base64::decodeToString(data)) {
            events.push_back({K::clipboardWrite, *text, {}});
        }
    } else if (number == "7501") {
        if (!hasRest) return;
        // The terminator is passed along so that the reply to a query can be built from the one
        // the query carried. The reply leaves as an event; the scanner writes nothing to the
        // terminal itself.
        auto outcome = ProgramStatus::parse(rest, endedWithBel ? ProgramStatus::Terminator::bel
                                                               : ProgramStatus::Terminator::st);
        if (auto* report = std::get_if<ProgramStatus::Report>(&outcome)) {
            events.push_back({K::programStatus, std::move(report->body), {}});
        } else if (auto* query = std::get_if<ProgramStatus::Query>(&outcome)) {
            events.push_back({K::programStatusQuery, ProgramStatus::capabilityReply(query->terminator), {}});
        }
    }
}

} // namespace orvane
