/*
 * Judges the text of one OSC 7501 sequence and turns it into a report, a query, a rejection or a
 * drop. parse() splits the payload into key=value fields that are views into the caller's buffer,
 * then runs the length and id checks before the encoded texts and the state. The first check that
 * fails decides the error, and reject() logs it. Nothing is kept between calls except the logger.
 */
#include "terminal/patches/ProgramStatusParser.h"

#include "Utf8.h"
#include "platform/OrvaneLog.h"

#include <array>
#include <optional>
#include <vector>

namespace orvane::ProgramStatus {
namespace {

const OrvaneLog& log() {
    static const OrvaneLog instance("osc_program_status");
    return instance;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Only narrows the view, so the result still points into the payload. A value of blanks alone
// becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool isIdChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '+' || c == '-';
}
// Adds the comma, slash and equals sign to the id characters, which covers padded base64. It also
// lets through '_', '.' and '-', which base64Value() refuses later.
bool isValueChar(char c) {
    return isIdChar(c) || c == ',' || c == '/' || c == '=';
}
bool allValueChars(std::string_view s) {
    for (char c : s)
        if (!isValueChar(c)) return false;
    return true;
}

struct Field {
    std::string_view key;
    std::string_view value;
};

// The sextet for one base64 digit, or -1. '=' gives -1 too, so padding has to be cut off before
// the decoding loop.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes into scratch and checks the text is printable UTF-8.
std::optional<Error> checkEncodedText(std::string_view value, std::size_t maxDecoded) {
    if (value.empty()) return std::nullopt;
    std::size_t decodedLength;
    std::size_t dataChars = value.size();
    // Padding is optional, but a padded value must fill whole groups of four. "aGVsbG8=" has 8
    // characters and one pad, so 8 / 4 * 3 - 1 = 5 bytes.
    if (value.back() == '=') {
        if (value.size() % 4 != 0) return Error::InvalidText;
        std::size_t pads = 0;
        if (value[value.size() - 1] == '=') ++pads;
        if (value.size() >= 2 && value[value.size() - 2] == '=') ++pads;
        decodedLength = value.size() / 4 * 3 - pads;
        dataChars -= pads;
    } else {
        // Without padding, a remainder of 2 or 3 characters adds 1 or 2 bytes: 7 characters give 3
        // + 9 / 4 = 5. A remainder of 1 holds only 6 bits, not enough for a byte.
        if (value.size() % 4 == 1) return Error::InvalidText;
        decodedLength = value.size() / 4 * 3 + (value.size() % 4) * 3 / 4;
    }
    // Keeps the result within scratch before anything is decoded. The caller's own limit is tested
    // after decoding, so a bad character is reported ahead of it.
    if (decodedLength > 2048) return Error::TooLong;
    std::array<unsigned char, 2048> scratch{};
    std::size_t out = 0;
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < dataChars; ++i) {
        int v = base64Value(value[i]);
        if (v < 0) return Error::InvalidText; // also padding in the middle
        // Old bits fall off the top of acc harmlessly, since at most the lowest 12 are still
        // needed.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (out < scratch.size()) scratch[out++] = static_cast<unsigned char>((acc >> bits) & 0xFF);
        }
    }
    if (out != decodedLength) return Error::InvalidText;
    if (decodedLength > maxDecoded) return Error::TooLong;
    // UTF-8 with no C0, DEL or C1 control characters.
    std::string_view text(reinterpret_cast<const char*>(scratch.data()), out);
    for (std::size_t i = 0; i < text.size();) {
        auto d = Utf8::decode(text, i);
        if (!d) return Error::InvalidText;
        char32_t cp = d->codePoint;
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) return Error::InvalidText;
        i += d->length;
    }
    return std::nullopt;
}

// Allows 128 bytes in all, 8 segments and 32 bytes per segment, and all three limits apply: four
// segments of 32 with three slashes make 131 bytes and fail. An empty segment is invalid, so "",
// "a/" and "a//b" are refused.
std::optional<Error> checkId(std::string_view value) {
    if (value.size() > 128) return Error::TooLong;
    std::size_t segments = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = value.find('/', start);
        std::string_view seg =
            value.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (++segments > 8) return Error::TooLong;
        if (seg.size() > 32) return Error::TooLong;
        if (seg.empty()) return Error::InvalidId;
        for (char c : seg)
            if (!isIdChar(c)) return Error::InvalidId;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::nullopt;
}

// Matches the exact lower-case spelling; "Working" is not a state.
std::optional<State> stateFromName(std::string_view s) {
    static constexpr std::pair<std::string_view, State> kStates[] = {
        {"idle", State::idle},       {"working", State::working}, {"done", State::done},
        {"blocked", State::blocked}, {"error", State::error},     {"clear", State::clear}};
    for (auto& [name, state] : kStates)
        if (s == name) return state;
    return std::nullopt;
}

Outcome reject(Error error) {
    log().log(LogLevel::notice, std::string("invalid OSC 7501 report err=error.") + errorName(error));
    return Rejected{error};
}

} // namespace

const char* errorName(Error error) {
    switch (error) {
    case Error::TooLong:
        return "TooLong";
    case Error::InvalidId:
        return "InvalidId";
    case Error::InvalidText:
        return "InvalidText";
    case Error::InvalidState:
        return "InvalidState";
    }
    return "";
}

// Indexes by the enum's value, so the names must stay in the order in which State declares them.
const char* stateName(State state) {
    static constexpr const char* kNames[] = {"idle", "working", "done", "blocked", "error", "clear"};
    return kNames[static_cast<int>(state)];
}

std::string capabilityReply(Terminator terminator) {
    std::string reply = "\x1b]7501;?:states=idle,working,done,blocked,error:kinds=permission,question,auth";
    reply += terminator == Terminator::bel ? "\x07" : "\x1b\\";
    return reply;
}

Outcome parse(std::string_view payload, Terminator terminator) {
    if (payload.size() > kMaxPayload) {
        log().log(LogLevel::notice, "OSC 7501 sequence too long len=" + std::to_string(payload.size()));
        return Dropped{};
    }
    if (payload == "?") return Query{terminator};

    // At most 4087 bytes, so at most ~2044 non-empty fields; a small vector is fine.
    std::vector<Field> fields;
    // The <= lets a payload that ends in a colon yield one last empty piece, which is skipped like
    // any piece without '='. The split is at the first '=', so a value may hold more of them.
    std::size_t start = 0;
    while (start <= payload.size()) {
        std::size_t colon = payload.find(':', start);
        std::string_view raw =
            payload.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        std::size_t eq = raw.find('=');
        if (!raw.empty() && eq != std::string_view::npos)
            fields.push_back({trim(raw.substr(0, eq)), trim(raw.substr(eq + 1))});
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }

    // Each check runs over all the fields before the next check starts. An over-long key therefore
    // wins over a bad id that stands earlier in the payload.
    for (auto& f : fields)
        if (f.key.size() > 16) return reject(Error::TooLong);
    for (auto& f : fields)
        if (f.key == "id")
            if (auto e = checkId(f.value)) return reject(*e);
    for (auto& f : fields)
        if (f.key == "app" && f.value.size() > 32) return reject(Error::TooLong);
    for (auto& f : fields)
        if (f.key == "title" && f.value.size() > 256) return reject(Error::TooLong);
    for (auto& f : fields)
        if (f.key == "msg" && f.value.size() > 2732) return reject(Error::TooLong);

    // The last field with the key wins, but one with a character outside the value set is passed
    // over. "state=idle:state=bad!" gives idle, while "state=idle:state=busy" picks busy and is
    // rejected.
    auto lastSuitable = [&](std::string_view key) -> const Field* {
        const Field* found = nullptr;
        for (auto& f : fields)
            if (f.key == key && allValueChars(f.value)) found = &f;
        return found;
    };
    // The encoded limits above match these decoded ones: 256 characters hold 192 bytes, and 2732
    // characters with one pad hold 2048.
    if (auto* title = lastSuitable("title"))
        if (auto e = checkEncodedText(title->value, 192)) return reject(*e);
    if (auto* msg = lastSuitable("msg"))
        if (auto e = checkEncodedText(msg->value, 2048)) return reject(*e);
    auto* stateField = lastSuitable("state");
    if (!stateField) return reject(Error::InvalidState);
    auto state = stateFromName(stateField->value);
    if (!state) return reject(Error::InvalidState);
    return Report{std::string(payload), *state};
}

} // namespace orvane::ProgramStatus
