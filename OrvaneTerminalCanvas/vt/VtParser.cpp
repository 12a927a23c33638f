/*
 * Splits a terminal's output stream into text, control bytes and escape sequences, and hands each
 * piece to a sink. A transition table built at compile time maps the current state and byte to an
 * action and the next state; feed() looks up the entry, act() carries it out, and then the state
 * advances. Parser state, parameters and partly decoded UTF-8 live in members, so a sequence may
 * be split across calls at any byte. Runs of printable ASCII in the ground state bypass the table.
 */
#include "VtParser.h"

namespace orvane::vt {
namespace {

// The values index the rows of the table, so StateCount must stay last.
enum State : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    DcsEntry,
    DcsParam,
    DcsIntermediate,
    DcsPassthrough,
    DcsIgnore,
    OscString,
    SosPmApc,
    StateCount
};

// None and Ignore both do nothing in act(); the state change comes from the table entry.
enum Action : std::uint8_t {
    None,
    Ignore,
    Print,
    Execute,
    Collect,
    Param,
    EscDispatch,
    CsiDispatch,
    OscPut,
    OscEnd,     // BEL inside an OSC string
    Utf8,
    EnterEscape, // clear, then escape state (also ends strings)
    EnterCsi,
    EnterDcs,
    EnterOsc,
};

struct Entry {
    std::uint8_t action;
    std::uint8_t next;
};

using Table = std::array<std::array<Entry, 256>, StateCount>;

// Both ends are inclusive. The counter is an int because an 8-bit one could never pass 0xff.
constexpr void range(Table& t, State s, int from, int to, Action a, State next) {
    for (int b = from; b <= to; ++b)
        t[s][b] = {a, next};
}

// Later ranges overwrite earlier ones, so the defaults for all states must be filled in before the
// specific ones.
constexpr Table buildTable() {
    Table t{};
    for (int s = 0; s < StateCount; ++s) {
        auto st = static_cast<State>(s);
        // Anywhere: C0 controls execute, CAN/SUB abort, ESC restarts.
        range(t, st, 0x00, 0x17, Execute, st);
        range(t, st, 0x19, 0x19, Execute, st);
        range(t, st, 0x1c, 0x1f, Execute, st);
        range(t, st, 0x18, 0x18, Execute, Ground);
        range(t, st, 0x1a, 0x1a, Execute, Ground);
        range(t, st, 0x1b, 0x1b, EnterEscape, Escape);
        // Bytes from 0x80 up are not treated as 8-bit control codes; Ground and the string states
        // override this default below.
        range(t, st, 0x80, 0xff, Ignore, st);
    }
    range(t, Ground, 0x20, 0x7e, Print, Ground);
    range(t, Ground, 0x7f, 0x7f, Ignore, Ground);
    range(t, Ground, 0x80, 0xff, Utf8, Ground);

    range(t, Escape, 0x20, 0x2f, Collect, EscapeIntermediate);
    range(t, Escape, 0x30, 0x4f, EscDispatch, Ground);
    range(t, Escape, 0x51, 0x57, EscDispatch, Ground);
    range(t, Escape, 0x59, 0x5a, EscDispatch, Ground);
    range(t, Escape, 0x5c, 0x5c, EscDispatch, Ground);
    range(t, Escape, 0x60, 0x7e, EscDispatch, Ground);
    // ESC followed by P, [ or ] opens a device control string, a control sequence or an OSC
    // string.
    range(t, Escape, 0x50, 0x50, EnterDcs, DcsEntry);
    range(t, Escape, 0x5b, 0x5b, EnterCsi, CsiEntry);
    range(t, Escape, 0x5d, 0x5d, EnterOsc, OscString);
    // ESC followed by X, ^ or _ opens a string whose contents are skipped.
    range(t, Escape, 0x58, 0x58, None, SosPmApc);
    range(t, Escape, 0x5e, 0x5f, None, SosPmApc);
    range(t, Escape, 0x7f, 0x7f, Ignore, Escape);

    range(t, EscapeIntermediate, 0x20, 0x2f, Collect, EscapeIntermediate);
    range(t, EscapeIntermediate, 0x30, 0x7e, EscDispatch, Ground);
    range(t, EscapeIntermediate, 0x7f, 0x7f, Ignore, EscapeIntermediate);

    range(t, CsiEntry, 0x20, 0x2f, Collect, CsiIntermediate);
    range(t, CsiEntry, 0x30, 0x3b, Param, CsiParam);
    // The markers < = > ? are accepted only as the first byte and are collected with the
    // intermediates: CSI ?25h dispatches 'h' with "?" and the value 25.
    range(t, CsiEntry, 0x3c, 0x3f, Collect, CsiParam);
    range(t, CsiEntry, 0x40, 0x7e, CsiDispatch, Ground);
    range(t, CsiEntry, 0x7f, 0x7f, Ignore, CsiEntry);

    range(t, CsiParam, 0x20, 0x2f, Collect, CsiIntermediate);
    range(t, CsiParam, 0x30, 0x3b, Param, CsiParam);
    // A marker after the parameters have begun makes the sequence malformed, so it is swallowed up
    // to its final byte without a dispatch.
    range(t, CsiParam, 0x3c, 0x3f, None, CsiIgnore);
    range(t, CsiParam, 0x40, 0x7e, CsiDispatch, Ground);
    range(t, CsiParam, 0x7f, 0x7f, Ignore, CsiParam);

    range(t, CsiIntermediate, 0x20, 0x2f, Collect, CsiIntermediate);
    // Parameters may not follow an intermediate byte.
    range(t, CsiIntermediate, 0x30, 0x3f, None, CsiIgnore);
    range(t, CsiIntermediate, 0x40, 0x7e, CsiDispatch, Ground);
    range(t, CsiIntermediate, 0x7f, 0x7f, Ignore, CsiIntermediate);

    range(t, CsiIgnore, 0x20, 0x3f, Ignore, CsiIgnore);
    range(t, CsiIgnore, 0x40, 0x7e, None, Ground);
    range(t, CsiIgnore, 0x7f, 0x7f, Ignore, CsiIgnore);

    // Device control strings: parsed for their shape, their contents dropped.
    range(t, DcsEntry, 0x20, 0x2f, Ignore, DcsIntermediate);
    range(t, DcsEntry, 0x30, 0x3f, Ignore, DcsParam);
    range(t, DcsEntry, 0x40, 0x7e, None, DcsPassthrough);
    range(t, DcsParam, 0x20, 0x2f, Ignore, DcsIntermediate);
    range(t, DcsParam, 0x30, 0x3f, Ignore, DcsParam);
    range(t, DcsParam, 0x40, 0x7e, None, DcsPassthrough);
    range(t, DcsIntermediate, 0x20, 0x2f, Ignore, DcsIntermediate);
    range(t, DcsIntermediate, 0x30, 0x3f, None, DcsIgnore);
    range(t, DcsIntermediate, 0x40, 0x7e, None, DcsPassthrough);
    // Replaces the Execute defaults so control bytes inside these strings have no effect. CAN, SUB
    // and ESC keep theirs and are the way out; BEL does not end these strings.
    for (State s : {DcsPassthrough, DcsIgnore, SosPmApc}) {
        range(t, s, 0x00, 0x17, Ignore, s);
        range(t, s, 0x19, 0x19, Ignore, s);
        range(t, s, 0x1c, 0x1f, Ignore, s);
        range(t, s, 0x20, 0xff, Ignore, s);
    }

    range(t, OscString, 0x00, 0x06, Ignore, OscString);
    range(t, OscString, 0x07, 0x07, OscEnd, Ground);
    range(t, OscString, 0x08, 0x17, Ignore, OscString);
    range(t, OscString, 0x19, 0x19, Ignore, OscString);
    range(t, OscString, 0x1c, 0x1f, Ignore, OscString);
    // High bytes are stored as they come, so UTF-8 text in an OSC string reaches the sink
    // undecoded.
    range(t, OscString, 0x20, 0xff, OscPut, OscString);
    return t;
}

constexpr Table kTable = buildTable();

} // namespace

// Drops an unfinished OSC string or UTF-8 character without reporting it. The parameters can stay,
// since every ESC clears them.
void Parser::reset() {
    state_ = Ground;
    need_ = 0;
    osc_.clear();
    intermediates_.clear();
}

// May be called with chunks of any size; an incomplete sequence waits in the members for the next
// call.
void Parser::feed(const char* data, std::size_t n) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data);
    const auto* end = p + n;
    while (p < end) {
        // A pending UTF-8 sequence blocks the fast path, so its replacement character is printed
        // before the text that follows.
        if (state_ == Ground && need_ == 0) {
            // Fast path: a run of printable ASCII goes to the sink in one piece.
            const auto* run = p;
            while (p < end && *p >= 0x20 && *p < 0x7f)
                ++p;
            if (p != run) sink_.printAscii(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            if (p == end) break;
        }
        std::uint8_t byte = *p++;
        // Must run before the action, so the replacement character reaches the sink ahead of what
        // this byte does.
        if (need_ > 0 && (byte & 0xc0) != 0x80) flushUtf8Invalid(); // a sequence cut short
        Entry e = kTable[state_][byte];
        if (e.action == OscPut || state_ == OscString) {
            // Leaving an OSC string through ESC or CAN ends it as well.
            if (e.action == EnterEscape) {
                // Delivered as soon as ESC arrives. If a backslash follows, the sink also receives
                // it as an ordinary escape dispatch.
                sink_.osc(osc_);
                osc_.clear();
            }
        }
        act(e.action, byte);
        state_ = e.next;
    }
}

void Parser::flushUtf8Invalid() {
    need_ = 0;
    sink_.print(0xfffd);
}

// Takes one byte at a time: E2 82 AC starts with 2, then gives 0x82 and finally 0x20ac, which is
// printed when need_ reaches 0.
void Parser::utf8(std::uint8_t byte) {
    if (need_ > 0) {
        // Continuation byte (a non-continuation was handled before dispatch).
        cp_ = (cp_ << 6) | (byte & 0x3f);
        if (--need_ == 0) {
            // min_ is the smallest value that needs this length, so overlong forms are rejected:
            // E0 80 80 decodes to 0, below 0x800. Surrogates and values past 0x10ffff are replaced
            // too.
            if (cp_ < min_ || cp_ > 0x10ffff || (cp_ >= 0xd800 && cp_ <= 0xdfff))
                sink_.print(0xfffd);
            else
                sink_.print(cp_);
        }
        return;
    }
    // C0 and C1 are excluded because they could only start overlong forms.
    if (byte >= 0xc2 && byte <= 0xdf) {
        cp_ = byte & 0x1f, need_ = 1, min_ = 0x80;
    } else if (byte >= 0xe0 && byte <= 0xef) {
        cp_ = byte & 0x0f, need_ = 2, min_ = 0x800;
    } else if (byte >= 0xf0 && byte <= 0xf4) {
        cp_ = byte & 0x07, need_ = 3, min_ = 0x10000;
    } else {
        sink_.print(0xfffd); // stray continuation or invalid lead
    }
}

void Parser::act(std::uint8_t action, std::uint8_t byte) {
    switch (action) {
    case None:
    case Ignore:
        return;
    case Print:
        // Reached only by a printable byte that cut a UTF-8 sequence short, as the fast path takes
        // the others. The pointer refers to a local and is valid only during the call.
        sink_.printAscii(reinterpret_cast<const char*>(&byte), 1);
        return;
    case Utf8:
        utf8(byte);
        return;
    case Execute:
        sink_.execute(byte);
        return;
    case EnterEscape:
    case EnterCsi:
    case EnterDcs:
        // Cleared on ESC and again on the opener, so nothing from an earlier sequence leaks into
        // the next dispatch.
        params_.count = 0;
        params_.subMask = 0;
        params_.values[0] = 0;
        paramStarted_ = false;
        paramOverflow_ = false;
        intermediates_.clear();
        return;
    case EnterOsc:
        osc_.clear();
        oscOverflow_ = false;
        return;
    case Collect:
        // Intermediates past the fourth are dropped, but the sequence is still dispatched.
        if (intermediates_.size() < 4) intermediates_.push_back(static_cast<char>(byte));
        return;
    case Param: {
        // The count stays 0 until a parameter byte arrives, so the sink can tell CSI m from CSI
        // 0m.
        if (!paramStarted_) {
            params_.count = 1;
            params_.values[0] = 0;
            paramStarted_ = true;
        }
        if (byte == ';' || byte == ':') {
            // Once the array is full, later digits are dropped too; otherwise they would be
            // appended to the last stored value.
            if (params_.count >= CsiParams::kMax) {
                paramOverflow_ = true;
                return;
            }
            params_.values[params_.count] = 0;
            // Bit i marks value i as joined to the one before it by a colon: 38:2 stores 38 and 2
            // and sets bit 1.
            if (byte == ':') params_.subMask |= 1u << params_.count;
            ++params_.count;
            return;
        }
        if (paramOverflow_) return;
        auto& v = params_.values[params_.count - 1];
        // Bounds the value without overflow: 99999 can still grow to 999999, after which further
        // digits are ignored.
        if (v < 100000) v = v * 10 + (byte - '0');
        return;
    }
    case EscDispatch:
        sink_.esc(intermediates_, static_cast<char>(byte));
        return;
    case CsiDispatch:
        sink_.csi(params_, intermediates_, static_cast<char>(byte));
        return;
    case OscPut:
        // An overlong string is truncated at the limit and still delivered.
        if (osc_.size() < kMaxOsc)
            osc_.push_back(static_cast<char>(byte));
        return;
    case OscEnd:
        sink_.osc(osc_);
        osc_.clear();
        return;
    }
}

} // namespace orvane::vt
