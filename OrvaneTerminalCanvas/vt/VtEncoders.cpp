/*
 * Turns key, mouse, focus and paste events into the byte sequences a terminal program reads,
 * steered by the modes that program has set. Nothing is kept between calls: each result depends
 * only on the event, the modes and, for keys, the keyboard flags. Key events split on those flags:
 * zero selects the legacy encoding, and any other value goes to the extended protocol, which calls
 * back into the legacy path for keys that still send plain bytes. An empty result means there is
 * nothing to send.
 */
#include "VtEncoders.h"

#include "VtCore.h"

namespace orvane::vt {
namespace {

// A zero `final` marks a key that has no entry here, and both key encoders test for it.
struct Functional {
    int number;  // CSI number ~ form, or 1 with a final letter
    char final;  // '~' or a letter
    bool ss3;    // unmodified form uses SS3 (F1-F4, and cursor keys in application mode)
};

// The ~ numbers are not consecutive: F5 is 15 but F6 is 17, and F10 is 21 but F11 is 23, so they
// cannot be computed from the enum.
Functional functional(Key k) {
    switch (k) {
    case Key::Up: return {1, 'A', false};
    case Key::Down: return {1, 'B', false};
    case Key::Right: return {1, 'C', false};
    case Key::Left: return {1, 'D', false};
    case Key::Home: return {1, 'H', false};
    case Key::End: return {1, 'F', false};
    case Key::Insert: return {2, '~', false};
    case Key::Delete: return {3, '~', false};
    case Key::PageUp: return {5, '~', false};
    case Key::PageDown: return {6, '~', false};
    case Key::F1: return {1, 'P', true};
    case Key::F2: return {1, 'Q', true};
    case Key::F3: return {1, 'R', true};
    case Key::F4: return {1, 'S', true};
    case Key::F5: return {15, '~', false};
    case Key::F6: return {17, '~', false};
    case Key::F7: return {18, '~', false};
    case Key::F8: return {19, '~', false};
    case Key::F9: return {20, '~', false};
    case Key::F10: return {21, '~', false};
    case Key::F11: return {23, '~', false};
    case Key::F12: return {24, '~', false};
    default: return {0, 0, false};
    }
}

// Home and End count as cursor keys because they too switch to SS3 in application cursor mode.
bool isCursorKey(Key k) {
    return k == Key::Up || k == Key::Down || k == Key::Left || k == Key::Right || k == Key::Home || k == Key::End;
}

// Code of a key in the extended protocol's CSI u form.
int keyCode(const KeyEvent& e) {
    switch (e.key) {
    case Key::Character: return static_cast<int>(e.codepoint);
    case Key::Enter: return 13;
    case Key::Tab: return 9;
    case Key::Backspace: return 127;
    case Key::Escape: return 27;
    default: return 0;
    }
}

// Ctrl is applied to the unshifted codepoint rather than to `text`; combinations without a control
// code fall back to the text.
std::string legacyText(const KeyEvent& e) {
    unsigned mods = e.mods;
    std::string out;
    if (mods & ModCtrl) {
        char32_t c = e.codepoint;
        // Ctrl+C: 'c' is 0x63, minus 0x61 plus 1 gives 0x03.
        if (c >= 'a' && c <= 'z') out.push_back(static_cast<char>(c - 'a' + 1));
        else if (c >= '@' && c <= '_') out.push_back(static_cast<char>(c - '@'));
        else if (c == ' ' || c == '2') out.push_back('\0');
        else if (c >= '3' && c <= '7') out.push_back(static_cast<char>(c - '3' + 0x1b));
        else if (c == '8') out.push_back(0x7f);
        else if (c == '/') out.push_back(0x1f);
        else out = e.text;
    } else {
        out = e.text;
    }
    // Must come before the Alt prefix, or a key that types nothing would send a lone ESC.
    if (out.empty()) return out;
    if (mods & ModAlt) out.insert(out.begin(), '\x1b');
    return out;
}

// Expects valid UTF-8. The bytes C3 A9 give length 2 and lead bits 3, then 3 * 64 + 41 = 233,
// written as "233".
std::string utf8Codepoints(std::string_view text) {
    // Associated text as colon-separated code points.
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        int len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
        char32_t cp = len == 1 ? b : b & (0x7f >> len);
        // The bounds check keeps a sequence cut off at the end of the text from reading past it.
        for (int k = 1; k < len && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        i += static_cast<std::size_t>(len);
        // Control characters are left out, so Enter or Backspace text yields an empty result.
        if (cp < 0x20 || cp == 0x7f) continue;
        if (!out.empty()) out.push_back(':');
        out += std::to_string(cp);
    }
    return out;
}

// Runs for any nonzero flags. Plain typing is settled first, then keys from the functional table,
// and what remains takes the CSI u form.
std::string extended(const KeyEvent& e, const Modes& modes, int flags) {
    bool all = flags & KbAllKeysAsEscapes;
    bool events = flags & KbEventTypes;
    if (e.action == KeyAction::Release && !events) return {};
    unsigned m = e.mods;
    Functional f = functional(e.key);
    int code = keyCode(e);
    // Keys that still send their plain text: unmodified (or shifted) typing, and Enter, Tab
    // and Backspace without modifiers, unless every key is reported.
    if (!all && e.action != KeyAction::Release) {
        bool textKey = e.key == Key::Character && (m & ~ModShift) == 0 && !e.text.empty();
        bool plainControl = (e.key == Key::Enter || e.key == Key::Tab || e.key == Key::Backspace) && m == 0;
        if (textKey) return e.text;
        if (plainControl) {
            // Flags of 0 send the call down the legacy path, so it cannot recurse again, and Enter
            // still follows the newline mode.
            KeyEvent legacy = e;
            return encodeKey(legacy, modes, 0);
        }
    }
    // These releases stay silent with or without modifiers unless all keys are reported.
    if (e.action == KeyAction::Release && !all &&
        (e.key == Key::Enter || e.key == Key::Tab || e.key == Key::Backspace))
        return {};
    std::string modField;
    // The modifier bits are sent plus one, so Ctrl+Shift is 1 + 4 + 1 = 6 and no modifiers is 1.
    int modValue = 1 + static_cast<int>(m);
    int eventValue = e.action == KeyAction::Press ? 1 : e.action == KeyAction::Repeat ? 2 : 3;
    // The field is omitted when it would only hold defaults. Releasing an unmodified key still
    // needs it, as "1:3".
    if (modValue != 1 || (events && eventValue != 1)) {
        modField = std::to_string(modValue);
        if (events && eventValue != 1) modField += ":" + std::to_string(eventValue);
    }
    if (f.final) {
        // F3 leaves its letter form because CSI 1;2R would look the same as a cursor position
        // report; it sends 13~ instead.
        if (f.final == '~' || e.key == Key::F3) {
            int number = e.key == Key::F3 ? 13 : f.number;
            return "\x1b[" + std::to_string(number) + (modField.empty() ? "" : ";" + modField) + "~";
        }
        // Application cursor mode is not consulted here, and F1, F2 and F4 also use CSI rather
        // than SS3.
        if (modField.empty()) return std::string("\x1b[") + f.final;
        return "\x1b[1;" + modField + f.final;
    }
    // Only a Character key with codepoint 0 gets this far without a code.
    if (code == 0) return {};
    std::string key = std::to_string(code);
    // Shift+a with text "A" becomes 97:65. Text of several code points, or one equal to the base
    // key, adds nothing.
    if ((flags & KbAlternateKeys) && e.key == Key::Character && (m & ModShift) && !e.text.empty()) {
        auto shifted = utf8Codepoints(e.text);
        if (!shifted.empty() && shifted.find(':') == std::string::npos && shifted != key) key += ":" + shifted;
    }
    std::string text;
    if ((flags & KbAssociatedText) && all && e.action != KeyAction::Release) text = utf8Codepoints(e.text);
    std::string out = "\x1b[" + key;
    // When text follows, an empty modifier field is filled with 1 so the text stays third: plain a
    // gives CSI 97;1;97u.
    if (!modField.empty() || !text.empty()) out += ";" + (modField.empty() ? std::string("1") : modField);
    if (!text.empty()) out += ";" + text;
    return out + "u";
}

} // namespace

std::string encodeKey(const KeyEvent& e, const Modes& modes, int flags) {
    if (flags != 0) return extended(e, modes, flags);
    // The legacy encoding has no form for a release; a repeat sends the same bytes as a press.
    if (e.action == KeyAction::Release) return {};
    unsigned m = e.mods;
    switch (e.key) {
    case Key::Character: return legacyText(e);
    case Key::Enter: {
        std::string out = modes.newline ? "\r\n" : "\r";
        return (m & ModAlt) ? "\x1b" + out : out;
    }
    case Key::Tab:
        // Shift is tested first, so Shift+Alt+Tab sends the back-tab sequence without an ESC
        // prefix.
        if (m & ModShift) return "\x1b[Z";
        return (m & ModAlt) ? "\x1b\t" : "\t";
    case Key::Backspace: {
        // Backspace sends DEL, and Ctrl turns it into BS.
        std::string out = (m & ModCtrl) ? "\x08" : "\x7f";
        return (m & ModAlt) ? "\x1b" + out : out;
    }
    case Key::Escape: return (m & ModAlt) ? "\x1b\x1b" : "\x1b";
    default: break;
    }
    Functional f = functional(e.key);
    if (!f.final) return {};
    int modValue = 1 + static_cast<int>(m & (ModShift | ModAlt | ModCtrl | ModSuper));
    if (f.final == '~') {
        // Ctrl+Delete: number 3 and modifier 1 + 4 give CSI 3;5~.
        return "\x1b[" + std::to_string(f.number) + (modValue > 1 ? ";" + std::to_string(modValue) : "") + "~";
    }
    // Modifiers need a parameter, so this comes before the SS3 test: Shift+Up is CSI 1;2A even in
    // application cursor mode.
    if (modValue > 1) return "\x1b[1;" + std::to_string(modValue) + f.final;
    if (f.ss3 || (isCursorKey(e.key) && modes.cursorKeysApp)) return std::string("\x1bO") + f.final;
    return std::string("\x1b[") + f.final;
}

// Filters the event by tracking mode first, then builds the button code, and last writes it in the
// chosen format.
std::string encodeMouse(const MouseEvent& e, const Modes& modes) {
    auto tracking = modes.mouse;
    if (tracking == MouseTracking::None) return {};
    // Relies on the wheel values standing last in MouseButton.
    bool wheel = e.button >= MouseButton::WheelUp;
    if (tracking == MouseTracking::X10 && e.action != MouseAction::Press) return {};
    if (e.action == MouseAction::Motion) {
        if (tracking == MouseTracking::Normal || tracking == MouseTracking::X10) return {};
        // Button tracking reports drags only; movement with no button held is dropped.
        if (tracking == MouseTracking::Button && e.button == MouseButton::None) return {};
    }
    // A wheel step is complete with its press.
    if (wheel && e.action == MouseAction::Release) return {};
    int cb = 0;
    switch (e.button) {
    case MouseButton::Left: cb = 0; break;
    case MouseButton::Middle: cb = 1; break;
    case MouseButton::Right: cb = 2; break;
    case MouseButton::None: cb = 3; break;
    case MouseButton::WheelUp: cb = 64; break;
    case MouseButton::WheelDown: cb = 65; break;
    case MouseButton::WheelLeft: cb = 66; break;
    case MouseButton::WheelRight: cb = 67; break;
    }
    bool sgr = modes.mouseFormat == MouseFormat::Sgr || modes.mouseFormat == MouseFormat::SgrPixels;
    // Only the SGR formats can name the released button, since they mark a release with a final m;
    // the others send the shared code 3.
    if (e.action == MouseAction::Release && !sgr) cb = 3;
    // Flags add onto the button: a left drag with Ctrl is 0 + 32 + 16 = 48, and motion without a
    // button is 3 + 32 = 35.
    if (e.action == MouseAction::Motion) cb += 32;
    if (tracking != MouseTracking::X10) {
        if (e.mods & ModShift) cb += 4;
        if (e.mods & ModAlt) cb += 8;
        if (e.mods & ModCtrl) cb += 16;
    }
    // Reports count from 1, events from 0. A negative cell is dropped, also for pixel reports.
    int x = e.col + 1, y = e.row + 1;
    if (x < 1 || y < 1) return {};
    switch (modes.mouseFormat) {
    case MouseFormat::Sgr:
    case MouseFormat::SgrPixels: {
        int px = modes.mouseFormat == MouseFormat::SgrPixels ? e.px + 1 : x;
        int py = modes.mouseFormat == MouseFormat::SgrPixels ? e.py + 1 : y;
        return "\x1b[<" + std::to_string(cb) + ";" + std::to_string(px) + ";" + std::to_string(py) +
               (e.action == MouseAction::Release ? "m" : "M");
    }
    case MouseFormat::Urxvt:
        // Only the button code carries the offset of 32; the coordinates are plain decimals.
        return "\x1b[" + std::to_string(cb + 32) + ";" + std::to_string(x) + ";" + std::to_string(y) + "M";
    case MouseFormat::Utf8: {
        // 2015 + 32 is 2047, the last code point that fits in two UTF-8 bytes.
        if (x > 2015 || y > 2015) return {};
        return "\x1b[M" + utf8Encode(static_cast<char32_t>(32 + cb)) + utf8Encode(static_cast<char32_t>(32 + x)) +
               utf8Encode(static_cast<char32_t>(32 + y));
    }
    case MouseFormat::Default:
        // The classic form has one byte per coordinate: positions past 223 cannot be reported.
        if (x > 223 || y > 223) return {};
        // A left press in the top left cell gives the bytes 32, 33, 33 after the prefix.
        return std::string("\x1b[M") + static_cast<char>(32 + cb) + static_cast<char>(32 + x) +
               static_cast<char>(32 + y);
    }
    return {};
}

std::string encodeFocus(bool focused, const Modes& modes) {
    if (!modes.focusEvents) return {};
    return focused ? "\x1b[I" : "\x1b[O";
}

std::string encodePaste(std::string_view text, const Modes& modes) {
    std::string body;
    body.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skipping the CR of a CRLF pair leaves its LF to become the single CR, so "a\r\nb" turns
        // into "a\rb". A CR on its own is kept.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        body.push_back(text[i] == '\n' ? '\r' : text[i]);
    }
    if (!modes.bracketedPaste) return body;
    // Pasted text cannot end the paste early.
    static constexpr std::string_view end = "\x1b[201~";
    for (auto at = body.find(end); at != std::string::npos; at = body.find(end, at))
        body.erase(at, end.size());
    return "\x1b[200~" + body + std::string(end);
}

} // namespace orvane::vt
