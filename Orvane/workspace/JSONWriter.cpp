/*
 * Appends JSON text straight to the caller's string as calls arrive, with two flags as the only
 * state kept between them. Keys and values pass through separate(), which decides whether a comma
 * is due, while open, close and key set the flags for the next call. Keys and string values share
 * writeString, which escapes text and checks it as UTF-8. Callers must pair each begin with its
 * end and follow each key with one value.
 */
#include "workspace/JSONWriter.h"

#include "Base64.h"

#include <cmath>
#include <fmt/format.h>

namespace orvane {

void JSONWriter::separate() {
    // A value right after its key takes no comma, and first_ needs no change because the key has
    // already cleared it.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_) out_ += ',';
    first_ = false;
}

void JSONWriter::open(char c) {
    separate();
    out_ += c;
    first_ = true;
}

void JSONWriter::close(char c) {
    out_ += c;
    // One flag is enough for nesting: the closed container was itself an element of its parent, so
    // the next sibling there needs a comma.
    first_ = false;
}

void JSONWriter::key(std::string_view name) {
    separate();
    writeString(name);
    out_ += ':';
    afterKey_ = true;
}

namespace {
// Length of a valid UTF-8 sequence at p, or 0.
std::size_t sequenceLength(const unsigned char* p, std::size_t left) {
    unsigned char c = p[0];
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0)
        n = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
        n = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
        n = 4, cp = c & 0x07;
    else
        return 0;
    if (left < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF: C0 80 decodes to 0, which is
    // below 0x80, so the result is 0.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}
} // namespace

void JSONWriter::value(std::string_view text) {
    separate();
    writeString(text);
}

void JSONWriter::writeString(std::string_view text) {
    out_ += '"';
    auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0, n = text.size();
    while (i < n) {
        unsigned char c = p[i];
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            out_ += static_cast<char>(c);
            ++i;
            continue;
        }
        switch (c) {
        case '"':
            out_ += "\\\"";
            ++i;
            continue;
        case '\\':
            out_ += "\\\\";
            ++i;
            continue;
        case '\n':
            out_ += "\\n";
            ++i;
            continue;
        case '\r':
            out_ += "\\r";
            ++i;
            continue;
        case '\t':
            out_ += "\\t";
            ++i;
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            out_ += fmt::format("\\u{:04x}", c);
            ++i;
            continue;
        }
        auto len = sequenceLength(p + i, n - i);
        if (len == 0) {
            // Only one byte is skipped, so decoding resumes at the next: E2 82 before a quote
            // gives two replacements, and the quote is still escaped.
            out_ += "\xEF\xBF\xBD"; // U+FFFD
            ++i;
        } else {
            out_.append(text.data() + i, len);
            i += len;
        }
    }
    out_ += '"';
}

void JSONWriter::value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
}

void JSONWriter::value(std::int64_t number) {
    separate();
    fmt::format_to(std::back_inserter(out_), "{}", number);
}

void JSONWriter::value(double number) {
    separate();
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(number))
        out_ += "null";
    else
        fmt::format_to(std::back_inserter(out_), "{}", number);
}

void JSONWriter::rawJSON(const nlohmann::json& v) {
    separate();
    // The replace handler keeps dump from throwing on invalid UTF-8 inside the tree.
    out_ += v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void JSONWriter::dataField(std::string_view name, const std::optional<std::string>& bytes) {
    if (bytes) field(name, Base64::encode(std::string_view(*bytes)));
}

void JSONWriter::dateField(std::string_view name, SavedDate date, SavedDateForm form) {
    key(name);
    if (form == SavedDateForm::iso8601)
        value(SavedDates::formatISO8601(date));
    else
        value(SavedDates::toReferenceSeconds(date));
}

} // namespace orvane
