/*
 * Trims, lower-cases, counts and cuts UTF-8 text without splitting a sequence. The loops step
 * through the bytes by the length decode reports, so malformed input is walked byte by byte
 * instead of stopping the work. Counting and cutting both rely on clusterBoundaries and therefore
 * agree on where a character ends. The only state kept between calls is the locale that lowercased
 * uses, created on first use.
 */
#include "HookText.h"

#include "Utf8.h"

#include <clocale>
#include <cstdint>
#include <cwctype>
#include <locale.h>
#include <vector>

namespace orvane::HookText {

namespace {

// One code point and the number of bytes it took up.
struct Decoded {
    char32_t cp;
    std::size_t length;
};

// Decodes one code point; a malformed byte reads as itself with length 1 so that
// nothing is dropped or split.
Decoded decode(std::string_view s, std::size_t i) {
    if (auto d = Utf8::decode(s, i)) return {d->codePoint, d->length};
    // Needs i below s.size(), which the callers' loops check. The cast keeps a byte such as 0xE9
    // from turning negative where char is signed.
    return {static_cast<unsigned char>(s[i]), 1};
}

bool isSpace(char32_t cp) {
    switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

// Code points that never start a cluster: they extend the one before them.
bool isExtender(char32_t cp) {
    // These ranges decide both counts and cuts. They include variation selectors, the zero-width
    // joiner, emoji skin tones and Hangul vowels and finals, so a thumbs-up followed by a skin
    // tone is one character.
    return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x0483 && cp <= 0x0489) ||
           (cp >= 0x0591 && cp <= 0x05BD) || (cp >= 0x0610 && cp <= 0x061A) ||
           (cp >= 0x064B && cp <= 0x065F) || (cp >= 0x0900 && cp <= 0x0903) ||
           (cp >= 0x093A && cp <= 0x094F) || (cp >= 0x0E31 && cp <= 0x0E3A && cp != 0x0E32 && cp != 0x0E33) ||
           (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
           (cp >= 0x200C && cp <= 0x200D) || (cp >= 0x20D0 && cp <= 0x20FF) ||
           (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F) ||
           (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F) ||
           (cp >= 0xE0100 && cp <= 0xE01EF) || (cp >= 0x1160 && cp <= 0x11FF);
}

bool isRegionalIndicator(char32_t cp) {
    return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

// Byte offsets where each user-perceived character starts, plus the end.
std::vector<std::size_t> clusterBoundaries(std::string_view s) {
    std::vector<std::size_t> starts;
    char32_t previous = 0;
    bool afterJoiner = false;
    int regionalRun = 0;
    for (std::size_t i = 0; i < s.size();) {
        Decoded d = decode(s, i);
        // The first code point opens a cluster even if it is an extender, so the first boundary is
        // 0 for any non-empty text. Later ones join after a zero-width joiner, as the LF of a CR
        // LF pair, or as the second half of a flag.
        bool joins =
            !starts.empty() && (isExtender(d.cp) || afterJoiner || (previous == 0x0D && d.cp == 0x0A) ||
                                (isRegionalIndicator(d.cp) && regionalRun % 2 == 1));
        if (!joins) starts.push_back(i);
        // Updated after the test above, so it holds the indicators seen before the current one. In
        // a run of four, counts 0 and 2 open a flag while 1 and 3 complete it.
        regionalRun = isRegionalIndicator(d.cp) ? regionalRun + 1 : 0;
        afterJoiner = d.cp == 0x200D;
        previous = d.cp;
        i += d.length;
    }
    // The end mark makes the list one longer than the number of characters; empty text yields just
    // {0}, a count of 0.
    starts.push_back(s.size());
    return starts;
}

locale_t utf8Locale() {
    // Built once and kept for the life of the process; null if neither locale exists, which
    // lowercased checks. The process's global locale is left alone.
    static locale_t loc = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

} // namespace

std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        Decoded d = decode(text, begin);
        if (!isSpace(d.cp)) break;
        begin += d.length;
    }
    // Scans forward, since sequences are decoded from their first byte, and moves end past each
    // non-space. For "  a b " begin is 2 and end becomes 5; for blank text end stays at begin and
    // the result is empty.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        Decoded d = decode(text, i);
        i += d.length;
        if (!isSpace(d.cp)) end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string lowercased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    locale_t loc = utf8Locale();
    for (std::size_t i = 0; i < text.size();) {
        Decoded d = decode(text, i);
        char32_t cp = d.cp;
        // ASCII needs no locale, so it is lowered even when none could be loaded.
        if (cp < 0x80) {
            if (cp >= 'A' && cp <= 'Z') cp += 32;
        } else if (loc && d.length > 1) {
            cp = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), loc));
        }
        // Appending the code point would encode the byte as a two-byte sequence and change the
        // text.
        if (d.length == 1 && d.cp >= 0x80) {
            out += text[i]; // a stray byte stays as it was
        } else {
            Utf8::append(out, cp);
        }
        i += d.length;
    }
    return out;
}

std::size_t characterCount(std::string_view text) {
    return clusterBoundaries(text).size() - 1;
}

std::string prefixCharacters(std::string_view text, std::size_t count) {
    auto starts = clusterBoundaries(text);
    // Three characters give four boundaries: a count of 3 returns the whole text, a count of 2
    // cuts at the third start.
    if (count + 1 >= starts.size()) return std::string(text);
    return std::string(text.substr(0, starts[count]));
}

bool isValidUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        Decoded d = decode(s, i);
        // ASCII was handled above, so length 1 here is decode's fallback for a malformed byte.
        if (d.length == 1) return false;
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((d.length == 3 && d.cp < 0x800) || (d.length == 4 && (d.cp < 0x10000 || d.cp > 0x10FFFF)) ||
            (d.cp >= 0xD800 && d.cp <= 0xDFFF))
            return false;
        i += d.length;
    }
    return true;
}

} // namespace orvane::HookText
