#pragma once

#include "CanvasApi.h"
#include "VtCore.h"

#include <string>

namespace orvane::vt {

enum Mod : unsigned {
    ModShift = 1,
    ModAlt = 2,
    ModCtrl = 4,
    ModSuper = 8,
};

enum class Key {
    Character, // `codepoint` holds the key's unshifted character
    Enter,
    Tab,
    Backspace,
    Escape,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    Insert,
    Delete,
    PageUp,
    PageDown,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

enum class KeyAction { Press, Repeat, Release };

struct KeyEvent {
    Key key = Key::Character;
    char32_t codepoint = 0; // unshifted character of a Character key
    std::string text;       // the text the key types with its modifiers (UTF-8), may be empty
    unsigned mods = 0;
    KeyAction action = KeyAction::Press;
};

// Extended keyboard protocol flags a program pushes with CSI > flags u.
enum KeyboardFlag : int {
    KbDisambiguate = 1,
    KbEventTypes = 2,
    KbAlternateKeys = 4,
    KbAllKeysAsEscapes = 8,
    KbAssociatedText = 16,
};

// The bytes a key sends under the terminal's current modes; empty when it sends nothing.
ORVANE_CANVAS_API std::string encodeKey(const KeyEvent& key, const Modes& modes, int keyboardFlags);

enum class MouseButton { None, Left, Middle, Right, WheelUp, WheelDown, WheelLeft, WheelRight };
enum class MouseAction { Press, Release, Motion };

struct MouseEvent {
    MouseButton button = MouseButton::None; // for motion: the button held, or None
    MouseAction action = MouseAction::Press;
    unsigned mods = 0;
    int col = 0, row = 0; // cell, from 0
    int px = 0, py = 0;   // pixel position, for the pixel report format
};

// The report of a mouse event under the program's tracking mode and format; empty when the
// program did not ask for it.
ORVANE_CANVAS_API std::string encodeMouse(const MouseEvent& event, const Modes& modes);

// Focus in and out reports, when the program asked for them.
ORVANE_CANVAS_API std::string encodeFocus(bool focused, const Modes& modes);

// Pasted text as the program receives it: line ends as CR and, in bracketed-paste mode,
// wrapped in the paste markers with any end marker inside the text removed.
ORVANE_CANVAS_API std::string encodePaste(std::string_view text, const Modes& modes);

} // namespace orvane::vt
