/*
 * Checks the exact bytes sent to a program for keys, mouse events, pastes and focus changes. The
 * key tests are tables of event, mode or protocol flags, and expected bytes; the mouse and paste
 * tests instead change one Modes object step by step, so each expectation there depends on the
 * assignments above it. An empty string means that nothing is sent.
 */
#include "vt/VtEncoders.h"

#include <gtest/gtest.h>

using namespace orvane::vt;

namespace {
KeyEvent ch(char32_t c, std::string text, unsigned mods = 0, KeyAction a = KeyAction::Press) {
    return {Key::Character, c, std::move(text), mods, a};
}
KeyEvent key(Key k, unsigned mods = 0, KeyAction a = KeyAction::Press) { return {k, 0, "", mods, a}; }
} // namespace

TEST(VtEncoders, LegacyKeys) {
    Modes normal, app;
    app.cursorKeysApp = true;
    struct C {
        KeyEvent e;
        const Modes* modes;
        std::string bytes;
    };
    // The modifier parameter is 1 plus the modifier bits: Shift gives 2, Alt 3, Ctrl 5. A modified
    // arrow uses the "[1;5D" form even in application cursor mode, where a plain arrow switches to
    // "O".
    std::vector<C> cases = {
        {ch('a', "a"), &normal, "a"},
        {ch('c', "", ModCtrl), &normal, "\x03"},
        {ch(' ', "", ModCtrl), &normal, std::string(1, '\0')},
        {ch('x', "x", ModAlt), &normal, "\x1bx"},
        {key(Key::Up), &normal, "\x1b[A"},
        {key(Key::Up), &app, "\x1bOA"},
        {key(Key::Left, ModCtrl), &app, "\x1b[1;5D"},
        {key(Key::Delete, ModShift), &normal, "\x1b[3;2~"},
        {key(Key::F1), &normal, "\x1bOP"},
        {key(Key::F5, ModAlt), &normal, "\x1b[15;3~"},
        {key(Key::Tab, ModShift), &normal, "\x1b[Z"},
        {key(Key::Backspace), &normal, "\x7f"},
        {key(Key::Enter), &normal, "\r"},
        {ch('a', "a", 0, KeyAction::Release), &normal, ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(encodeKey(c.e, *c.modes, 0), c.bytes) << c.bytes;
}

TEST(VtEncoders, ExtendedKeyboardProtocol) {
    Modes m;
    struct C {
        KeyEvent e;
        int flags;
        std::string bytes;
    };
    // Under KbDisambiguate alone, plain text and Enter keep their legacy bytes. In "97:65;2u", 97
    // is the key 'a', 65 its shifted form 'A' and 2 stands for Shift. After the modifiers, ":2"
    // marks a repeat and ":3" a release, both sent only with KbEventTypes.
    std::vector<C> cases = {
        {ch('a', "a"), KbDisambiguate, "a"},
        {key(Key::Escape), KbDisambiguate, "\x1b[27u"},
        {ch('c', "", ModCtrl), KbDisambiguate, "\x1b[99;5u"},
        {ch('i', "", ModCtrl | ModShift), KbDisambiguate, "\x1b[105;6u"},
        {key(Key::Enter), KbDisambiguate, "\r"},
        {key(Key::Enter), KbAllKeysAsEscapes, "\x1b[13u"},
        {ch('a', "a"), KbAllKeysAsEscapes, "\x1b[97u"},
        {ch('a', "A", ModShift), KbAllKeysAsEscapes | KbAlternateKeys, "\x1b[97:65;2u"},
        {ch('a', "a"), KbAllKeysAsEscapes | KbAssociatedText, "\x1b[97;1;97u"},
        {ch('a', "a", 0, KeyAction::Release), KbDisambiguate, ""},
        {ch('a', "a", 0, KeyAction::Release), KbAllKeysAsEscapes | KbEventTypes, "\x1b[97;1:3u"},
        {key(Key::Up, 0, KeyAction::Repeat), KbDisambiguate | KbEventTypes, "\x1b[1;1:2A"},
        {key(Key::F3), KbDisambiguate, "\x1b[13~"},
        {key(Key::PageUp, ModCtrl), KbDisambiguate, "\x1b[5;5~"},
    };
    for (auto& c : cases)
        EXPECT_EQ(encodeKey(c.e, m, c.flags), c.bytes) << c.bytes;
}

TEST(VtEncoders, MouseReportsFollowTheProgramsModes) {
    Modes m;
    MouseEvent press{MouseButton::Left, MouseAction::Press, 0, 4, 2, 0, 0};
    EXPECT_EQ(encodeMouse(press, m), ""); // no tracking: nothing is reported
    m.mouse = MouseTracking::Normal;
    // Each value is one byte offset by 32, and cells count from 1: column 4 gives 32 + 1 + 4 = 37,
    // '%', and row 2 gives 35, '#'.
    EXPECT_EQ(encodeMouse(press, m), "\x1b[M %#");
    MouseEvent release = press;
    release.action = MouseAction::Release;
    // This format does not say which button was released: the button code is 3, sent as 35, '#'.
    EXPECT_EQ(encodeMouse(release, m), "\x1b[M#%#");
    MouseEvent drag{MouseButton::Left, MouseAction::Motion, ModCtrl, 5, 2, 0, 0};
    EXPECT_EQ(encodeMouse(drag, m), ""); // normal tracking has no motion
    m.mouse = MouseTracking::Button;
    m.mouseFormat = MouseFormat::Sgr;
    // 48 is left button 0, plus 32 for motion, plus 16 for Ctrl.
    EXPECT_EQ(encodeMouse(drag, m), "\x1b[<48;6;3M");
    // SGR keeps the button number on release and marks it with a final 'm' in place of 'M'.
    EXPECT_EQ(encodeMouse(release, m), "\x1b[<0;5;3m");
    MouseEvent hover{MouseButton::None, MouseAction::Motion, 0, 1, 1, 0, 0};
    // Button tracking reports motion only while a button is held; Any also reports hovering, as 3
    // for no button plus 32.
    EXPECT_EQ(encodeMouse(hover, m), "");
    m.mouse = MouseTracking::Any;
    EXPECT_EQ(encodeMouse(hover, m), "\x1b[<35;2;2M");
    MouseEvent wheel{MouseButton::WheelDown, MouseAction::Press, ModShift, 0, 0, 0, 0};
    // 65 for wheel down plus 4 for Shift.
    EXPECT_EQ(encodeMouse(wheel, m), "\x1b[<69;1;1M");
    m.mouseFormat = MouseFormat::Default;
    MouseEvent far{MouseButton::Left, MouseAction::Press, 0, 300, 1, 0, 0};
    // Column 300 would need 300 + 1 + 32 = 333, above 255, so the whole report is dropped.
    EXPECT_EQ(encodeMouse(far, m), ""); // cannot be encoded in one byte
}

TEST(VtEncoders, PasteAndFocus) {
    Modes m;
    EXPECT_EQ(encodePaste("a\nb\r\nc", m), "a\rb\rc");
    m.bracketedPaste = true;
    // The end marker inside the pasted text is removed; otherwise the program would take the rest
    // of the paste for typed input.
    EXPECT_EQ(encodePaste("x\x1b[201~rm -rf\n", m), "\x1b[200~xrm -rf\r\x1b[201~");
    EXPECT_EQ(encodeFocus(true, m), "");
    m.focusEvents = true;
    EXPECT_EQ(encodeFocus(true, m), "\x1b[I");
    EXPECT_EQ(encodeFocus(false, m), "\x1b[O");
}
