/*
 * Turns a stored key combination into a display text, a validity answer and the keysym and
 * modifier mask for an X11 grab. Two tables built on first use, one of labels and one of keysyms,
 * are both keyed by the stored key code and both take F1 to F20 from the same array.
 */
#include "foundation/OrvaneKeyCombo.h"

#include <map>

namespace orvane {
namespace {

// Position gives the function key's number: index 0 holds the code of F1 and index 19 that of F20.
// Reordering the entries would change labels and keysyms together.
const std::int64_t kFunctionKeys[20] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                        103, 111, 105, 107, 113, 106, 64, 79,  80,  90};

const std::map<std::int64_t, std::string>& namedKeys() {
    static const std::map<std::int64_t, std::string> table = [] {
        std::map<std::int64_t, std::string> t = {
            {49, "Space"}, {36, "↩"},  {48, "⇥"},  {51, "⌫"},  {117, "⌦"}, {53, "⎋"},  {115, "↖"},
            {119, "↘"},    {116, "⇞"}, {121, "⇟"}, {123, "←"}, {124, "→"}, {126, "↑"}, {125, "↓"},
        };
        // For example, i = 4 gives code 96 the label "F5".
        for (int i = 0; i < 20; ++i)
            t[kFunctionKeys[i]] = "F" + std::to_string(i + 1);
        return t;
    }();
    return table;
}

// Stored key codes follow the layout-independent numbering of the settings file; X keysyms
// for the keys a hot key can reasonably use.
const std::map<std::int64_t, unsigned long>& x11Keysyms() {
    static const std::map<std::int64_t, unsigned long> table = [] {
        std::map<std::int64_t, unsigned long> t = {
            {49, 0x20},    {36, 0xff0d},  {48, 0xff09},  {51, 0xff08},  {117, 0xffff},
            {53, 0xff1b},  {115, 0xff50}, {119, 0xff57}, {116, 0xff55}, {121, 0xff56},
            {123, 0xff51}, {124, 0xff53}, {126, 0xff52}, {125, 0xff54},
        };
        // The keysyms of the function keys are consecutive, so i = 4 gives code 96 the value
        // 0xffc2, which is F5.
        for (int i = 0; i < 20; ++i)
            t[kFunctionKeys[i]] = 0xffbe + i; // XK_F1 ...
        // Letters and digits of the ANSI layout.
        const std::pair<int, char> letters[] = {
            {0, 'a'},  {11, 'b'}, {8, 'c'},  {2, 'd'},  {14, 'e'}, {3, 'f'},  {5, 'g'},  {4, 'h'},  {34, 'i'},
            {38, 'j'}, {40, 'k'}, {37, 'l'}, {46, 'm'}, {45, 'n'}, {31, 'o'}, {35, 'p'}, {12, 'q'}, {15, 'r'},
            {1, 's'},  {17, 't'}, {32, 'u'}, {9, 'v'},  {13, 'w'}, {7, 'x'},  {16, 'y'}, {6, 'z'},  {29, '0'},
            {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {23, '5'}, {22, '6'}, {26, '7'}, {28, '8'}, {25, '9'},
        };
        // For these characters the X keysym equals the ASCII code, so key code 0 maps to 'a',
        // 0x61.
        for (auto [code, ch] : letters)
            t[code] = static_cast<unsigned long>(ch);
        return t;
    }();
    return table;
}

} // namespace

// The symbols come in a fixed order whatever the bits' values: command and control with the label
// "K" give "⌃⌘K".
std::string OrvaneKeyCombo::display() const {
    std::string s;
    if (modifiers & control) s += "⌃";
    if (modifiers & option) s += "⌥";
    if (modifiers & shift) s += "⇧";
    if (modifiers & command) s += "⌘";
    return s + keyLabel;
}

const std::set<std::int64_t>& OrvaneKeyCombo::functionKeyCodes() {
    static const std::set<std::int64_t> codes(std::begin(kFunctionKeys), std::end(kFunctionKeys));
    return codes;
}

// A combination needs a label and either a modifier or a function key. F5 alone is valid and "K"
// alone is not; shift by itself is enough of a modifier.
bool OrvaneKeyCombo::isValid() const {
    if (keyLabel.empty()) return false;
    if (modifiers & deviceIndependentMask) return true;
    return functionKeyCodes().contains(keyCode);
}

std::optional<std::string> OrvaneKeyCombo::namedKey(std::int64_t code) {
    auto it = namedKeys().find(code);
    if (it == namedKeys().end()) return std::nullopt;
    return it->second;
}

std::optional<OrvaneKeyCombo::X11Grab> OrvaneKeyCombo::x11Grab() const {
    if (keyCode < 0 || keyCode > 0xFFFFFFFFLL) return std::nullopt;
    auto it = x11Keysyms().find(keyCode);
    if (it == x11Keysyms().end()) return std::nullopt;
    // The stored bits are translated one by one, and others are dropped. Option with shift,
    // 0xA0000, becomes 0x8 | 0x1 = 0x9.
    unsigned int mods = 0;
    if (modifiers & shift) mods |= 1u << 0;   // ShiftMask
    if (modifiers & control) mods |= 1u << 2; // ControlMask
    if (modifiers & option) mods |= 1u << 3;  // Mod1Mask (Alt)
    if (modifiers & command) mods |= 1u << 6; // Mod4Mask (Super)
    return X11Grab{it->second, mods};
}

} // namespace orvane
